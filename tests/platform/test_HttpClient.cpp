// The HTTPS client against a real server on 127.0.0.1: what goes on the wire, challenges,
// redirects, cookies, time-outs, failures, reply decoding, and the GUI staying alive but
// deaf to input while a request runs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpChallenge.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "platform/text/FormEncoding.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/UnreachableService.h"
#include "tests/support/WindowShow.h"

using zandrel::ENetHTTPClientException;
using zandrel::TAuthPersistenceType;
using zandrel::TAuthTargetType;
using zandrel::TNetHTTPClient;
using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::TlsServerContext;

namespace {

using zandrel::test::ShowExposed;

constexpr char kUserAgent[] = "Embarcadero URI Client/1.0";
constexpr char kFormType[] = "application/x-www-form-urlencoded; charset=utf-8";

// What the credentials callback answers, once per call; the last answer repeats.
struct Answer {
    const char* user = "";
    const char* password = "";
    bool abort = false;
    TAuthPersistenceType persistence = TAuthPersistenceType::Client;
};

struct Call {
    TAuthTargetType target;
    QString realm;
    QString url;
};

// Credentials as they crossed the wire; nullopt for none.
using WireCredentials = std::optional<std::pair<std::string, std::string>>;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.UserAgent = QString::fromLatin1(kUserAgent);
        client.SetCaFile(server.CaFile());
        client.SetAuthOrigin(server.Url());
        client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 10000;
        client.OnAuthEvent = [this](QObject* sender, TAuthTargetType target, const QString& realm,
                                    const QString& url, QString& user, QString& password,
                                    bool& abort, TAuthPersistenceType& persistence) {
            EXPECT_NE(sender, nullptr);
            EXPECT_TRUE(user.isEmpty() && password.isEmpty() && !abort);
            EXPECT_EQ(persistence, TAuthPersistenceType::Client);
            calls.push_back({target, realm, url});
            if (answers.empty()) return;
            const Answer& a = answers[std::min(calls.size(), answers.size()) - 1];
            user = QString::fromUtf8(a.user);
            password = QString::fromUtf8(a.password);
            abort = a.abort;
            persistence = a.persistence;
        };
    }

    // The credentials each recorded request carried, decoded from Basic or read from Digest
    // (whose password cannot be read back; the server's verdict tells whether it was right).
    std::vector<WireCredentials> WireAuth() const {
        std::vector<WireCredentials> result;
        for (const RecordedRequest& r : server.Requests()) {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                result.emplace_back();
            } else if (header.rfind("Basic ", 0) == 0) {
                const QByteArray pair =
                    QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6)));
                const qsizetype colon = pair.indexOf(':');
                result.emplace_back(
                    std::pair{pair.left(colon).toStdString(), pair.mid(colon + 1).toStdString()});
            } else {
                const auto start = header.find("username=\"") + 10;
                result.emplace_back(std::pair{header.substr(start, header.find('"', start) - start),
                                              std::string("?")});
            }
        }
        return result;
    }

    HttpsServer server;  // outlives the client, so its connections close first
    TNetHTTPClient client;
    std::vector<Answer> answers;
    std::vector<Call> calls;
};

WireCredentials None() { return std::nullopt; }
WireCredentials Sent(const char* user, const char* password) {
    return std::pair{std::string(user), std::string(password)};
}

// --- on the wire -----------------------------------------------------------------------------

TEST_F(HttpClientTest, GetSendsTheUserAgentAndNoAcceptOrCredentials) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {{"Content-Type", "text/plain"}}}});
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 200);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("10.0.0.7"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/myip");
    EXPECT_EQ(requests[0].Header("User-Agent"), kUserAgent);
    EXPECT_TRUE(requests[0].body.empty());
    for (const auto& [name, value] : requests[0].headers) {
        const QString n = QString::fromStdString(name);
        EXPECT_FALSE(n.startsWith(u"Accept", Qt::CaseInsensitive)) << name;
        EXPECT_NE(n.compare(u"Authorization", Qt::CaseInsensitive), 0);
        EXPECT_NE(n.compare(u"Cookie", Qt::CaseInsensitive), 0);
    }
}

TEST_F(HttpClientTest, PostSendsTheFormLinesAsAUtf8Form) {
    server.Script("POST", "/vpn-sessions", {{200, "{}"}});
    const QStringList form{QStringLiteral("mollyguard=1"),
                           QStringLiteral("vpn-ip-addr=10.0.0.7 ü")};
    EXPECT_EQ(client.Post(server.Url("/vpn-sessions"), form)->StatusCode(), 200);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), kFormType);
    EXPECT_EQ(requests[0].Header("User-Agent"), kUserAgent);
    EXPECT_FALSE(requests[0].HasHeader("Expect"));
    EXPECT_FALSE(requests[0].HasHeader("Accept"));
    EXPECT_EQ(requests[0].body, zandrel::EncodeFormLines(form).toStdString());
}

TEST_F(HttpClientTest, EveryStatusLineIsAReplyNotAFailure) {
    for (int status : {200, 400, 403, 404, 500, 503}) {
        server.Script("GET", "/status", {{status, "body " + std::to_string(status)}});
        const auto reply = client.Get(server.Url("/status"));
        EXPECT_EQ(reply->StatusCode(), status);
        EXPECT_EQ(reply->ContentAsString().toStdString(), "body " + std::to_string(status));
    }
}

TEST_F(HttpClientTest, CookiesSetByTheServiceAreSentBack) {
    server.Script("GET", "/login",
                  {{200, "", {{"Set-Cookie", "session=abc123; Path=/; Secure; HttpOnly"}}}});
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.Get(server.Url("/myip"));
    client.Get(server.Url("/login"));
    client.Get(server.Url("/myip"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].HasHeader("Cookie"));
    EXPECT_FALSE(requests[1].HasHeader("Cookie"));
    EXPECT_EQ(requests[2].Header("Cookie"), "session=abc123");
}

TEST_F(HttpClientTest, ConnectionsAndTlsSessionsAreReused) {
    // A drop (challenged, then accepted) followed by a lookup: one handshake in all.
    server.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "jdoe", "secret");
    server.Script("POST", "/vpn-sessions", {{200, "{}"}});
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{"jdoe", "secret"}};

    EXPECT_EQ(
        client.Post(server.Url("/vpn-sessions"), {QStringLiteral("redirect=0")})->StatusCode(),
        200);
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(server.Handshakes(), 1);
}

// --- challenges ------------------------------------------------------------------------------

