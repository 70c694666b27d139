#include "service/ServiceClient.h"

#include "platform/json/Json.h"
#include "platform/text/LogText.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceLog.h"

namespace zandrel::service {

void SetUpServiceClient(TNetHTTPClient& net, const QString& serviceUrl, const QString& caFile) {
    net.UserAgent = QString::fromLatin1(kUserAgent);
    net.SetCaFile(caFile);
    net.SetAuthOrigin(serviceUrl);
}

std::optional<QString> FetchCurrentAddress(TNetHTTPClient& net, const QString& serviceUrl) {
    try {
        // The status is not examined: the body of any reply, an error page included, is the
        // answer.
        const IHTTPResponsePtr reply = net.Get(MyIpUrl(serviceUrl));
        QString address = reply->ContentAsString();
        // The body is the service's text: escaped, so it cannot forge a line or reach the
        // administrator's terminal as an escape sequence, and cut: an address is some 15
        // characters, and 64 show well enough what came instead. So are exception texts below,
        // which may quote a charset name or a location that came with the reply.
        qCInfo(lcService).noquote() << "current address: status" << reply->StatusCode() << "body"
                                    << LogExcerpt(address, 64);
        return address;
    } catch (const ENetHTTPClientException& e) {
        qCWarning(lcService).noquote()
            << "current address unknown: no reply:" << LogExcerpt(QByteArrayView(e.what()));
    } catch (const EEncodingException& e) {
        qCWarning(lcService).noquote() << "current address unknown: the reply cannot be decoded:"
                                       << LogExcerpt(QByteArrayView(e.what()));
    } catch (const EHTTPClientBusy&) {
        qCWarning(lcService) << "current address not asked: another request is still running";
    }
    return std::nullopt;
}

DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress) {
    IHTTPResponsePtr reply;
    try {
        reply = net.Post(VpnSessionsUrl(serviceUrl), DropFormLines(vpnAddress));
    } catch (const ENetHTTPClientException& e) {
        qCWarning(lcService).noquote() << "drop: no reply:" << LogExcerpt(QByteArrayView(e.what()));
        return {DropOutcome::NoConnection, {}};
    } catch (const EHTTPClientBusy&) {
        qCWarning(lcService) << "drop not sent: another request is still running";
        return {DropOutcome::NotSent, {}};
    }

    const int status = reply->StatusCode();
    qCInfo(lcService) << "drop: status" << status;
    if (status == 200) return {DropOutcome::Dropped, {}};
    if (status == 401) return {DropOutcome::WrongCredentials, {}};

    QString refusal = QStringLiteral("Unkown error (%1)").arg(static_cast<unsigned>(status));
    try {
        // The service explains a refusal in "status-text"; a body it cannot be read from
        // leaves the fallback.
        const auto document = json::Parse(reply->ContentAsString());
        if (document) refusal = json::GetValueText(&*document, u"status-text", refusal);
    } catch (const EEncodingException& e) {
        qCWarning(lcService).noquote()
            << "drop: the reply cannot be decoded:" << LogExcerpt(QByteArrayView(e.what()));
    }
    // What the user is told, as the service (or a proxy on the way) wrote it: of any length up
    // to the reply's, so the log keeps a part of it.
    qCInfo(lcService).noquote() << "drop: refused:" << LogExcerpt(refusal);
    return {DropOutcome::Refused, refusal};
}

}  // namespace zandrel::service
