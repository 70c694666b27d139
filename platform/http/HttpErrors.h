// How an exchange fails. Each failure carries a cause the code can test; its words (what())
// are for the log alone, and callers never look into them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/HttpWire.h"

namespace zandrel {

// An exchange that brought no reply at all: no connection, a name that does not resolve,
// a TLS or certificate failure, a time-out, too many redirects.
class ENetHTTPClientException : public std::runtime_error {
public:
    enum class Cause {
        TimedOut,           // an attempt ran out of time in the phase phase() names
        ExchangeTimedOut,   // a request's attempts, challenges and redirects together did
        NoConnection,       // the name did not resolve, nothing answered, the connection broke
        Tls,                // the TLS handshake failed, or the service's certificate did not
                            // verify (an issuer not trusted, another host's name)
        ProxyUnreachable,   // the plain HTTP proxy could not be reached, or its connection broke
        ProxyMalformed,     // the proxy's answer to the tunnel request is not HTTP, or breaks
                            // one of its bounds
        ProxyUnusable,      // the proxy a variable names cannot be used as written (its scheme,
                            // host or port, a character): nothing was sent anywhere. Neither
                            // ProxyUnreachable, since no proxy was tried, nor a caller's
                            // mistake: this machine's set-up, which the log names
        TooManyRedirects,   // more than 5 for one request
        NotHttps,           // the URL, or a redirect's location, is not HTTPS: nothing went there
        ReplyTooLarge,      // the reply's body is over kMaxReplyBodyBytes
        ReplyHeadTooLarge,  // the reply's head is over one of its bounds
        Quit,               // the application quit while the exchange ran
        LocalFault,         // this side could not make the request: libcurl or memory failed,
                            // the extra CA file is unreadable, no event loop runs, credentials
                            // that cannot go into a header
        Other,              // anything else libcurl reports; its words say what
    };

    ENetHTTPClientException(Cause cause, const std::string& words,
                            std::optional<http::Phase> phase = std::nullopt)
        : std::runtime_error(words), cause_(cause), phase_(phase) {}

    Cause cause() const { return cause_; }
    // The phase a time-out struck in; none for any other cause.
    std::optional<http::Phase> phase() const { return phase_; }

private:
    Cause cause_;
    std::optional<http::Phase> phase_;
};

// A reply body whose charset cannot be converted to text.
class EEncodingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Get or Post made while another one of the same client is still running (from a timer or
// a paint during the exchange, or from the credentials callback): the caller's mistake, not the
// network's. It is refused before anything is sent, before the caller's OnExchange hook is
// taken, and without a word in the client's log; the exchange under way goes on untouched. So
// that no handler that catches "no reply" takes it for one, it is no ENetHTTPClientException.
class EHTTPClientBusy : public std::logic_error {
public:
    EHTTPClientBusy() : std::logic_error("Another request is still running") {}
};

}  // namespace zandrel
