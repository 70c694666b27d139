#include "platform/http/HttpClient.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/http/HttpChallenge.h"
#include "platform/http/HttpFailure.h"
#include "platform/http/HttpLog.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/HttpTransport.h"
#include "platform/text/FormEncoding.h"
#include "platform/text/LogText.h"

namespace zandrel {

using http::AttemptCredentials;
using http::WireReply;
using http::WireRequest;

namespace {

struct Origin {
    QString scheme;
    QString host;
    int port = -1;
    bool operator==(const Origin&) const = default;
};

Origin OriginOf(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return {scheme, url.host().toLower(), url.port(scheme == u"https" ? 443 : 80)};
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request target of an absolute URL: its path and query, as sent on the request line.
QByteArray RequestTarget(const QUrl& url) {
    QByteArray target =
        url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    return target.isEmpty() ? QByteArray("/") : target;
}

QByteArray NewCnonce() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

const char* SchemeName(http::AuthScheme scheme) {
    switch (scheme) {
        case http::AuthScheme::Basic:
            return "Basic";
        case http::AuthScheme::Digest:
            return "Digest";
        case http::AuthScheme::Ntlm:
            return "NTLM";
    }
    return "?";
}

// The limits of every attempt of an exchange that began at `start`. The exchange as a whole,
// with every attempt, challenge and redirect, ends within two attempts' limit: the attempt
// without credentials and the one that answers its challenge. A service that answers each
// request in time but with one more challenge or redirect cannot hold the caller for minutes.
http::Timeouts ExchangeTimeouts(const TNetHTTPClient& client,
                                std::chrono::steady_clock::time_point start) {
    http::Timeouts timeouts{client.ConnectionTimeout, client.SendTimeout, client.ResponseTimeout};
    const qint64 attemptMs =
        std::max({1, timeouts.connectionMs, timeouts.sendMs, timeouts.responseMs});
    const qint64 exchangeMs = 2 * attemptMs;
    timeouts.exchange =
        http::ExchangeBound{start + std::chrono::milliseconds(exchangeMs), exchangeMs};
    return timeouts;
}

// Why a challenge goes back to the caller unanswered, for the log.
WireReply Unanswered(WireReply reply, const char* why) {
    qCInfo(lcHttp).noquote() << "  not answered:" << why;
    return reply;
}

// Credentials the callback handed over for the rest of the run.
struct HeldCredentials {
    TAuthTargetType target;
    QString realm;
    QString host;
    QString userName;
    QString password;
};

// What one attempt answers a challenge with.
struct Credentials {
    QString userName;
    QString password;
    bool operator==(const Credentials&) const = default;
};

// The challenge one attempt answers, and everything about it comes from that challenge alone:
// whose it is, the scheme, the realm credentials are asked and held for, Digest's parameters.
struct ChallengeToAnswer {
    TAuthTargetType target;
    http::ChosenChallenge chosen;
    QString realm;
};

// What one request has tried so far: which held credentials, and what its last attempt
// carried in answer to which challenge.
struct CredentialsTried {
    std::vector<bool> held;
    std::optional<Credentials> attempted;
    std::optional<ChallengeToAnswer> answered;
};

// Whether `reply` refuses the credentials of the attempt that answered `answered` with them:
// the same target challenges again (401 for the server, 407 for a proxy's challenge the
// service relays). A Digest challenge marked stale names a new nonce, not a wrong password:
// the service took the pair and only wants it hashed afresh.
bool Refuses(const WireReply& reply, const ChallengeToAnswer& answered) {
    const bool server = answered.target == TAuthTargetType::Server;
    if (reply.status != (server ? 401 : 407)) return false;
    const QString header = QString::fromLatin1(
        reply.headers.Joined(server ? "WWW-Authenticate" : "Proxy-Authenticate"));
    for (const http::Challenge& challenge : http::ParseChallenges(header)) {
        if (challenge.scheme.compare(u"Digest", Qt::CaseInsensitive) == 0 &&
            challenge.Parameter(QStringLiteral("stale")).compare(u"true", Qt::CaseInsensitive) ==
                0) {
            return false;
        }
    }
    return true;
}

// The request repeated with its answer to `challenge`. Basic and Digest are answered here, so
// an attempt is exactly one request and meets at most one challenge; NTLM needs libcurl's own
// handshake, kept to that one scheme.
WireRequest Answering(WireRequest request, const ChallengeToAnswer& challenge,
                      const Credentials& credentials) {
    request.authorization.clear();
    request.proxyAuthorization.clear();
    request.ntlm.reset();
    QByteArray& header = challenge.target == TAuthTargetType::Server ? request.authorization
                                                                     : request.proxyAuthorization;
    switch (challenge.chosen.scheme) {
        case http::AuthScheme::Basic:
            header = http::BasicAuthorization(credentials.userName, credentials.password);
            break;
        case http::AuthScheme::Digest:
            header = http::DigestAuthorization(
                challenge.chosen.challenge, request.method, RequestTarget(request.url.parsed),
                credentials.userName, credentials.password, NewCnonce());
            break;
        case http::AuthScheme::Ntlm:
            request.ntlm = AttemptCredentials{credentials.userName, credentials.password};
            break;
    }
    return request;
}

// One attempt in the log: what was sent where, what came back, how long it took.
void LogAttempt(const WireRequest& request, const WireReply& reply, qint64 elapsedMs,
                bool withCredentials) {
    if (reply.fromProxy) {
        qCInfo(lcHttp).noquote().nospace()
            << request.method << " " << LogExcerpt(http::LoggableUrl(request.url.text)) << " -> "
            << reply.status << " in " << elapsedMs << " ms, refused by the proxy ("
            << LogExcerpt(HeaderTextForLog(reply.reason)) << ")";
        return;
    }
    // After a redirect the URL is the service's Location, as long as a header line may be.
    qCInfo(lcHttp).noquote().nospace()
        << request.method << " " << LogExcerpt(http::LoggableUrl(request.url.text)) << " -> "
        << reply.status << " in " << elapsedMs << " ms, "
        << (reply.newConnection ? "new connection" : "connection reused")
        << (withCredentials ? ", with credentials" : "");
}

}  // namespace

struct TNetHTTPClient::Impl {
    http::HttpTransport transport;
    std::vector<HeldCredentials> held;
    std::optional<Origin> authOrigin;
    bool exchanging = false;