struct ChallengeCase {
    const char* name;
    AuthScheme scheme;
    std::vector<Answer> answers;
    int status;                         // of the reply the caller gets
    std::vector<WireCredentials> wire;  // what each request on the wire carried
    size_t callbacks;
};

class ChallengeTest : public HttpClientTest, public ::testing::WithParamInterface<ChallengeCase> {};

TEST_P(ChallengeTest, AnswersAsTheRulesSay) {
    const ChallengeCase& c = GetParam();
    server.RequireAuth("/myip", c.scheme, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = c.answers;

    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), c.status);
    if (c.status == 401) {
        EXPECT_EQ(reply->ContentAsString(), QStringLiteral("Authorization required"));
    }
    auto wire = WireAuth();
    auto expected = c.wire;
    if (c.scheme == AuthScheme::Digest) {
        for (auto& w : expected) {
            if (w) w->second = "?";
        }
    }
    EXPECT_EQ(wire, expected);
    ASSERT_EQ(calls.size(), c.callbacks);
    for (const Call& call : calls) {
        EXPECT_EQ(call.target, TAuthTargetType::Server);
        EXPECT_EQ(call.realm, QStringLiteral("Zandrel VPN"));
        EXPECT_EQ(call.url, server.Url("/myip"));
    }
}

std::vector<ChallengeCase> ChallengeCases() {
    std::vector<ChallengeCase> cases;
    for (AuthScheme scheme : {AuthScheme::Basic, AuthScheme::Digest}) {
        const bool basic = scheme == AuthScheme::Basic;
        cases.push_back({.name = basic ? "Accepted" : "AcceptedDigest",
                         .scheme = scheme,
                         .answers = {{.user = "jdoe", .password = "secret"}},
                         .status = 200,
                         .wire = {None(), Sent("jdoe", "secret")},
                         .callbacks = 1});
        cases.push_back({.name = basic ? "BothEmptyGivesUp" : "BothEmptyGivesUpDigest",
                         .scheme = scheme,
                         .answers = {{.user = "", .password = ""}},
                         .status = 401,
                         .wire = {None()},
                         .callbacks = 1});
        cases.push_back({.name = basic ? "AbortGivesUp" : "AbortGivesUpDigest",
                         .scheme = scheme,
                         .answers = {{.user = "jdoe", .password = "secret", .abort = true}},
                         .status = 401,
                         .wire = {None()},
                         .callbacks = 1});
        cases.push_back(
            {.name = basic ? "SamePairAsRejectedGivesUp" : "SamePairAsRejectedGivesUpDigest",
             .scheme = scheme,
             .answers = {{.user = "jdoe", .password = "wrong"}},
             .status = 401,
             .wire = {None(), Sent("jdoe", "wrong")},
             .callbacks = 2});
        cases.push_back({.name = basic ? "NewPairAfterRejection" : "NewPairAfterRejectionDigest",
                         .scheme = scheme,
                         .answers = {{.user = "jdoe", .password = "wrong"},
                                     {.user = "jdoe", .password = "secret"}},
                         .status = 200,
                         .wire = {None(), Sent("jdoe", "wrong"), Sent("jdoe", "secret")},
                         .callbacks = 2});
    }
    cases.push_back({.name = "EmptyPasswordIsTriedOnce",
                     .scheme = AuthScheme::Basic,
                     .answers = {{.user = "jdoe", .password = ""}},
                     .status = 401,
                     .wire = {None(), Sent("jdoe", "")},
                     .callbacks = 2});
    cases.push_back({.name = "NoCallbackAnswerGivesUp",
                     .scheme = AuthScheme::Basic,
                     .answers = {},
                     .status = 401,
                     .wire = {None()},
                     .callbacks = 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, ChallengeTest, ::testing::ValuesIn(ChallengeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The handler every client of the service answers with: the server gets what the supplier
// gives at the moment of the challenge, not when the handler was made.
TEST_F(HttpClientTest, ServerCredentialsAreSuppliedWhenTheChallengeComes) {
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret ");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    zandrel::ServerCredentials typed{QStringLiteral("jdoe"), QStringLiteral("wrong")};
    client.OnAuthEvent = zandrel::ServerCredentialsHandler([&typed] { return typed; });
    typed.password = QStringLiteral("secret ");

    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
    EXPECT_EQ(WireAuth(), (std::vector<WireCredentials>{None(), Sent("jdoe", "secret ")}));
}

TEST(ServerCredentialsHandler, AnswersTheServerAsSuppliedAndAProxyNothing) {
    int asked = 0;
    const zandrel::TCredentialAuthEvent handler = zandrel::ServerCredentialsHandler([&asked] {
        ++asked;
        return zandrel::ServerCredentials{QStringLiteral(" jdoe"), QString()};
    });
    for (const TAuthTargetType target : {TAuthTargetType::Proxy, TAuthTargetType::Server}) {
        QString user;
        QString password = QStringLiteral("as it came");
        bool abort = false;
        TAuthPersistenceType persistence = TAuthPersistenceType::Client;
        handler(nullptr, target, QStringLiteral("realm"), QStringLiteral("https://x/"), user,
                password, abort, persistence);
        const bool server = target == TAuthTargetType::Server;
        EXPECT_EQ(user, server ? QStringLiteral(" jdoe") : QString());
        EXPECT_EQ(password, server ? QString() : QStringLiteral("as it came"));
        EXPECT_FALSE(abort);
        EXPECT_EQ(persistence, TAuthPersistenceType::Client);
        EXPECT_EQ(asked, server ? 1 : 0);
    }
}

// A handler that fails at run time (a keyring that cannot be read, say) has answered nothing:
// the challenge reaches the caller as the reply it is. A programming error is not hidden.
TEST_F(HttpClientTest, AFailingCallbackAnswersNothingButAProgrammingErrorIsNotHidden) {
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.OnAuthEvent = [](auto&&...) { throw std::runtime_error("the keyring is locked"); };
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);

    client.OnAuthEvent = [](auto&&...) { throw std::logic_error("a handler with a bug"); };
    EXPECT_THROW(client.Get(server.Url("/myip")), std::logic_error);
    EXPECT_EQ(WireAuth(), (std::vector<WireCredentials>{None(), None()}));
}

TEST_F(HttpClientTest, HeldCredentialsAreTriedBeforeTheCallback) {
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{"jdoe", "secret"}};
    client.Get(server.Url("/myip"));
    server.ClearRequests();

    // Every request starts without credentials; the held pair answers without a second call.
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
    EXPECT_EQ(WireAuth(), (std::vector{None(), Sent("jdoe", "secret")}));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HttpClientTest, RequestPersistenceIsNotHeld) {
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {
        {.user = "jdoe", .password = "secret", .persistence = TAuthPersistenceType::Request}};
    client.Get(server.Url("/myip"));
    client.Get(server.Url("/myip"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HttpClientTest, AHeldUserKeepsItsFirstPassword) {
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{"jdoe", "wrong"}};
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);

    // The corrected password works but does not replace the held wrong one, which every
    // later request tries first.
    answers = {{"jdoe", "secret"}};
    calls.clear();
    for (int round = 0; round < 2; ++round) {
        server.ClearRequests();
        EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
        EXPECT_EQ(WireAuth(), (std::vector{None(), Sent("jdoe", "wrong"), Sent("jdoe", "secret")}));
    }
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(HttpClientTest, AProxyChallengeReachesTheCallbackAsProxy) {
    server.Script("GET", "/myip",
                  {{407, "proxy says no", {{"Proxy-Authenticate", "Basic realm=\"Gateway\""}}}});
    // As the window answers a proxy: nothing.
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 407);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("proxy says no"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, TAuthTargetType::Proxy);
    EXPECT_EQ(calls[0].realm, QStringLiteral("Gateway"));
    EXPECT_EQ(WireAuth(), (std::vector{None()}));
}

TEST_F(HttpClientTest, AChallengeInAnUnknownSchemeIsNotAnswered) {
    server.Script("GET", "/myip", {{401, "no", {{"WWW-Authenticate", "Bearer realm=\"api\""}}}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, AChallengeFromAnotherOriginGetsNoPassword) {
    // Same host, another port: another origin.
    HttpsServer other;
    other.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    TNetHTTPClient local;  // declared after the server it talks to, so it closes first
    local.SetCaFile(other.CaFile());
    local.SetAuthOrigin(server.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};

    const auto reply = local.Get(other.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(other.Requests().size(), 1u);
}

struct RealmCase {
    const char* header;
    const char* realm;
    std::optional<zandrel::http::AuthScheme> scheme;
};

class ChallengeHeaderTest : public ::testing::TestWithParam<RealmCase> {};

TEST_P(ChallengeHeaderTest, RealmAndScheme) {
    const RealmCase& c = GetParam();
    EXPECT_EQ(zandrel::http::RealmOf(QString::fromUtf8(c.header)), QString::fromUtf8(c.realm))
        << c.header;
    EXPECT_EQ(zandrel::http::SchemeOf(QString::fromUtf8(c.header)), c.scheme) << c.header;
}

namespace http = zandrel::http;
INSTANTIATE_TEST_SUITE_P(
    Table, ChallengeHeaderTest,
    ::testing::Values(
        RealmCase{.header = "Basic realm=\"Zandrel VPN\"",
                  .realm = "Zandrel VPN",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "basic REALM=\"x\"", .realm = "x", .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Digest nonce=\"n\", Realm=\"d\", qop=\"auth\"",
                  .realm = "d",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Basic realm=plain, charset=\"UTF-8\"",
                  .realm = "plain",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "NTLM", .realm = "", .scheme = http::AuthScheme::Ntlm},
        // The realm is that of the challenge answered; NTLM names none.
        RealmCase{
            .header = "Basic realm=\"a\", NTLM", .realm = "", .scheme = http::AuthScheme::Ntlm},
        RealmCase{.header = "Bearer realm=\"Basic\"", .realm = "Basic", .scheme = std::nullopt},
        RealmCase{.header = "", .realm = "", .scheme = std::nullopt},
        // Several challenges: the strongest we can answer, with its own parameters.
        RealmCase{.header = "Digest realm=\"new\", nonce=\"1\", algorithm=SHA-512-256, "
                            "Digest realm=\"old\", nonce=\"2\", algorithm=MD5",
                  .realm = "old",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Digest realm=\"md5\", nonce=\"1\", Digest realm=\"sha\", nonce=\"2\", "
                            "algorithm=SHA-256",
                  .realm = "sha",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{
            .header = "Basic realm=\"basic\", Digest realm=\"digest\", nonce=\"n\", qop=\"auth\"",
            .realm = "digest",
            .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth,auth-int\"",
                  .realm = "d",
                  .scheme = http::AuthScheme::Digest},
        // Only auth-int offered: the old form without qop would not be accepted.
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth-int\"",
                  .realm = "d",
                  .scheme = std::nullopt},
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth-int\", Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Digest realm=\"no nonce\", Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Negotiate YIIG==, Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{
            .header = "NTLM TlRMTVNTUAACAAAA==", .realm = "", .scheme = http::AuthScheme::Ntlm},
        // Quotes and backslashes escaped inside a quoted realm are kept.
        RealmCase{.header = R"(Basic realm="say \"hi\" \\o/")",
                  .realm = R"(say "hi" \o/)",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Basic realm=\"a, b\", charset=\"UTF-8\"",
                  .realm = "a, b",
                  .scheme = http::AuthScheme::Basic}));

// The raw bytes of parameter `name` in an Authorization header, quotes removed (the values
// read with it hold no escaped quote).
std::string AuthParam(const std::string& header, const std::string& name) {
    const std::string key = " " + name + "=";
    size_t at = header.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find(',', at) - at);
}

QByteArray Md5(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

TEST_F(HttpClientTest, OfSeveralChallengesTheAnswerableOneIsAnsweredWithItsOwnParameters) {
    // Two header lines; the first offers an algorithm we cannot do, the second is plain MD5
    // with a realm holding an escaped quote. Nothing of the first may leak into the answer.
    HttpsServer service(HttpsServer::Options{
        .handler = [](const RecordedRequest& r,
                      const zandrel::httpsserver::RequestContext&) -> std::optional<ScriptedReply> {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                return ScriptedReply(
                    401, "who?",
                    {{"WWW-Authenticate", R"(Digest realm="strong", nonce="n512", opaque="o512", )"
                                          R"(algorithm=SHA-512-256, qop="auth")"},
                     {"WWW-Authenticate",
                      R"(Digest realm="Zandrel \"VPN\"", nonce="n5", opaque="o5", )"
                      R"(algorithm=MD5, qop="auth", Basic realm="weak")"}});
            }
            const auto p = [&](const char* name) { return AuthParam(header, name); };
            const QByteArray ha1 = Md5("jdoe:Zandrel \"VPN\":secret");
            const QByteArray ha2 = Md5("GET:" + QByteArray::fromStdString(p("uri")));
            const QByteArray expected =
                Md5(ha1 + ":n5:" + QByteArray::fromStdString(p("nc") + ":" + p("cnonce")) +
                    ":auth:" + ha2);
            const bool right = p("nonce") == "n5" && p("opaque") == "o5" &&
                               p("algorithm") == "MD5" && p("qop") == "auth" &&
                               header.find(R"(realm="Zandrel \"VPN\"")") != std::string::npos &&
                               p("response") == expected.toStdString();
            return right ? ScriptedReply(200, "10.0.0.7") : ScriptedReply(403, header);
        }});
    TNetHTTPClient local;
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};

    const auto reply = local.Get(service.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 200) << reply->ContentAsString().toStdString();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].realm, QStringLiteral("Zandrel \"VPN\""));
}

