// Who answers a challenge and when: the rules for the credentials callback's answers (Basic and
// Digest alike), credentials held from an earlier answer, a failing callback, a proxy's
// challenge, and a challenge from an origin the password is not for.
#include <gtest/gtest.h>

#include <QString>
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
