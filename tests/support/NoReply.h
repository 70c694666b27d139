#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "platform/http/HttpErrors.h"

namespace zandrel {

// How GoogleTest shows why an exchange brought no reply, when an expectation fails.
inline void PrintTo(ENetHTTPClientException::Cause cause, std::ostream* os) {
    static constexpr const char* kCauses[] = {
        "TimedOut",       "ExchangeTimedOut", "NoConnection", "Tls",           "ProxyUnreachable",
        "ProxyMalformed", "TooManyRedirects", "NotHttps",     "ReplyTooLarge", "ReplyHeadTooLarge",
        "Quit",           "LocalFault",       "Other"};
    *os << kCauses[static_cast<int>(cause)];
}

namespace http {

inline void PrintTo(Phase phase, std::ostream* os) {
    static constexpr const char* kPhases[] = {"Connecting", "Sending", "Awaiting"};
    *os << kPhases[static_cast<int>(phase)];
}

}  // namespace http
}  // namespace zandrel

namespace zandrel::test {

// The failure `request` ends with when no reply comes; nullopt when it brings a reply.
template <typename Request>
std::optional<ENetHTTPClientException> NoReplyOf(Request&& request) {
    try {
        std::forward<Request>(request)();
    } catch (const ENetHTTPClientException& e) {
        return e;
    }
    return std::nullopt;
}

}  // namespace zandrel::test