TEST_F(HttpClientTest, ADigestChallengeOfferingOnlyAuthIntIsNotAnswered) {
    server.Script(
        "GET", "/myip",
        {{401, "no", {{"WWW-Authenticate", R"(Digest realm="x", nonce="n", qop="auth-int")"}}}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, DigestValuesBeyondAsciiGoBackAsTheServiceSentThem) {
    // A UTF-8 realm, a nonce with bytes that are no UTF-8 at all, a Latin-1 opaque.
    const std::string realm = "Zandrel \xC3\xA9t\xC3\xA9";
    const std::string nonce = "n\xE9\xFF";
    const std::string opaque = "o\xE9";
    HttpsServer service(HttpsServer::Options{
        .handler = [&](const RecordedRequest& r, const zandrel::httpsserver::RequestContext&)
            -> std::optional<ScriptedReply> {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                return ScriptedReply(
                    401, "who?",
                    {{"WWW-Authenticate", "Digest realm=\"" + realm + "\", nonce=\"" + nonce +
                                              "\", opaque=\"" + opaque + "\", qop=\"auth\""}});
            }
            const auto p = [&](const char* name) { return AuthParam(header, name); };
            const QByteArray ha1 = Md5(QByteArray::fromStdString("jdoe:" + realm + ":secret"));
            const QByteArray ha2 = Md5("GET:" + QByteArray::fromStdString(p("uri")));
            const QByteArray expected = Md5(
                ha1 + ":" + QByteArray::fromStdString(nonce + ":" + p("nc") + ":" + p("cnonce")) +
                ":auth:" + ha2);
            const bool right = p("realm") == realm && p("nonce") == nonce &&
                               p("opaque") == opaque && p("response") == expected.toStdString();
            return right ? ScriptedReply(200, "10.0.0.7") : ScriptedReply(403, "re-encoded");
        }});
    TNetHTTPClient local;
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(local.Get(service.Url("/myip"))->StatusCode(), 200);
}

// An NTLM service that, like many, challenges every request that carries no Authorization,
// even on a connection it has authenticated before. It records the NTLM message each request
// carried ("none", "type1", "type3") and takes a type-3 message for "jdoe" as right (it checks
// the user name only; the handshake's shape is what is under test).
class NtlmService {
public:
    NtlmService() : server_([this](LoopbackConnection& c) { Serve(c); }) {}

    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/myip").arg(server_.Port()); }
    QString CaFile() const { return tls_.CaFile(); }
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        messages_.clear();
    }

private:
    static std::string Reply(int status, const std::string& challenge, const std::string& body) {
        std::string head = "HTTP/1.1 " + std::to_string(status) +
                           (status == 200 ? " OK\r\n" : " Unauthorized\r\n");
        if (!challenge.empty()) head += "WWW-Authenticate: " + challenge + "\r\n";
        return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    void Serve(LoopbackConnection& c) {
        if (!c.Handshake(tls_.get())) return;
        for (;;) {
            const std::string head = c.ReadHead();
            if (head.empty()) return;
            const QByteArray h = QByteArray::fromStdString(head);
            const qsizetype at = h.indexOf("\r\nAuthorization: NTLM ");
            QByteArray message;
            if (at >= 0) {
                const qsizetype start = at + 22;
                message = QByteArray::fromBase64(h.mid(start, h.indexOf("\r\n", start) - start));
            }
            const int type = message.size() > 8 ? message[8] : 0;
            {
                std::lock_guard lock(mutex_);
                messages_.push_back(type == 1 ? "type1" : type == 3 ? "type3" : "none");
            }
            std::string reply;
            if (type == 1) {
                QByteArray type2("NTLMSSP\0", 8);
                type2 += QByteArray("\x02\0\0\0", 4);                     // type 2
                type2 += QByteArray("\0\0\0\0\x30\0\0\0", 8);             // no target name
                type2 += QByteArray("\x01\x02\0\0", 4);                   // Unicode, NTLM
                type2 += QByteArray("\x01\x23\x45\x67\x89\xab\xcd\xef");  // the challenge
                type2 += QByteArray(8, '\0');                             // context
                type2 += QByteArray("\0\0\0\0\x30\0\0\0", 8);             // no target info
                reply = Reply(401, "NTLM " + type2.toBase64().toStdString(), "");
            } else if (type == 3 && message.contains(QByteArray("j\0d\0o\0e\0", 8))) {
                reply = Reply(200, "", "10.0.0.7");
            } else {
                reply = Reply(401, "NTLM", "Authorization required");
            }
            if (!c.Write(reply)) return;
        }
    }

    TlsServerContext tls_;
    std::mutex mutex_;
    std::vector<std::string> messages_;
    LoopbackServer server_;  // last: its sessions stop before the rest goes
};

TEST_F(HttpClientTest, AnNtlmAttemptMakesOneHandshakeEvenAfterAnEarlierOneSucceeded) {
    NtlmService ntlm;
    TNetHTTPClient local;
    local.SetCaFile(ntlm.CaFile());
    local.SetAuthOrigin(ntlm.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};

    using Messages = std::vector<std::string>;
    EXPECT_EQ(local.Get(ntlm.Url())->StatusCode(), 200);
    EXPECT_EQ(ntlm.Messages(), (Messages{"none", "type1", "type3"}));

    // The second request answers from the held credentials. Its attempt with them must not
    // ride on the connection authenticated before, where the service's fresh challenge would
    // start a second handshake inside the same attempt.
    ntlm.Clear();
    EXPECT_EQ(local.Get(ntlm.Url())->StatusCode(), 200);
    EXPECT_EQ(ntlm.Messages(), (Messages{"none", "type1", "type3"}));
    EXPECT_EQ(calls.size(), 1u);
}

// --- through a proxy -------------------------------------------------------------------------

// A plain HTTP proxy on 127.0.0.1 that records each CONNECT's head and then either sends
// `refusal` (after `delayMs`), or opens the tunnel to 127.0.0.1:`tunnelPort` and relays bytes
// both ways.
class TestProxy {
public:
    explicit TestProxy(std::string refusal, int tunnelPort = 0, int delayMs = 0)
        : refusal_(std::move(refusal)),
          tunnelPort_(tunnelPort),
          delayMs_(delayMs),
          server_([this](LoopbackConnection& c) { Serve(c); }) {}

    int Port() const { return server_.Port(); }
    int Connections() const { return server_.Connections(); }
    std::vector<std::string> Heads() {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    void Serve(LoopbackConnection& c) {
        const std::string head = c.ReadHead();
        if (head.empty()) return;
        {
            std::lock_guard lock(mutex_);
            heads_.push_back(head);
        }
        if (tunnelPort_ == 0) {
            if (c.Wait(delayMs_)) c.Write(refusal_);
            return;
        }
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(tunnelPort_));
        if (upstream >= 0 &&
            ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            !c.Pending() && c.Write("HTTP/1.1 200 Connection established\r\n\r\n")) {
            Relay(c.Socket(), upstream);
        }
        if (upstream >= 0) ::close(upstream);
    }

    // Until either side hangs up; stopping the server shuts the client's side.
    static void Relay(int a, int b) {
        pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        char buffer[16384];
        for (;;) {
            if (::poll(ends, 2, -1) < 0) return;
            for (int i = 0; i < 2; ++i) {
                if (!ends[i].revents) continue;
                const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                for (ssize_t sent = 0; sent < n;) {
                    const ssize_t m = ::send(ends[1 - i].fd, buffer + sent,
                                             static_cast<size_t>(n - sent), MSG_NOSIGNAL);
                    if (m <= 0) return;
                    sent += m;
                }
            }
        }
    }

    std::string refusal_;
    int tunnelPort_;
    int delayMs_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
    LoopbackServer server_;  // last: its sessions stop before the rest goes
};

// The proxy variables libcurl reads, cleared for each test and restored after it.
class ProxyTest : public HttpClientTest {
protected:
    static constexpr const char* kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                 "ALL_PROXY",   "no_proxy",    "NO_PROXY",
                                                 "http_proxy",  "HTTP_PROXY"};

    void SetUp() override {
        HttpClientTest::SetUp();
        for (const char* name : kVariables) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
            qunsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

    // Sets a variable, "%P" in its value standing for the proxy's port.
    static void Set(const char* name, const std::string& value, int port) {
        QByteArray v = QByteArray::fromStdString(value);
        qputenv(name, v.replace("%P", QByteArray::number(port)));
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

std::string ProxyReply(const std::string& status, const std::string& headers,
                       const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

const std::string kProxyJson = R"({"status-text":"Proxy login needed"})";
const std::string kProxyChallenge = "Proxy-Authenticate: Basic realm=\"Gateway\"\r\n";

struct RefusalCase {
    const char* name;
    std::string reply;  // as the proxy sends it
    int status = 0;     // 0: the request fails
    std::string body = {};
    int delayMs = 0;  // before the proxy answers
};

class ProxyRefusalTest : public ProxyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProxyRefusalTest, IsTheReplyWithItsBody) {
    const RefusalCase& c = GetParam();
    TestProxy proxy(c.reply, 0, c.delayMs);
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 1500;
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});

    if (c.status == 0) {
        EXPECT_THROW(client.Get(server.Url("/myip")), ENetHTTPClientException);
    } else {
        const auto reply = client.Get(server.Url("/myip"));
        EXPECT_EQ(reply->StatusCode(), c.status);
        EXPECT_EQ(reply->ContentAsString().toStdString(), c.body);
    }
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(proxy.Heads().size(), 1u);
    EXPECT_EQ(proxy.Heads()[0].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(proxy.Heads()[0].find("\r\nHost: " + target + "\r\n"), std::string::npos);
    EXPECT_NE(proxy.Heads()[0].find("\r\nUser-Agent: " + std::string(kUserAgent) + "\r\n"),
              std::string::npos);
    // Nothing reached the service, and the proxy's challenge got no password.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(proxy.Heads()[0].find("Proxy-Authorization"), std::string::npos);
}

std::string Chunked(const std::string& body) {
    const std::string first = body.substr(0, 10), rest = body.substr(10);
    const auto hex = [](size_t n) { return QByteArray::number(qulonglong(n), 16).toStdString(); };
    return hex(first.size()) + ";x=1\r\n" + first + "\r\n" + hex(rest.size()) + "\r\n" + rest +
           "\r\n0\r\nX-Trailer: 1\r\n\r\n";
}

const std::string kJsonType = "Content-Type: application/json\r\n";
const std::string kJsonLength = "Content-Length: " + std::to_string(kProxyJson.size()) + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyRefusalTest,
    ::testing::Values(
        RefusalCase{.name = "ProxyAuthWithLength",
                    .reply = ProxyReply("407 Proxy Authentication Required",
                                        kProxyChallenge + kJsonType + kJsonLength, kProxyJson),
                    .status = 407,
                    .body = kProxyJson},
        RefusalCase{
            .name = "ProxyAuthChunked",
            .reply = ProxyReply("407 Proxy Authentication Required",
                                kProxyChallenge + kJsonType + "Transfer-Encoding: chunked\r\n",
                                Chunked(kProxyJson)),
            .status = 407,
            .body = kProxyJson},
        RefusalCase{
            .name = "ProxyAuthUntilClose",
            .reply = ProxyReply("407 Proxy Authentication Required",
                                kProxyChallenge + kJsonType + "Connection: close\r\n", kProxyJson),
            .status = 407,
            .body = kProxyJson},
        RefusalCase{.name = "BadGatewayAfterAnInterimReply",
                    .reply = "HTTP/1.1 100 Continue\r\n\r\n" +
                             ProxyReply("502 Bad Gateway", "Content-Length: 8\r\n", "no route"),
                    .status = 502,
                    .body = "no route"},
        RefusalCase{.name = "BodyOverTheLimit",
                    .reply = ProxyReply("407 Proxy Authentication Required",
                                        "Content-Length: 1048577\r\n", std::string(1048577, 'x'))},
        RefusalCase{.name = "NotHttp", .reply = "SSH-2.0-OpenSSH_9.2\r\n\r\n"},
        // The tunnel is part of connecting: an answer after the attempt's limit is too late.
        RefusalCase{
            .name = "AnswerAfterTheLimit",
            .reply = ProxyReply("407 Proxy Authentication Required", kJsonLength, kProxyJson),
            .delayMs = 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, AProxyChallengeComesToTheCallbackWithTheReply) {
    TestProxy proxy(ProxyReply("407 Proxy Authentication Required",
                               kProxyChallenge + kJsonType + kJsonLength, kProxyJson));
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 407);
    EXPECT_EQ(reply->HeaderValue(QStringLiteral("Proxy-Authenticate")),
              QStringLiteral("Basic realm=\"Gateway\""));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].target, TAuthTargetType::Proxy);
    EXPECT_EQ(calls[0].realm, QStringLiteral("Gateway"));
}

