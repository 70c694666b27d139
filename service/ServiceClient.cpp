#include "service/ServiceClient.h"

#include "platform/json/Json.h"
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
        qCInfo(lcService).noquote()
            << "current address: status" << reply->StatusCode() << "body" << address.left(64);
        return address;
    } catch (const ENetHTTPClientException& e) {
        qCWarning(lcService) << "current address unknown: no reply:" << e.what();
    } catch (const EEncodingException& e) {
        qCWarning(lcService) << "current address unknown: the reply cannot be decoded:" << e.what();
    }
    return std::nullopt;
}

DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress) {
    IHTTPResponsePtr reply;
    try {
        reply = net.Post(VpnSessionsUrl(serviceUrl), DropFormLines(vpnAddress));
    } catch (const ENetHTTPClientException& e) {
        qCWarning(lcService) << "drop: no reply:" << e.what();
        return {DropOutcome::NoConnection, {}};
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
        qCWarning(lcService) << "drop: the reply cannot be decoded:" << e.what();
    }
    return {DropOutcome::Refused, refusal};
}

}  // namespace zandrel::service