    IHTTPResponsePtr Send(TNetHTTPClient& client, QByteArray method, QString url, QByteArray body);
    IHTTPResponsePtr SendFollowingRedirects(TNetHTTPClient& client, QByteArray method, QString url,
                                            QByteArray body, const http::Timeouts& timeouts);
    WireReply SendAnsweringChallenges(TNetHTTPClient& client, const WireRequest& first,
                                      const http::Timeouts& timeouts);
    std::optional<ChallengeToAnswer> ReadChallenge(const WireReply& reply, const QUrl& url,
                                                   const char*& why) const;
    std::optional<Credentials> ChooseCredentials(TNetHTTPClient& client,
                                                 const ChallengeToAnswer& challenge,
                                                 const http::RequestUrl& url,
                                                 CredentialsTried& tried, const char*& why);
    void Hold(const HeldCredentials& credentials);
    void Forget(const ChallengeToAnswer& challenge, const QString& host,
                const Credentials& credentials, CredentialsTried& tried);
};

void TNetHTTPClient::Impl::Hold(const HeldCredentials& c) {
    for (const HeldCredentials& h : held) {
        if (h.target == c.target && h.realm == c.realm && h.host == c.host &&
            h.userName == c.userName) {
            return;  // the first password held for a user name stays
        }
    }
    held.push_back(c);
}

// A pair the service refused is held no longer, so that the next one the callback gives is
// held in its place and no later request sends the refused one first.
void TNetHTTPClient::Impl::Forget(const ChallengeToAnswer& challenge, const QString& host,
                                  const Credentials& c, CredentialsTried& tried) {
    for (size_t i = 0; i < held.size(); ++i) {
        const HeldCredentials& h = held[i];
        if (h.target == challenge.target && h.realm == challenge.realm && h.host == host &&
            h.userName == c.userName && h.password == c.password) {
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < tried.held.size()) {
                tried.held.erase(tried.held.begin() + static_cast<std::ptrdiff_t>(i));
            }
            qCInfo(lcHttp) << "  held credentials dropped: the service refused them";
            return;
        }
    }
}

// The challenge of a 401 or 407 reply that credentials may answer; nullopt, with the reason
// in `why`, when none may.
std::optional<ChallengeToAnswer> TNetHTTPClient::Impl::ReadChallenge(const WireReply& reply,
                                                                     const QUrl& url,
                                                                     const char*& why) const {
    // Credentials go to the service's own origin and nowhere else.
    if (!authOrigin || OriginOf(url) != *authOrigin) {
        why = "the challenge is not from the service's origin";
        return std::nullopt;
    }
    const TAuthTargetType target =
        reply.status == 401 ? TAuthTargetType::Server : TAuthTargetType::Proxy;
    const auto chosen = http::ChooseChallenge(QString::fromLatin1(reply.headers.Joined(
        target == TAuthTargetType::Server ? "WWW-Authenticate" : "Proxy-Authenticate")));
    // A challenge in no scheme we can answer cannot be met with any credentials; NTLM
    // authenticates a connection to the service and is no answer to a 407.
    if (!chosen || (target == TAuthTargetType::Proxy && chosen->scheme == http::AuthScheme::Ntlm)) {
        why = "no challenge in a scheme we can answer";
        return std::nullopt;
    }
    const QString realm = chosen->challenge.Parameter(QStringLiteral("realm"));
    // The realm as the service sent it, its control characters escaped. It holds the header's
    // bytes one character per byte; the log reads them as UTF-8 where they are.
    qCInfo(lcHttp).noquote().nospace()
        << "  challenge for the " << (target == TAuthTargetType::Server ? "server" : "proxy")
        << ": " << SchemeName(chosen->scheme) << ", realm \""
        << LogExcerpt(HeaderTextForLog(realm.toLatin1())) << "\"";
    return ChallengeToAnswer{target, *chosen, realm};
}

// What the next attempt answers `challenge` with: held credentials for its target, realm and
// host that this request has not tried yet, else what the callback hands over. nullopt, with
// the reason in `why`, when the callback gives up or has nothing new to try.
std::optional<Credentials> TNetHTTPClient::Impl::ChooseCredentials(
    TNetHTTPClient& client, const ChallengeToAnswer& challenge, const http::RequestUrl& url,
    CredentialsTried& tried, const char*& why) {
    const QString host = url.parsed.host().toLower();
    tried.held.resize(held.size(), false);
    for (size_t i = 0; i < held.size(); ++i) {
        const HeldCredentials& h = held[i];
        if (tried.held[i] || h.target != challenge.target || h.realm != challenge.realm ||
            h.host != host) {
            continue;
        }
        tried.held[i] = true;
        qCInfo(lcHttp) << "  credentials offered, held from earlier in this run";
        return Credentials{h.userName, h.password};
    }

    Credentials given;
    bool abort = false;
    TAuthPersistenceType persistence = TAuthPersistenceType::Client;
    if (client.OnAuthEvent) {
        try {
            client.OnAuthEvent(&client, challenge.target, challenge.realm, url.text, given.userName,
                               given.password, abort, persistence);
        } catch (const std::runtime_error& e) {
            // A callback that fails at run time has answered nothing; a programming error
            // (std::logic_error, std::bad_alloc) is not ours to hide.
            qCWarning(lcHttp).noquote()
                << "  the credentials callback failed:" << LogSafe(QByteArrayView(e.what()));
            abort = true;
        }
    }
    if (abort || (given.userName.isEmpty() && given.password.isEmpty())) {
        why = "no credentials were given";
        return std::nullopt;
    }
    if (tried.attempted == given) {
        why = "these credentials were refused already";
        return std::nullopt;
    }
    if (persistence == TAuthPersistenceType::Client) {
        Hold({challenge.target, challenge.realm, host, given.userName, given.password});
        // Held now, and in use by this very attempt: not to be tried again.
        tried.held.resize(held.size(), true);
    }
    qCInfo(lcHttp) << "  credentials offered, given by the credentials callback";
    return given;
}

// One request to one URL: the first attempt without credentials, then one challenge answered
// per attempt, first from held credentials, then from the callback, until the service accepts,
// the callback gives up, or nothing new is left to try.
WireReply TNetHTTPClient::Impl::SendAnsweringChallenges(TNetHTTPClient& client,
                                                        const WireRequest& first,
                                                        const http::Timeouts& timeouts) {
    const QByteArray userAgent = client.UserAgent.toUtf8();
    WireRequest request = first;
    CredentialsTried tried;
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        WireReply reply = transport.Perform(request, userAgent, timeouts);
        LogAttempt(request, reply, timer.elapsed(), tried.attempted.has_value());
        // The proxy's answer, not the service's: it goes to the caller as it is, neither
        // followed nor answered, whatever its status and headers say.
        if (reply.fromProxy || (reply.status != 401 && reply.status != 407)) return reply;
        if (tried.attempted && tried.answered && Refuses(reply, *tried.answered)) {
            Forget(*tried.answered, first.url.parsed.host().toLower(), *tried.attempted, tried);
        }

        const char* why = "";
        const auto challenge = ReadChallenge(reply, first.url.parsed, why);
        if (!challenge) return Unanswered(std::move(reply), why);
        const auto credentials = ChooseCredentials(client, *challenge, first.url, tried, why);
        if (!credentials) return Unanswered(std::move(reply), why);
        request = Answering(first, *challenge, *credentials);
        tried.attempted = credentials;
        tried.answered = challenge;
    }
}