TEST_F(ProxyTest, ATunnelCarriesTheRequestsOnOneConnectionAndOneHandshake) {
    TestProxy proxy("", server.Port());
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    server.Script("POST", "/drop", {{200, R"({"status":"ok"})"}});
    EXPECT_EQ(client.Post(server.Url("/drop"), {QStringLiteral("a=1")})->StatusCode(), 200);
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(proxy.Connections(), 1);
    EXPECT_EQ(server.Handshakes(), 1);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
}

TEST_F(ProxyTest, TheTunnelStillVerifiesTheService) {
    HttpsServer other;  // its CA is not trusted
    TestProxy proxy("", other.Port());
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    EXPECT_THROW(client.Get(other.Url("/myip")), ENetHTTPClientException);
    EXPECT_EQ(proxy.Connections(), 1);
    EXPECT_TRUE(other.Requests().empty());
}

// Which variables name the proxy for an HTTPS URL, as libcurl reads them.
struct EnvironmentCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> variables;
    bool viaProxy;
};

class ProxyEnvironmentTest : public ProxyTest,
                             public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(ProxyEnvironmentTest, ChoosesTheProxyAsLibcurlDoes) {
    TestProxy proxy(ProxyReply("407 Proxy Authentication Required", kJsonLength, kProxyJson));
    for (const auto& [name, value] : GetParam().variables) Set(name, value, proxy.Port());
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), GetParam().viaProxy ? 407 : 200);
    EXPECT_EQ(reply->ContentAsString().toStdString(),
              GetParam().viaProxy ? kProxyJson : "10.0.0.7");
    EXPECT_EQ(proxy.Connections(), GetParam().viaProxy ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyEnvironmentTest,
    ::testing::Values(EnvironmentCase{.name = "LowerCase",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"}},
                                      .viaProxy = true},
                      EnvironmentCase{.name = "UpperCaseWithoutScheme",
                                      .variables = {{"HTTPS_PROXY", "127.0.0.1:%P"}},
                                      .viaProxy = true},
                      EnvironmentCase{.name = "AllProxy",
                                      .variables = {{"ALL_PROXY", "http://127.0.0.1:%P/"}},
                                      .viaProxy = true},
                      EnvironmentCase{.name = "HttpProxyIsNotForHttps",
                                      .variables = {{"http_proxy", "http://127.0.0.1:%P"}},
                                      .viaProxy = false},
                      EnvironmentCase{.name = "ExemptByAddress",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"NO_PROXY", "localhost, 127.0.0.1"}},
                                      .viaProxy = false},
                      EnvironmentCase{
                          .name = "ExemptByStar",
                          .variables = {{"https_proxy", "http://127.0.0.1:%P"}, {"no_proxy", "*"}},
                          .viaProxy = false},
                      EnvironmentCase{.name = "NotExempt",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"NO_PROXY", "example.com,.0.0.1"}},
                                      .viaProxy = true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- redirects -------------------------------------------------------------------------------

