#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/http/HttpClient.h"

namespace zandrel::service {

// Sets the client up for the organisation's service: the User-Agent, the extra CA bundle
// (empty for none), and the origin whose challenges may be answered with credentials.
void SetUpServiceClient(TNetHTTPClient& net, const QString& serviceUrl, const QString& caFile);

// Why a lookup or a drop came to no answer of the service's that could be read. The kind and
// the cause are for the caller to test; the words only say it, in the log.
struct Failure {
    enum Kind {
        NoReply,  // the exchange brought no reply at all; `cause` says why
        // Nothing was sent: another request of the same client was still running. The
        // caller's mistake, never the network's; a caller that waits for each exchange to end
        // before the next never meets it.
        NotSent,
        Undecodable,  // a reply came, but its body's charset cannot be converted to text
    };
    Kind kind = NoReply;
    std::optional<ENetHTTPClientException::Cause> cause{};  // NoReply only
    QByteArray words{};  // what the client said of it, for the log alone

    bool operator==(const Failure& other) const {
        return kind == other.kind && cause == other.cause;
    }
};

// What a current-address lookup came to.
struct AddressLookup {
    // The body of any reply as text, whatever its status, an error page included; nullopt when
    // the exchange or the decoding of the body failed, or when the client was busy with another
    // request and did not ask.
    std::optional<QString> address{};
    int status = 0;                    // the reply's status, when one came
    std::optional<Failure> failure{};  // when there is no address: why

    bool operator==(const AddressLookup&) const = default;
};

// Asks the service for the machine's external address.
AddressLookup FetchCurrentAddress(TNetHTTPClient& net, const QString& serviceUrl);

// What a session drop came to; the caller chooses what to tell the user.
struct DropOutcome {
    enum Result {
        Dropped,           // 200: the session is gone
        Refused,           // any other status but 401
        WrongCredentials,  // 401: the service did not take the credentials
        NoConnection,      // no reply at all
        NotSent,           // nothing was sent: another request of the same client still ran
    };
    Result result = NoConnection;
    int status = 0;  // the reply's status, when one came
    // Refused only: the reply's "status-text" as text, when its body holds one that can be read.
    std::optional<QString> statusText{};
    // NoConnection and NotSent: why; Refused: set when the body could not be decoded.
    std::optional<Failure> failure{};

    bool operator==(const DropOutcome&) const = default;
};

// Asks the service to terminate the session of `vpnAddress`.
DropOutcome DropSession(TNetHTTPClient& net, const QString& serviceUrl, const QString& vpnAddress);

}  // namespace zandrel::service