IHTTPResponsePtr TNetHTTPClient::Impl::Send(TNetHTTPClient& client, QByteArray method, QString url,
                                            QByteArray body) {
    // The exchange's clock starts with the call: the caller's hook and the credentials
    // callback spend its time too.
    const auto start = std::chrono::steady_clock::now();
    // Painting or a timer during an exchange may run other code; it must not start a second
    // exchange on the same client, nor take the caller's hook a second time. That is the
    // caller's mistake, not the network's: neither logged as a failed request nor caught as one.
    if (exchanging) throw EHTTPClientBusy();
    try {
        exchanging = true;
        const auto exchangeEnd = qScopeGuard([this] { exchanging = false; });
        // Released when this scope ends, after the last attempt, however the exchange ends.
        const std::shared_ptr<void> exchange = client.OnExchange ? client.OnExchange() : nullptr;
        return SendFollowingRedirects(client, method, url, body, ExchangeTimeouts(client, start));
    } catch (const ENetHTTPClientException& e) {
        // The caller turns this into a message or nothing at all; the cause stays here.
        qCWarning(lcHttp).noquote() << method << http::LoggableUrl(url)
                                    << "failed:" << LogExcerpt(QByteArrayView(e.what()));
        throw;
    }
}

IHTTPResponsePtr TNetHTTPClient::Impl::SendFollowingRedirects(TNetHTTPClient& client,
                                                              QByteArray method, QString url,
                                                              QByteArray body,
                                                              const http::Timeouts& timeouts) {
    for (int redirects = 0;; ++redirects) {
        // Read once here for every attempt this URL takes.
        const http::RequestUrl requestUrl = http::RequestUrl::Of(url);
        WireReply reply = SendAnsweringChallenges(
            client, WireRequest{method, requestUrl, body, {}, {}, {}}, timeouts);
        const QString location = QString::fromLatin1(reply.headers.Joined("Location"));
        if (reply.fromProxy || !IsRedirect(reply.status) || location.isEmpty()) {
            return std::make_shared<http::HttpResponse>(reply.status, std::move(reply.headers),
                                                        std::move(reply.body));
        }
        if (redirects == http::kMaxRedirects)
            http::FailureOf(http::Fault::TooManyRedirects).Throw();
        const QUrl target = requestUrl.parsed.resolved(QUrl(location));
        // A password must never travel in the clear, nor anything else the service is sent.
        if (!target.isValid() || target.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
            http::FailureOf(http::Fault::RedirectNotHttps, target.toString()).Throw();
        }
        qCInfo(lcHttp).noquote() << "  redirected to"
                                 << LogExcerpt(http::LoggableUrl(target.toString()));
        url = target.toString(QUrl::FullyEncoded);
        if (method == "POST" && reply.status != 307 && reply.status != 308) {
            method = "GET";
            body.clear();
        }
    }
}