struct RedirectCase {
    const char* name;
    const char* method;         // of the request made
    std::vector<int> statuses;  // of the redirects, in order
    bool fails;
    const char* finalMethod;  // at the last hop, when it does not fail
    bool finalHasBody;
};

class RedirectTest : public HttpClientTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, FollowsTheChain) {
    const RedirectCase& c = GetParam();
    std::string method = c.method;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
        const std::string to = "/hop" + std::to_string(i + 1);
        // Relative and absolute locations both resolve against the current URL.
        const std::string location = i % 2 ? server.Url(to).toStdString() : to;
        server.Script(method, "/hop" + std::to_string(i),
                      {{c.statuses[i], "moved", {{"Location", location}}}});
        if (method == "POST" && c.statuses[i] != 307 && c.statuses[i] != 308) method = "GET";
    }
    server.Script(method, "/hop" + std::to_string(c.statuses.size()), {{200, "arrived"}});

    const QStringList form{QStringLiteral("mollyguard=1"), QStringLiteral("format=json")};
    auto run = [&] {
        return std::string(c.method) == "POST" ? client.Post(server.Url("/hop0"), form)
                                               : client.Get(server.Url("/hop0"));
    };
    if (c.fails) {
        EXPECT_THROW(run(), ENetHTTPClientException);
        EXPECT_EQ(server.Requests().size(), 6u);  // the sixth redirect is not followed
        return;
    }
    const auto reply = run();
    EXPECT_EQ(reply->StatusCode(), 200);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("arrived"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.statuses.size() + 1);
    const RecordedRequest& last = requests.back();
    EXPECT_EQ(last.method, c.finalMethod);
    EXPECT_EQ(last.body.empty(), !c.finalHasBody);
    if (c.finalHasBody) {
        EXPECT_EQ(last.body, zandrel::EncodeFormLines(form).toStdString());
        EXPECT_EQ(last.Header("Content-Type"), kFormType);
    }
    for (const RecordedRequest& r : requests) EXPECT_EQ(r.Header("User-Agent"), kUserAgent);
}

