#include "platform/http/HttpFailure.h"

#include "platform/http/HttpLog.h"

namespace zandrel::http {
namespace {

using Cause = ENetHTTPClientException::Cause;

// A bound in bytes as the words give it: "64 KiB", "1 MiB".
QString Size(qsizetype bytes) {
    constexpr qsizetype kKiB = 1024;
    if (bytes % (kKiB * kKiB) == 0) return QStringLiteral("%1 MiB").arg(bytes / (kKiB * kKiB));
    if (bytes % kKiB == 0) return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

Failure ProxyReply(const QString& problem) {
    return {Cause::ProxyMalformed,
            QStringLiteral("The proxy gave no acceptable answer to the tunnel request: %1")
                .arg(problem)};
}

}  // namespace

ENetHTTPClientException Failure::Exception() const {
    return ENetHTTPClientException(cause, words.toStdString(), phase);
}

void Failure::Throw() const { throw Exception(); }

Failure FailureOf(Fault fault, const QString& quoted) {
    switch (fault) {
        case Fault::OutOfMemory:
            return {Cause::LocalFault, QStringLiteral("Out of memory")};
        case Fault::NotInitialised:
            return {Cause::LocalFault, QStringLiteral("libcurl could not be initialised")};
        case Fault::NotStarted:
            return {Cause::LocalFault, QStringLiteral("The request could not be started")};
        case Fault::NoEventLoop:
            return {Cause::LocalFault, QStringLiteral("No event loop to run the request on")};
        case Fault::HttpsOnlyUnavailable:
            return {Cause::LocalFault,
                    QStringLiteral("This libcurl cannot be restricted to HTTPS")};
        case Fault::TlsFloorUnavailable:
            return {Cause::LocalFault, QStringLiteral("This libcurl cannot insist on TLS 1.2")};
        case Fault::ProxyOptionUnavailable:
            return {Cause::LocalFault, QStringLiteral("This libcurl cannot be given a proxy")};
        case Fault::ExtraCaUnavailable:
            return {Cause::LocalFault,
                    QStringLiteral("This libcurl cannot add an extra CA to its store")};
        case Fault::ExtraCaUnreadable:
            return {Cause::LocalFault,
                    QStringLiteral("No CA certificate could be read from %1").arg(quoted)};
        case Fault::UnsendableCredentials:
            return {Cause::LocalFault,
                    QStringLiteral("Credentials that cannot be sent in a header")};
        case Fault::Quitting:
            return {Cause::Quit,
                    QStringLiteral("The request was abandoned: the application is quitting")};
        case Fault::HeadLineTooLong:
            return {Cause::ReplyHeadTooLarge,
                    QStringLiteral("A header line of the reply is longer than %1")
                        .arg(Size(kMaxReplyHeaderLineBytes))};
        case Fault::TrailerLineTooLong:
            return {Cause::ReplyHeadTooLarge,
                    QStringLiteral("A trailer line of the reply is longer than %1")
                        .arg(Size(kLibcurlMaxTrailerLineBytes))};
        case Fault::TooManyHeadLines:
            return {Cause::ReplyHeadTooLarge,
                    QStringLiteral("The reply has more than %1 header lines (interim replies and "
                                   "trailers included)")
                        .arg(kMaxReplyHeaderLines)};
        case Fault::HeadTooLarge:
            return {Cause::ReplyHeadTooLarge,
                    QStringLiteral("The reply has header lines over %1 in all (interim replies "
                                   "and trailers included)")
                        .arg(Size(kMaxReplyHeaderBytes))};
        case Fault::BodyTooLarge:
            return {
                Cause::ReplyTooLarge,
                QStringLiteral("The reply's body is longer than %1").arg(Size(kMaxReplyBodyBytes))};
        case Fault::NoStatusLine:
            return {Cause::Other, QStringLiteral("The reply had no status line")};
        case Fault::ProxyNotConnected:
            return {Cause::ProxyUnreachable, QStringLiteral("Could not connect to the proxy: %1")
                                                 .arg(WithoutUrlUserInfo(quoted))};
        case Fault::ProxyGaveNoSocket:
            return {Cause::ProxyUnreachable,
                    QStringLiteral("Could not connect to the proxy: no socket")};
        case Fault::ProxyNotWritten:
            return {Cause::ProxyUnreachable,
                    QStringLiteral("Writing to the proxy failed: %1").arg(quoted)};
        case Fault::ProxyNotRead:
            return {Cause::ProxyUnreachable,
                    QStringLiteral("Reading from the proxy failed: %1").arg(quoted)};
        case Fault::ProxyReplyNotHttp:
            return ProxyReply(QStringLiteral("its reply is not HTTP"));
        case Fault::ProxyReplyLineTooLong:
            return ProxyReply(QStringLiteral("a line of its reply is longer than %1")
                                  .arg(Size(kMaxReplyHeaderLineBytes)));
        case Fault::ProxyReplyTooManyLines:
            return ProxyReply(QStringLiteral("its reply has more than %1 header lines")
                                  .arg(kMaxReplyHeaderLines));
        case Fault::ProxyReplyHeadTooLarge:
            return ProxyReply(QStringLiteral("its reply has header lines over %1 in all")
                                  .arg(Size(kMaxReplyHeaderBytes)));
        case Fault::ProxyReplyTooManyInterim:
            return ProxyReply(QStringLiteral("its reply has more than %1 interim replies")
                                  .arg(kMaxProxyInterimReplies));
        case Fault::ProxyReplyDataBeforeTls:
            return ProxyReply(QStringLiteral("it sent data before the TLS handshake"));
        case Fault::ProxyReplyBadLength:
            return ProxyReply(QStringLiteral("its reply has an invalid Content-Length"));
        case Fault::ProxyReplyBodyTooLarge:
            return ProxyReply(QStringLiteral("its reply's body is over the limit"));
        case Fault::ProxyReplyBadChunkSize:
            return ProxyReply(QStringLiteral("its reply has an invalid chunk size"));
        case Fault::ProxyReplyChunkTooLong:
            return ProxyReply(QStringLiteral("its reply has a chunk longer than announced"));
        case Fault::ProxyReplyIncomplete:
            return ProxyReply(
                QStringLiteral("the proxy closed the connection before its reply was complete"));
        case Fault::TooManyRedirects:
            return {Cause::TooManyRedirects,
                    QStringLiteral("Too many redirects (more than %1)").arg(kMaxRedirects)};
        case Fault::RedirectNotHttps:
            return {Cause::NotHttps,
                    QStringLiteral("Redirect to a location that is not HTTPS refused: %1")
                        .arg(LoggableUrl(quoted))};
    }
    return {Cause::Other, quoted};
}

Failure ProxyUnusable(const QString& variable, const QString& problem) {
    return {Cause::ProxyUnusable,
            QStringLiteral("The proxy that %1 names cannot be used: %2; nothing was sent")
                .arg(variable, problem)};
}

Failure TimedOut(Phase phase) {
    // Which phase ran out tells the administrator where the service or the network is slow.
    switch (phase) {
        case Phase::Connecting:
            return {Cause::TimedOut, QStringLiteral("The request timed out while connecting"),
                    phase};
        case Phase::Sending:
            return {Cause::TimedOut,
                    QStringLiteral("The request timed out while sending the request"), phase};
        case Phase::Awaiting:
            break;
    }
    return {Cause::TimedOut, QStringLiteral("The request timed out while awaiting the reply"),
            phase};
}

Failure ExchangeTimedOut(qint64 limitMs) {
    // An exchange that ran out tells that its steps together were too many or too slow, though
    // each may have been within its own limit.
    return {Cause::ExchangeTimedOut,
            QStringLiteral("The exchange timed out: its attempts, challenges and redirects "
                           "together reached the limit of %1 s")
                .arg(static_cast<double>(limitMs) / 1000.0)};
}

Failure TransferFailed(ENetHTTPClientException::Cause cause, const QString& libcurlWords) {
    // libcurl quotes a proxy URL it cannot use whole, credentials and all.
    return {cause, QStringLiteral("The request failed: %1").arg(WithoutUrlUserInfo(libcurlWords))};
}

}  // namespace zandrel::http
