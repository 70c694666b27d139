#pragma once

#include <QString>
#include <optional>

#include "platform/dialogs/DialogService.h"
#include "platform/http/HttpClient.h"

namespace zandrel::service {

// Sets the client up for the organisation's service: the User-Agent, the extra CA bundle
// (empty for none), and the origin whose challenges may be answered with credentials.
void SetUpServiceClient(TNetHTTPClient& net, const QString& serviceUrl, const QString& caFile);

// Asks the service for the machine's external address: the body of any reply as text,
// whatever its status; nullopt when the exchange or the decoding of the body failed.
std::optional<QString> FetchCurrentAddress(TNetHTTPClient& net, const QString& serviceUrl);

// The outcome of a session drop, as the window reports it.
struct DropOutcome {
    QString message;
    TMsgDlgType kind;
};

// Asks the service to terminate the session of `vpnAddress` and chooses the message.
DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress);

}  // namespace zandrel::service
