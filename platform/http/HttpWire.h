// What one attempt puts on the wire and what comes back of it, as the client, the transport,
// the proxy tunnel and the readers of replies all take it, with the bounds a reply is held to
// and the limits an attempt runs under.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <chrono>
#include <optional>

#include "platform/http/HeaderList.h"

namespace zandrel::http {

// The authentication schemes a challenge may name and that the transport can answer.
enum class AuthScheme { Basic, Digest, Ntlm };

// Credentials for one attempt that libcurl answers the service's challenge with: NTLM, whose
// handshake needs libcurl.
struct AttemptCredentials {
    QString userName;
    QString password;
};

// The URL of one request, read once for all its attempts: as it was given (for the log and the
// credentials callback), as parsed (its host, its port, its target), and as libcurl is given it.
struct RequestUrl {
    QString text;
    QUrl parsed;
    QByteArray encoded;

    static RequestUrl Of(const QString& text) {
        RequestUrl url{text, QUrl(text), {}};
        url.encoded = url.parsed.toEncoded();
        return url;
    }
};

// One attempt: a single request on the wire (or, for NTLM, the handshake libcurl needs to
// answer the one challenge). Redirects and challenges are not followed here.
struct WireRequest {
    QByteArray method;  // "GET" or "POST"
    RequestUrl url;
    QByteArray body;  // sent as a form only when method is POST
    // The Authorization header's value (Basic and Digest are answered one layer up), or empty.
    QByteArray authorization;
    // The Proxy-Authorization header's value, for a 407 that the service itself sent, or empty.
    QByteArray proxyAuthorization;
    std::optional<AttemptCredentials> ntlm;
};

struct WireReply {
    int status = 0;
    // A plain HTTP proxy's refusal to open the tunnel: the proxy's answer, not the service's,
    // so it is neither followed as a redirect nor answered as a challenge.
    bool fromProxy = false;
    QByteArray reason;           // the status line's reason phrase, as the proxy wrote it
    bool newConnection = false;  // the attempt opened a connection rather than reuse one
    HeaderList headers;
    QByteArray body;
};

// The phases of one attempt, each with a limit of its own.
enum class Phase { Connecting, Sending, Awaiting };

// The bound of a whole exchange (every attempt, challenge and redirect of one request): when it
// ends, and its limit as the log tells it.
struct ExchangeBound {
    std::chrono::steady_clock::time_point end;
    qint64 limitMs = 0;
};

// Each phase of an attempt has its own limit, and the whole attempt, from resolving the name
// to the last byte of the reply, ends at the longest of them: phases that are each slow but
// within their limit cannot add up to more. Nor can attempts: no attempt runs past the end of
// the exchange it belongs to.
struct Timeouts {
    int connectionMs = 60000;  // until the connection (TLS included) is up
    int sendMs = 60000;        // from then until the request has gone out
    int responseMs = 60000;    // from then until the whole reply has come in
    // None: the attempt is bound by its own limits alone.
    std::optional<ExchangeBound> exchange = std::nullopt;
};

// A reply body longer than this fails the attempt like no reply at all. A lookup answer is
// some 15 bytes and a drop's answer a short JSON object; the limit keeps a hostile or broken
// service from filling the memory.
inline constexpr qsizetype kMaxReplyBodyBytes = 1024 * 1024;

// The head of a reply is bounded as it arrives, as its body is; libcurl's own cap on it leaves
// out the trailers of a chunked body. The bounds count over one attempt, all of its replies
// together: interim ones (a 100, the 401 libcurl answers in NTLM's handshake), the final head
// and its trailers, so that a stream of interim replies, each small, is bounded too. An
// attempt beyond any of them fails at once. A line is a status, header or trailer line; the
// empty line that ends a head does not count.
inline constexpr int kMaxReplyHeaderLines = 200;
// Below libcurl's own cap on a head line (100 KiB with its CRLF). A trailer line libcurl caps at
// 4 KiB (kLibcurlMaxTrailerLineBytes), before any callback of ours sees it; the transport
// reports that one as a head too large as well, so every line beyond a bound ends the same
// way, with our cause.
inline constexpr qsizetype kMaxReplyHeaderLineBytes = 64 * 1024;
inline constexpr qsizetype kLibcurlMaxTrailerLineBytes = 4 * 1024;
// Room for a full set of cookies as browsers keep them for a site (50 of 4 KiB) besides the
// rest, and below libcurl's own cap (300 KiB), so the cause in the log is always ours.
inline constexpr qsizetype kMaxReplyHeaderBytes = 256 * 1024;

// A plain HTTP proxy's reply to CONNECT is held to the same bounds, and to this many interim
// replies before its real one.
inline constexpr int kMaxProxyInterimReplies = 8;

// Redirects one request follows; one more fails it.
inline constexpr int kMaxRedirects = 5;

}  // namespace zandrel::http