INSTANTIATE_TEST_SUITE_P(Table, RedirectTest,
                         ::testing::Values(RedirectCase{.name = "GetThroughFive",
                                                        .method = "GET",
                                                        .statuses = {301, 302, 303, 307, 308},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "GetSixFails",
                                                        .method = "GET",
                                                        .statuses = {302, 302, 302, 302, 302, 302},
                                                        .fails = true,
                                                        .finalMethod = "",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough301",
                                                        .method = "POST",
                                                        .statuses = {301},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough302",
                                                        .method = "POST",
                                                        .statuses = {302},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough303",
                                                        .method = "POST",
                                                        .statuses = {303},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough307",
                                                        .method = "POST",
                                                        .statuses = {307},
                                                        .fails = false,
                                                        .finalMethod = "POST",
                                                        .finalHasBody = true},
                                           RedirectCase{.name = "PostThrough308",
                                                        .method = "POST",
                                                        .statuses = {308},
                                                        .fails = false,
                                                        .finalMethod = "POST",
                                                        .finalHasBody = true},
                                           RedirectCase{.name = "PostThrough307Then303",
                                                        .method = "POST",
                                                        .statuses = {307, 303},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, ARedirectWithoutLocationIsTheReply) {
    server.Script("GET", "/myip", {{302, "nowhere to go"}});
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 302);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("nowhere to go"));
}

