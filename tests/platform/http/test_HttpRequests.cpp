// The HTTPS client against a real server on 127.0.0.1: what goes on the wire for a GET and a
// POST, replies of every status, cookies, the reuse of connections, and the client's defaults.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "platform/text/FormEncoding.h"
#include "tests/support/HttpClientFixture.h"

using zandrel::TNetHTTPClient;
using zandrel::httpsserver::AuthScheme;
using zandrel::test::HttpClientTest;
using zandrel::test::kFormType;
using zandrel::test::kUserAgent;

namespace {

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

TEST(HttpClientDefaults, EveryTimeOutIsSixtySeconds) {
    const TNetHTTPClient client;
    EXPECT_EQ(client.ConnectionTimeout, 60000);
    EXPECT_EQ(client.SendTimeout, 60000);
    EXPECT_EQ(client.ResponseTimeout, 60000);
}

}  // namespace
