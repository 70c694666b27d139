// Why an exchange ends without a reply, as this library tells it apart, and the words the log
// shows for it. Every failure the library names has its words made here, from what happened
// and the detail it quotes (a phase, a limit, libcurl's or the system's words), the bounds'
// numbers taken from HttpWire.h, so that no place that fails retypes a word or a number.
#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "platform/http/HttpErrors.h"
#include "platform/http/HttpWire.h"

namespace zandrel::http {

// One failure: the cause the code tests, the phase a time-out struck in, the words for the log.
struct Failure {
    ENetHTTPClientException::Cause cause;
    QString words;
    std::optional<Phase> phase = std::nullopt;

    ENetHTTPClientException Exception() const;
    [[noreturn]] void Throw() const;
};

// What went wrong, each with one cause and fixed words, or words around the text it quotes.
enum class Fault {
    // This side could not make the request (LocalFault).
    OutOfMemory,
    NotInitialised,
    NotStarted,
    NoEventLoop,
    HttpsOnlyUnavailable,
    TlsFloorUnavailable,
    ProxyOptionUnavailable,
    ExtraCaUnavailable,
    ExtraCaUnreadable,  // quotes the file
    UnsendableCredentials,
    // The application quit meanwhile (Quit).
    Quitting,
    // The reply's head beyond one of its bounds (ReplyHeadTooLarge), its body beyond its own
    // (ReplyTooLarge), or no status line at all (Other).
    HeadLineTooLong,
    TrailerLineTooLong,
    TooManyHeadLines,
    HeadTooLarge,
    BodyTooLarge,
    NoStatusLine,
    // The plain HTTP proxy could not be reached, or its connection broke (ProxyUnreachable).
    ProxyNotConnected,  // quotes libcurl's words
    ProxyGaveNoSocket,
    ProxyNotWritten,  // quotes the system's words
    ProxyNotRead,     // likewise
    // The proxy's answer to the tunnel request is no acceptable one (ProxyMalformed).
    ProxyReplyNotHttp,
    ProxyReplyLineTooLong,
    ProxyReplyTooManyLines,
    ProxyReplyHeadTooLarge,
    ProxyReplyTooManyInterim,
    ProxyReplyDataBeforeTls,
    ProxyReplyBadLength,
    ProxyReplyBodyTooLarge,
    ProxyReplyBadChunkSize,
    ProxyReplyChunkTooLong,
    ProxyReplyIncomplete,
    // The client's own rules on redirects (TooManyRedirects, NotHttps).
    TooManyRedirects,
    RedirectNotHttps,  // quotes the location
};

Failure FailureOf(Fault fault, const QString& quoted = {});

// An attempt past the deadline of the phase it is in, or of its whole limit.
Failure TimedOut(Phase phase);
// An exchange past its whole bound of `limitMs`.
Failure ExchangeTimedOut(qint64 limitMs);
// A proxy variable whose value the program cannot use (ProxyUnusable): the variable and what
// is wrong with its value, never the value itself, which may hold a password.
Failure ProxyUnusable(const QString& variable, const QString& problem);
// A failure libcurl reports, with the cause its code comes to and libcurl's own words, of which
// the user info of any URL they quote is removed.
Failure TransferFailed(ENetHTTPClientException::Cause cause, const QString& libcurlWords);

}  // namespace zandrel::http