TEST_F(HttpClientTest, ARedirectToPlainHttpIsRefused) {
    const std::string target = "http://127.0.0.1:" + std::to_string(server.Port()) + "/myip";
    server.Script("GET", "/start", {{302, "", {{"Location", target}}}});
    EXPECT_THROW(client.Get(server.Url("/start")), ENetHTTPClientException);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, AChallengeAfterARedirectToTheSameOriginIsAnswered) {
    server.Script("GET", "/start", {{302, "", {{"Location", "/myip"}}}});
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/start"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, server.Url("/myip"));
}

// --- failures --------------------------------------------------------------------------------

TEST_F(HttpClientTest, AnAttemptThatTakesTooLongFails) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 5000}});
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 300;
    EXPECT_THROW(client.Get(server.Url("/myip")), ENetHTTPClientException);
}

TEST_F(HttpClientTest, TheWholeAttemptEndsAtTheLimitHoweverItsPhasesShareIt) {
    // Slow in every phase, each within the limit, together well over it: the TLS handshake
    // waits 1 s, the reply's head comes 0.6 s after the request and its body 0.6 s later.
    TlsServerContext tls;
    LoopbackServer slow([&](LoopbackConnection& c) {
        if (!c.Wait(1000) || !c.Handshake(tls.get()) || c.ReadHead().empty()) return;
        if (!c.Wait(600)) return;
        c.Write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n");
        if (!c.Wait(600)) return;
        c.Write("10.0.0.7");
    });
    TNetHTTPClient local;
    local.ConnectionTimeout = local.SendTimeout = local.ResponseTimeout = 1500;
    local.SetCaFile(tls.CaFile());
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(slow.Port());
    EXPECT_THROW(local.Get(url), ENetHTTPClientException);

    // With room for the sum, the same service answers: it was the limit that ended the first.
    local.ConnectionTimeout = local.SendTimeout = local.ResponseTimeout = 30000;
    EXPECT_EQ(local.Get(url)->ContentAsString(), QStringLiteral("10.0.0.7"));
}

TEST_F(HttpClientTest, ReplyBodiesUpToTheLimitArriveWholeAndLongerOnesFail) {
    const std::string limit(1024 * 1024, '7');
    server.Script("GET", "/limit", {{200, limit}});
    server.Script("GET", "/over", {{200, limit + "7"}});
    EXPECT_EQ(client.Get(server.Url("/limit"))->ContentAsBytes().size(), limit.size());
    EXPECT_THROW(client.Get(server.Url("/over")), ENetHTTPClientException);
    // A reply after the failed one is whole again.
    EXPECT_EQ(client.Get(server.Url("/limit"))->ContentAsBytes().size(), limit.size());
}

TEST_F(HttpClientTest, ALongBodyWithoutLengthFails) {
    // Chunked, so that no length announces it: 256 KiB on the first connection, 8 MiB on
    // every later one.
    TlsServerContext tls;
    std::atomic<int> connections{0};
    LoopbackServer streaming([&](LoopbackConnection& c) {
        const int chunks = ++connections > 1 ? 128 : 4;
        if (!c.Handshake(tls.get()) || c.ReadHead().empty()) return;
        c.Write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, '7') + "\r\n";
        for (int i = 0; i < chunks; ++i) {
            if (!c.Write(chunk)) return;
        }
        c.Write("0\r\n\r\n");
    });
    TNetHTTPClient local;
    local.SetCaFile(tls.CaFile());
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(streaming.Port());
    EXPECT_EQ(local.Get(url)->ContentAsBytes().size(), 4 * 0x10000);
    EXPECT_THROW(local.Get(url), ENetHTTPClientException);
}

TEST(HttpClientDefaults, EveryTimeOutIsSixtySeconds) {
    const TNetHTTPClient client;
    EXPECT_EQ(client.ConnectionTimeout, 60000);
    EXPECT_EQ(client.SendTimeout, 60000);
    EXPECT_EQ(client.ResponseTimeout, 60000);
}

TEST_F(HttpClientTest, NoConnectionFails) {
    EXPECT_THROW(client.Get(zandrel::test::UnreachableServiceUrl() + QStringLiteral("/myip")),
                 ENetHTTPClientException);
}

