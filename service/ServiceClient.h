#pragma once

#include <QString>
#include <optional>

#include "platform/http/HttpClient.h"

namespace zandrel::service {

// Sets the client up for the organisation's service: the User-Agent, the extra CA bundle
// (empty for none), and the origin whose challenges may be answered with credentials.
void SetUpServiceClient(TNetHTTPClient& net, const QString& serviceUrl, const QString& caFile);

// Asks the service for the machine's external address: the body of any reply as text,
// whatever its status; nullopt when the exchange or the decoding of the body failed, or when
// the client was busy with another request and did not ask.
std::optional<QString> FetchCurrentAddress(TNetHTTPClient& net, const QString& serviceUrl);

// What a session drop came to; the caller chooses what to tell the user.
struct DropOutcome {
    enum Result {
        Dropped,           // 200: the session is gone
        Refused,           // any other status but 401; `refusal` says why
        WrongCredentials,  // 401: the service did not take the credentials
        NoConnection,      // no reply at all
        // Nothing was sent: another request of the same client was still running. The
        // caller's mistake, never the network's; a caller that waits for each exchange to
        // end before the next never meets it.
        NotSent,
    };
    Result result = NoConnection;
    // Refused only: the reply's "status-text" as text, else "Unkown error (<status>)".
    QString refusal;

    bool operator==(const DropOutcome&) const = default;
};

// Asks the service to terminate the session of `vpnAddress`.
DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress);

}  // namespace zandrel::service
