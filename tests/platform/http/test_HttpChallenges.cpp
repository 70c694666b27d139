// Who answers a challenge and when: the rules for the credentials callback's answers (Basic and
// Digest alike), credentials held from an earlier answer, a failing callback, a proxy's
// challenge, and a challenge from an origin the password is not for.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/HttpClientFixture.h"

using zandrel::TAuthPersistenceType;
using zandrel::TAuthTargetType;
using zandrel::TNetHTTPClient;
using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::Answer;
using zandrel::test::Call;
using zandrel::test::HttpClientTest;
using zandrel::test::None;
using zandrel::test::Sent;
using zandrel::test::WireCredentials;

namespace {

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
                         [](const auto& p) { return std::string(p.param.name); });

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

// Held credentials over several requests (a drop after a mistyped password, then more): a
// pair the service refused is held no longer, so it is sent once and never again once the
// right one has worked; a working pair stays held and is not replaced.
struct Round {
    std::vector<Answer> answers;  // the callback's, this request
    int status;
    std::vector<WireCredentials> wire;  // what each attempt of this request carried
    size_t callbacks;
};

struct HeldCase {
    const char* name;
    AuthScheme scheme;
    std::vector<Round> rounds;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldCredentialsTest : public HttpClientTest,
                            public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldCredentialsTest, ARefusedPairIsHeldNoLonger) {
    const HeldCase& c = GetParam();
    server.RequireAuth("/vpn-sessions", c.scheme, "Zandrel VPN", "jdoe", "secret");
    server.Script("POST", "/vpn-sessions", {{200, "{}"}});
    for (size_t i = 0; i < c.rounds.size(); ++i) {
        const Round& round = c.rounds[i];
        SCOPED_TRACE("request " + std::to_string(i + 1));
        answers = round.answers;
        calls.clear();
        server.ClearRequests();
        EXPECT_EQ(
            client.Post(server.Url("/vpn-sessions"), {QStringLiteral("redirect=0")})->StatusCode(),
            round.status);
        auto expected = round.wire;
        if (c.scheme == AuthScheme::Digest) {
            for (auto& w : expected) {
                if (w) w->second = "?";
            }
        }
        EXPECT_EQ(WireAuth(), expected);
        EXPECT_EQ(calls.size(), round.callbacks);
    }
}