TEST_F(HttpClientTest, PlainHttpIsNeverSpoken) {
    EXPECT_THROW(client.Get(QStringLiteral("http://127.0.0.1:%1/myip").arg(server.Port())),
                 ENetHTTPClientException);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, AnUntrustedCertificateFails) {
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    TNetHTTPClient untrusting;  // the system's CAs only
    untrusting.UserAgent = QString::fromLatin1(kUserAgent);
    EXPECT_THROW(untrusting.Get(server.Url("/myip")), ENetHTTPClientException);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, ACertificateForAnotherHostFails) {
    HttpsServer elsewhere(HttpsServer::Options{{QStringLiteral("service.invalid")}});
    elsewhere.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.SetCaFile(elsewhere.CaFile());
    EXPECT_THROW(client.Get(elsewhere.Url("/myip")), ENetHTTPClientException);
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(HttpClientTest, AnUnreadableCaFileFailsEveryRequest) {
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.SetCaFile(QStringLiteral("/nonexistent/ca.pem"));
    EXPECT_THROW(client.Get(server.Url("/myip")), ENetHTTPClientException);
    EXPECT_TRUE(server.Requests().empty());
}

// --- reply decoding --------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    const char* contentType;  // nullptr: no header
    QByteArray body;
    std::optional<QString> text;  // nullopt: the charset cannot be converted
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ContentAsString) {
    const DecodeCase& c = GetParam();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (c.contentType)
        headers.append(qMakePair(QByteArray("content-type"), QByteArray(c.contentType)));
    const zandrel::http::HttpResponse reply(200, headers, c.body);
    if (c.text) {
        EXPECT_EQ(reply.ContentAsString(), *c.text);
    } else {
        EXPECT_THROW(reply.ContentAsString(), zandrel::EEncodingException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(DecodeCase{.name = "NoHeaderIsUtf8",
                                 .contentType = nullptr,
                                 .body = "h\xC3\xA9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "NoCharsetIsUtf8",
                                 .contentType = "text/plain",
                                 .body = "h\xC3\xA9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "Latin1",
                                 .contentType = "text/plain; charset=ISO-8859-1",
                                 .body = "h\xE9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "QuotedTrimmedAnyCase",
                                 .contentType = "text/plain;  CharSet = \"iso-8859-1\" ",
                                 .body = "\xE9",
                                 .text = QStringLiteral("é")},
                      DecodeCase{.name = "Windows1252",
                                 .contentType = "text/html; charset=windows-1252",
                                 .body = "\x80",
                                 .text = QStringLiteral("€")},
                      DecodeCase{.name = "Utf16",
                                 .contentType = "text/plain; charset=UTF-16LE",
                                 .body = QByteArray("a\0b\0", 4),
                                 .text = QStringLiteral("ab")},
                      DecodeCase{.name = "EmptyCharsetIsUtf8",
                                 .contentType = "text/plain; charset=\"\"",
                                 .body = "ok",
                                 .text = QStringLiteral("ok")},
                      DecodeCase{.name = "InvalidUtf8Replaced",
                                 .contentType = "text/plain; charset=utf-8",
                                 .body = "a\xFF"
                                         "b",
                                 .text = QStringLiteral("a\uFFFDb")},
                      DecodeCase{.name = "TruncatedUtf8Replaced",
                                 .contentType = "text/plain; charset=utf-8",
                                 .body = "a\xC3",
                                 .text = QStringLiteral("a\uFFFD")},
                      DecodeCase{.name = "AddressWithLineBreak",
                                 .contentType = "text/plain",
                                 .body = "10.0.0.7\n",
                                 .text = QStringLiteral("10.0.0.7\n")},
                      DecodeCase{.name = "EmptyBody",
                                 .contentType = "text/plain; charset=iso-8859-1",
                                 .body = "",
                                 .text = QStringLiteral("")},
                      DecodeCase{.name = "UnknownCharset",
                                 .contentType = "text/plain; charset=x-zandrel-unknown",
                                 .body = "x",
                                 .text = std::nullopt},
                      DecodeCase{.name = "IconvSuffixIsNoCharset",
                                 .contentType = "text/plain; charset=latin1//IGNORE",
                                 .body = "x",
                                 .text = std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the GUI while a request runs ------------------------------------------------------------

// What the caller's hook holds for an exchange: counts how often it was taken and whether it
// is held now (read by the server's threads too).
struct ExchangeWatch {
    std::function<std::shared_ptr<void>()> Hook() {
        return [this] {
            ++taken;
            held = true;
            struct Release {
                std::atomic<bool>& held;
                ~Release() { held = false; }
            };
            return std::shared_ptr<void>(std::make_shared<Release>(held));
        };
    }
    int taken = 0;
    std::atomic<bool> held{false};
};

TEST_F(HttpClientTest, TimersFireDuringARequestWhileASecondOneIsRefused) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 600}});
    ExchangeWatch watch;
    client.OnExchange = watch.Hook();

    bool timerRan = false;
    bool heldDuringTimer = false;
    bool secondRequestRefused = false;
    QTimer::singleShot(100, [&] {
        timerRan = true;
        heldDuringTimer = watch.held;
        try {
            client.Get(server.Url("/myip"));
        } catch (const ENetHTTPClientException& e) {
            secondRequestRefused =
                std::string(e.what()).find("Another request is still running") != std::string::npos;
        }
    });
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));

    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(heldDuringTimer);
    EXPECT_TRUE(secondRequestRefused);
    EXPECT_EQ(server.Requests().size(), 1u);
    // The refused request took no hook of its own; the exchange's own was released at its end.
    EXPECT_EQ(watch.taken, 1);
    EXPECT_FALSE(watch.held);

    // Once the request is over, the next one runs.
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(watch.taken, 2);
}

// The hook is taken once per Get or Post, before its first attempt, and held until after its
// last: every request the server sees, redirects and challenges included, arrives while it is
// held, and it is released however the exchange ends.
struct HookCase {
    const char* name;
    std::function<void(HttpsServer&)> script;
    const char* method;
    const char* path;
    size_t requests;  // as the server sees them
    bool replied;     // false: the call throws
};

class ExchangeHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(ExchangeHookTest, HeldFromBeforeTheFirstAttemptToAfterTheLast) {
    const HookCase& c = GetParam();
    ExchangeWatch watch;
    std::atomic<int> requestsWhileHeld{0};
    std::atomic<int> requestsWhileFree{0};
    HttpsServer service(HttpsServer::Options{
        .observer = [&](const RecordedRequest&, const zandrel::httpsserver::RequestContext&, int) {
            ++(watch.held ? requestsWhileHeld : requestsWhileFree);
        }});
    c.script(service);
    TNetHTTPClient client;  // closes its connections before the server stops
    client.SetCaFile(service.CaFile());
    client.SetAuthOrigin(service.Url());
    client.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
        return zandrel::ServerCredentials{QStringLiteral("jdoe"), QStringLiteral("secret")};
    });
    client.OnExchange = watch.Hook();

    bool replied = false;
    try {
        replied = std::string(c.method) == "GET"
                      ? client.Get(service.Url(c.path)) != nullptr
                      : client.Post(service.Url(c.path), {QStringLiteral("a=1")}) != nullptr;
    } catch (const ENetHTTPClientException&) {
    }

    EXPECT_EQ(replied, c.replied);
    EXPECT_EQ(service.Requests().size(), c.requests);
    EXPECT_EQ(requestsWhileHeld, static_cast<int>(c.requests));
    EXPECT_EQ(requestsWhileFree, 0);
    EXPECT_EQ(watch.taken, 1);
    EXPECT_FALSE(watch.held);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeHookTest,
    ::testing::Values(
        HookCase{.name = "OneRequest",
                 .script =
                     [](HttpsServer& s) {
                         s.Script("GET", "/myip", {{200, "10.0.0.7"}});
                     },
                 .method = "GET",
                 .path = "/myip",
                 .requests = 1,
                 .replied = true},
        HookCase{.name = "RedirectThenChallenge",
                 .script =
                     [](HttpsServer& s) {
                         s.Script("POST", "/start", {{307, "", {{"Location", "/vpn-sessions"}}}});
                         s.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "jdoe", "secret");
                         s.Script("POST", "/vpn-sessions", {{200, ""}});
                     },
                 .method = "POST",
                 .path = "/start",
                 .requests = 3,
                 .replied = true},
        HookCase{
            .name = "RedirectToPlainHttpThrows",
            .script =
                [](HttpsServer& s) {
                    s.Script("GET", "/start", {{302, "", {{"Location", "http://127.0.0.1:1/"}}}});
                },
            .method = "GET",
            .path = "/start",
            .requests = 1,
            .replied = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
