#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/http/HttpErrors.h"
#include "platform/http/IHTTPResponse.h"

namespace zandrel {

// Who asks for credentials: a proxy (407) or the server (401).
enum class TAuthTargetType { Proxy, Server };
// How long credentials handed over by the callback are kept: for this request only, or for
// the rest of the run, for as long as the service does not refuse them.
enum class TAuthPersistenceType { Request, Client };

// Raised inside Get or Post on the GUI thread when the service challenges and no held
// credentials are left to try. AUserName and APassword come in empty, AbortAuth false and
// Persistence Client.
using TCredentialAuthEvent = std::function<void(
    QObject* Sender, TAuthTargetType AnAuthTarget, const QString& ARealm, const QString& AURL,
    QString& AUserName, QString& APassword, bool& AbortAuth, TAuthPersistenceType& Persistence)>;

// What a server's challenge is answered with.
struct ServerCredentials {
    QString userName;
    QString password;
};

// Answers a challenge of the server (401) with `credentials`, exactly as given; a proxy (407)
// is told nothing, so its reply reaches the caller. Everything else stays as it came.
void AnswerServerChallenge(TAuthTargetType AnAuthTarget, const ServerCredentials& credentials,
                           QString& AUserName, QString& APassword);

// An OnAuthEvent handler answering as above with what `supply` gives when the challenge
// comes, so that what it hands over is read at that moment, not when the handler is made.
TCredentialAuthEvent ServerCredentialsHandler(std::function<ServerCredentials()> supply);

// The synchronous HTTPS client a program talks to its service with. One instance serves
// every request of the run, so connections, TLS sessions, cookies and held credentials are
// shared between requests. While a request runs, the application keeps painting, its timers
// keep firing and it goes on handling the system's events; what else the caller wants of that
// time (to discard user input, say) it puts in OnExchange.
class TNetHTTPClient : public QObject {
    Q_OBJECT
public:
    explicit TNetHTTPClient(QObject* parent = nullptr);
    ~TNetHTTPClient() override;

    // Sent as User-Agent on every request.
    QString UserAgent;
    // Milliseconds; an attempt that takes longer fails, and a whole Get or Post, with every
    // attempt, challenge and redirect it makes, ends within twice the longest of them.
    int ConnectionTimeout = 60000;
    int SendTimeout = 60000;
    int ResponseTimeout = 60000;
    // Asked for credentials when a challenge cannot be answered from held ones.
    TCredentialAuthEvent OnAuthEvent;
    // Called once at the start of each Get and Post, before its first attempt; the object it
    // returns is released when that exchange ends, after its last attempt (redirects and
    // challenges included), whether a reply came or the call throws. Whatever the caller's
    // rule for the time an exchange runs is held by that object. Empty: nothing is called.
    // A Get or Post started while another one runs is refused (EHTTPClientBusy) before the
    // hook is called.
    std::function<std::shared_ptr<void>()> OnExchange;

    // An extra CA bundle (PEM) trusted besides the system's store; empty for none.
    void SetCaFile(const QString& path);
    // Only challenges from this origin (scheme, host and port) are answered with credentials;
    // any other challenge reaches the caller as the reply.
    void SetAuthOrigin(const QString& url);

    // Throws ENetHTTPClientException when no reply came, and EHTTPClientBusy when another
    // Get or Post of this client is still running.
    IHTTPResponsePtr Get(const QString& url);
    // Sends the name=value lines as an application/x-www-form-urlencoded body.
    IHTTPResponsePtr Post(const QString& url, const QStringList& formLines);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zandrel