std::vector<HeldCase> HeldCases() {
    std::vector<HeldCase> cases;
    for (AuthScheme scheme : {AuthScheme::Basic, AuthScheme::Digest}) {
        const bool basic = scheme == AuthScheme::Basic;
        // A drop with a mistyped password, the next with the right one, then more: the wrong
        // one went out once.
        cases.push_back({.name = basic ? "MistypedThenRight" : "MistypedThenRightDigest",
                         .scheme = scheme,
                         .rounds = {{.answers = {{"jdoe", "wrong"}},
                                     .status = 401,
                                     .wire = {None(), Sent("jdoe", "wrong")},
                                     .callbacks = 2},
                                    {.answers = {{"jdoe", "secret"}},
                                     .status = 200,
                                     .wire = {None(), Sent("jdoe", "secret")},
                                     .callbacks = 1},
                                    {.answers = {},
                                     .status = 200,
                                     .wire = {None(), Sent("jdoe", "secret")},
                                     .callbacks = 0}}});
        // Corrected within the same request: the corrected pair is the one held.
        cases.push_back(
            {.name = basic ? "CorrectedAtOnce" : "CorrectedAtOnceDigest",
             .scheme = scheme,
             .rounds = {{.answers = {{"jdoe", "wrong"}, {"jdoe", "secret"}},
                         .status = 200,
                         .wire = {None(), Sent("jdoe", "wrong"), Sent("jdoe", "secret")},
                         .callbacks = 2},
                        {.answers = {},
                         .status = 200,
                         .wire = {None(), Sent("jdoe", "secret")},
                         .callbacks = 0}}});
    }
    // Another user refused first: that user is dropped, not kept beside the right one.
    cases.push_back({.name = "AnotherUserRefused",
                     .scheme = AuthScheme::Basic,
                     .rounds = {{.answers = {{"asmith", "secret"}},
                                 .status = 401,
                                 .wire = {None(), Sent("asmith", "secret")},
                                 .callbacks = 2},
                                {.answers = {{"jdoe", "secret"}},
                                 .status = 200,
                                 .wire = {None(), Sent("jdoe", "secret")},
                                 .callbacks = 1}}});
    // A pair that works stays held: a later answer of the callback is never asked for.
    cases.push_back({.name = "AWorkingPairStays",
                     .scheme = AuthScheme::Basic,
                     .rounds = {{.answers = {{"jdoe", "secret"}},
                                 .status = 200,
                                 .wire = {None(), Sent("jdoe", "secret")},
                                 .callbacks = 1},
                                {.answers = {{"jdoe", "other"}},
                                 .status = 200,
                                 .wire = {None(), Sent("jdoe", "secret")},
                                 .callbacks = 0}}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, HeldCredentialsTest, ::testing::ValuesIn(HeldCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The password of `candidates` that a Digest Authorization header for GET answers with, or ""
// (its values here hold no escaped quote).
std::string DigestPassword(const std::string& header, const std::string& user,
                           const std::string& realm, const std::vector<std::string>& candidates) {
    const auto p = [&](const std::string& name) -> std::string {
        const std::string key = " " + name + "=";
        size_t at = header.find(key);
        if (at == std::string::npos) return {};
        at += key.size();
        if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
        return header.substr(at, header.find(',', at) - at);
    };
    const auto md5 = [](const std::string& text) {
        return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    };
    for (const std::string& password : candidates) {
        const std::string ha1 = md5(user + ":" + realm + ":" + password);
        const std::string ha2 = md5("GET:" + p("uri"));
        if (p("response") ==
            md5(ha1 + ":" + p("nonce") + ":" + p("nc") + ":" + p("cnonce") + ":auth:" + ha2)) {
            return password;
        }
    }
    return {};
}

// A Digest challenge marked stale, answering a held pair, says the nonce was old, not the
// password wrong: the pair stays held, before a later password the callback gives the same
// user, which does not replace it.
TEST_F(HttpClientTest, AStaleNonceIsNoRefusal) {
    const std::string challenge = R"(Digest realm="Zandrel VPN", nonce="n1", qop="auth")";
    std::mutex mutex;
    std::vector<std::string> passwords;  // of each request with credentials, as it came
    HttpsServer service(HttpsServer::Options{
        .handler = [&](const RecordedRequest& r, const zandrel::httpsserver::RequestContext&)
            -> std::optional<ScriptedReply> {
            const std::string header = r.Header("Authorization");
            if (header.empty())
                return ScriptedReply(401, "who?", {{"WWW-Authenticate", challenge}});
            std::lock_guard lock(mutex);
            passwords.push_back(DigestPassword(header, "jdoe", "Zandrel VPN", {"secret", "other"}));
            if (passwords.size() == 2) {
                return ScriptedReply(
                    401, "stale",
                    {{"WWW-Authenticate",
                      R"(Digest realm="Zandrel VPN", nonce="n2", qop="auth", stale=true)"}});
            }
            return ScriptedReply(200, "10.0.0.7");
        }});
    TNetHTTPClient local;  // declared after the server it talks to, so it closes first
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    local.OnAuthEvent = client.OnAuthEvent;

    for (const char* typed : {"secret", "other", "other"}) {
        answers = {{"jdoe", typed}};
        EXPECT_EQ(local.Get(service.Url("/myip"))->StatusCode(), 200);
    }
    std::lock_guard lock(mutex);
    // The second request's held pair met the stale nonce, and the callback's pair answered.
    EXPECT_EQ(passwords, (std::vector<std::string>{"secret", "secret", "other", "secret"}));
    EXPECT_EQ(calls.size(), 2u);
}

// The service relays a proxy's challenge (407) to the attempt that carried the server's pair:
// the server did not refuse that pair, so it stays held for the next request.
TEST_F(HttpClientTest, AProxysChallengeIsNoRefusalOfTheServersPair) {
    std::mutex mutex;
    int authorized = 0;
    HttpsServer service(HttpsServer::Options{
        .handler = [&](const RecordedRequest& r, const zandrel::httpsserver::RequestContext&)
            -> std::optional<ScriptedReply> {
            if (r.Header("Authorization").empty()) {
                return ScriptedReply(401, "who?",
                                     {{"WWW-Authenticate", R"(Basic realm="Zandrel VPN")"}});
            }
            std::lock_guard lock(mutex);
            if (++authorized == 1) {
                return ScriptedReply(407, "gateway",
                                     {{"Proxy-Authenticate", R"(Basic realm="Gateway")"}});
            }
            return ScriptedReply(200, "10.0.0.7");
        }});
    TNetHTTPClient local;  // declared after the server it talks to, so it closes first
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    int supplied = 0;
    // As the window answers: the server's pair, nothing for a proxy.
    local.OnAuthEvent = zandrel::ServerCredentialsHandler([&supplied] {
        ++supplied;
        return zandrel::ServerCredentials{QStringLiteral("jdoe"), QStringLiteral("secret")};
    });

    EXPECT_EQ(local.Get(service.Url("/myip"))->StatusCode(), 407);
    service.ClearRequests();
    EXPECT_EQ(local.Get(service.Url("/myip"))->StatusCode(), 200);
    EXPECT_EQ(supplied, 1);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Authorization"),
              "Basic " + QByteArray("jdoe:secret").toBase64().toStdString());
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

}  // namespace
