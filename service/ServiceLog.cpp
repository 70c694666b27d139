#include "service/ServiceLog.h"

#include "platform/text/LogText.h"

// Off by default: a user who never asks for it never sees it.
Q_LOGGING_CATEGORY(lcService, "zandrel.service", QtCriticalMsg)

namespace zandrel::service {
namespace {

// As the code names the cause, so that a line of the log leads to where the failure was made.
const char* CauseName(ENetHTTPClientException::Cause cause) {
    using Cause = ENetHTTPClientException::Cause;
    switch (cause) {
        case Cause::TimedOut:
            return "TimedOut";
        case Cause::ExchangeTimedOut:
            return "ExchangeTimedOut";
        case Cause::NoConnection:
            return "NoConnection";
        case Cause::Tls:
            return "Tls";
        case Cause::ProxyUnreachable:
            return "ProxyUnreachable";
        case Cause::ProxyMalformed:
            return "ProxyMalformed";
        case Cause::ProxyUnusable:
            return "ProxyUnusable";
        case Cause::TooManyRedirects:
            return "TooManyRedirects";
        case Cause::NotHttps:
            return "NotHttps";
        case Cause::ReplyTooLarge:
            return "ReplyTooLarge";
        case Cause::ReplyHeadTooLarge:
            return "ReplyHeadTooLarge";
        case Cause::Quit:
            return "Quit";
        case Cause::LocalFault:
            return "LocalFault";
        case Cause::Other:
            break;
    }
    return "Other";
}

// The client's words may quote a charset name or a location that came with the reply: escaped,
// so that they cannot forge a line or reach the administrator's terminal as an escape sequence,
// and cut.
QString Words(const Failure& failure) { return LogExcerpt(QByteArrayView(failure.words)); }

// How a request that came to nothing readable ended, after `what` ("current address unknown",
// "drop").
void LogFailure(const char* what, const Failure& failure) {
    switch (failure.kind) {
        case Failure::NoReply:
            qCWarning(lcService).noquote()
                << QStringLiteral("%1: no reply (%2):")
                       .arg(QLatin1String(what), QLatin1String(CauseName(failure.cause.value_or(
                                                     ENetHTTPClientException::Cause::Other))))
                << Words(failure);
            return;
        case Failure::Undecodable:
            qCWarning(lcService).noquote()
                << QStringLiteral("%1: the reply cannot be decoded:").arg(QLatin1String(what))
                << Words(failure);
            return;
        case Failure::NotSent:
            break;
    }
}

}  // namespace

void LogLookup(const AddressLookup& lookup) {
    if (lookup.address) {
        // The body is the service's text: an address is some 15 characters, and 64 show well
        // enough what came instead.
        qCInfo(lcService).noquote() << "current address: status" << lookup.status << "body"
                                    << LogExcerpt(*lookup.address, 64);
        return;
    }
    if (!lookup.failure) return;
    if (lookup.failure->kind == Failure::NotSent) {
        qCWarning(lcService) << "current address not asked: another request is still running";
        return;
    }
    LogFailure("current address unknown", *lookup.failure);
}

void LogDrop(const DropOutcome& outcome) {
    if (outcome.result == DropOutcome::NotSent) {
        qCWarning(lcService) << "drop not sent: another request is still running";
        return;
    }
    if (outcome.result == DropOutcome::NoConnection) {
        if (outcome.failure) LogFailure("drop", *outcome.failure);
        return;
    }
    qCInfo(lcService) << "drop: status" << outcome.status;
    if (outcome.result != DropOutcome::Refused) return;
    if (outcome.failure) LogFailure("drop", *outcome.failure);
    // What the service (or a proxy on the way) wrote, of any length up to the reply's: the log
    // keeps a part of it.
    if (outcome.statusText) {
        qCInfo(lcService).noquote() << "drop: refused:" << LogExcerpt(*outcome.statusText);
    } else {
        qCInfo(lcService) << "drop: refused without a status-text";
    }
}

}  // namespace zandrel::service
