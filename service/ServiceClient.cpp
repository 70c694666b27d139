#include "service/ServiceClient.h"

#include "platform/json/Json.h"
#include "service/ServiceEndpoints.h"
#include "service/ServiceLog.h"

namespace zandrel::service {
namespace {

Failure NoReplyFrom(const ENetHTTPClientException& e) {
    return {.kind = Failure::NoReply, .cause = e.cause(), .words = QByteArray(e.what())};
}

Failure UndecodableFrom(const EEncodingException& e) {
    return {.kind = Failure::Undecodable, .words = QByteArray(e.what())};
}

const Failure kNotSent{.kind = Failure::NotSent};

AddressLookup Lookup(TNetHTTPClient& net, const QString& serviceUrl) {
    IHTTPResponsePtr reply;
    try {
        reply = net.Get(MyIpUrl(serviceUrl));
    } catch (const ENetHTTPClientException& e) {
        return {.failure = NoReplyFrom(e)};
    } catch (const EHTTPClientBusy&) {
        return {.failure = kNotSent};
    }
    const int status = reply->StatusCode();
    try {
        // The status is not examined: the body of any reply, an error page included, is the
        // answer.
        return {.address = reply->ContentAsString(), .status = status};
    } catch (const EEncodingException& e) {
        return {.status = status, .failure = UndecodableFrom(e)};
    }
}

DropOutcome Drop(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress) {
    IHTTPResponsePtr reply;
    try {
        reply = net.Post(VpnSessionsUrl(serviceUrl), DropFormLines(vpnAddress));
    } catch (const ENetHTTPClientException& e) {
        return {.result = DropOutcome::NoConnection, .failure = NoReplyFrom(e)};
    } catch (const EHTTPClientBusy&) {
        return {.result = DropOutcome::NotSent, .failure = kNotSent};
    }

    const int status = reply->StatusCode();
    if (status == 200) return {.result = DropOutcome::Dropped, .status = status};
    if (status == 401) return {.result = DropOutcome::WrongCredentials, .status = status};

    DropOutcome refused{.result = DropOutcome::Refused, .status = status};
    try {
        // The service explains a refusal in "status-text"; a body it cannot be read from
        // explains nothing.
        const std::optional<json::Value> document = json::Parse(reply->ContentAsString());
        if (const json::Value* text = document ? document->Find(u"status-text") : nullptr) {
            refused.statusText = json::ScalarText(*text);
        }
    } catch (const EEncodingException& e) {
        refused.failure = UndecodableFrom(e);
    }
    return refused;
}

}  // namespace

void SetUpServiceClient(TNetHTTPClient& net, const QString& serviceUrl, const QString& caFile) {
    net.UserAgent = QString::fromLatin1(kUserAgent);
    net.SetCaFile(caFile);
    net.SetAuthOrigin(serviceUrl);
}

AddressLookup FetchCurrentAddress(TNetHTTPClient& net, const QString& serviceUrl) {
    AddressLookup lookup = Lookup(net, serviceUrl);
    LogLookup(lookup);
    return lookup;
}

DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress) {
    DropOutcome outcome = Drop(net, serviceUrl, vpnAddress);
    LogDrop(outcome);
    return outcome;
}

}  // namespace zandrel::service