TNetHTTPClient::TNetHTTPClient(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {}

TNetHTTPClient::~TNetHTTPClient() = default;

void TNetHTTPClient::SetCaFile(const QString& path) { d_->transport.SetExtraCaFile(path); }

void TNetHTTPClient::SetAuthOrigin(const QString& url) {
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.host().isEmpty()) {
        d_->authOrigin = OriginOf(parsed);
    } else {
        d_->authOrigin.reset();
    }
}

IHTTPResponsePtr TNetHTTPClient::Get(const QString& url) { return d_->Send(*this, "GET", url, {}); }

IHTTPResponsePtr TNetHTTPClient::Post(const QString& url, const QStringList& formLines) {
    return d_->Send(*this, "POST", url, EncodeFormLines(formLines));
}

void AnswerServerChallenge(TAuthTargetType AnAuthTarget, const ServerCredentials& credentials,
                           QString& AUserName, QString& APassword) {
    if (AnAuthTarget != TAuthTargetType::Server) return;
    AUserName = credentials.userName;
    APassword = credentials.password;
}

TCredentialAuthEvent ServerCredentialsHandler(std::function<ServerCredentials()> supply) {
    return [supply = std::move(supply)](QObject*, TAuthTargetType AnAuthTarget, const QString&,
                                        const QString&, QString& AUserName, QString& APassword,
                                        bool&, TAuthPersistenceType&) {
        // The supplier is asked only when its answer is used.
        if (AnAuthTarget != TAuthTargetType::Server) return;
        AnswerServerChallenge(AnAuthTarget, supply(), AUserName, APassword);
    };
}

}  // namespace zandrel
