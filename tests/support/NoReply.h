#pragma once

#include <optional>
#include <ostream>
#include <utility>

#include "platform/http/HttpErrors.h"

namespace zandrel {

// How GoogleTest shows why an exchange brought no reply, when an expectation fails.
inline void PrintTo(ENetHTTPClientException::Cause cause, std::ostream* os) {
    using Cause = ENetHTTPClientException::Cause;
    switch (cause) {
        case Cause::TimedOut:
            *os << "TimedOut";
            return;
        case Cause::ExchangeTimedOut:
            *os << "ExchangeTimedOut";
            return;
        case Cause::NoConnection:
            *os << "NoConnection";
            return;
        case Cause::Tls:
            *os << "Tls";
            return;
        case Cause::ProxyUnreachable:
            *os << "ProxyUnreachable";
            return;
        case Cause::ProxyMalformed:
            *os << "ProxyMalformed";
            return;
        case Cause::ProxyUnusable:
            *os << "ProxyUnusable";
            return;
        case Cause::TooManyRedirects:
            *os << "TooManyRedirects";
            return;
        case Cause::NotHttps:
            *os << "NotHttps";
            return;
        case Cause::ReplyTooLarge:
            *os << "ReplyTooLarge";
            return;
        case Cause::ReplyHeadTooLarge:
            *os << "ReplyHeadTooLarge";
            return;
        case Cause::Quit:
            *os << "Quit";
            return;
        case Cause::LocalFault:
            *os << "LocalFault";
            return;
        case Cause::Other:
            *os << "Other";
            return;
    }
    *os << "cause " << static_cast<int>(cause);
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
