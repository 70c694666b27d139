// The HTTPS client through a proxy on 127.0.0.1: a proxy's refusal is its reply (never the
// service's), a proxy's challenge reaches the callback, a tunnel carries the requests and
// still verifies the service, and the proxy variables are read as libcurl reads them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProxyFixture.h"

using zandrel::ENetHTTPClientException;
using zandrel::TAuthTargetType;
using zandrel::httpsserver::HttpsServer;
using zandrel::test::kUserAgent;
using zandrel::test::LoopbackProxy;
using zandrel::test::ProxyTest;

namespace {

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
    LoopbackProxy proxy(LoopbackProxy::Refuse{.reply = c.reply, .delayMs = c.delayMs});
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
    LoopbackProxy proxy(LoopbackProxy::Refuse{
        .reply = ProxyReply("407 Proxy Authentication Required",
                            kProxyChallenge + kJsonType + kJsonLength, kProxyJson)});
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
    LoopbackProxy proxy(LoopbackProxy::Tunnel{.port = server.Port()});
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
    LoopbackProxy proxy(LoopbackProxy::Tunnel{.port = other.Port()});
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
    LoopbackProxy proxy(LoopbackProxy::Refuse{
        .reply = ProxyReply("407 Proxy Authentication Required", kJsonLength, kProxyJson)});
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

}  // namespace
