// The HTTPS client through a proxy on 127.0.0.1: a proxy's refusal is its reply (never the
// service's, so never followed nor answered), a hostile proxy cannot hold an attempt past its
// deadline, a tunnel carries the requests and still verifies the service, and the proxy
// variables are read as libcurl reads them.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpProxyTunnel.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/NoReply.h"
#include "tests/support/ProxyFixture.h"

using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::http::Phase;
using zandrel::httpsserver::HttpsServer;
using zandrel::test::kUserAgent;
using zandrel::test::LoopbackProxy;
using zandrel::test::NoReplyOf;
using zandrel::test::ProxyTest;
using zandrel::test::SavedProxyVariables;

namespace {

std::string ProxyReply(const std::string& status, const std::string& headers,
                       const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

const std::string kProxyJson = R"({"status-text":"Proxy login needed"})";
const std::string kProxyChallenge = "Proxy-Authenticate: Basic realm=\"Gateway\"\r\n";

using Cause = ENetHTTPClientException::Cause;

struct RefusalCase {
    const char* name;
    std::string reply;  // as the proxy sends it
    int status = 0;     // 0: the request fails, for `cause`
    std::string body = {};
    int delayMs = 0;  // before the proxy answers
    Cause cause = Cause::ProxyMalformed;
};

class ProxyRefusalTest : public ProxyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ProxyRefusalTest, IsTheReplyWithItsBody) {
    const RefusalCase& c = GetParam();
    LoopbackProxy proxy(LoopbackProxy::Refuse{.reply = c.reply, .delayMs = c.delayMs});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 1500;
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});

    if (c.status == 0) {
        const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), c.cause);
        if (c.cause == Cause::TimedOut) {
            EXPECT_EQ(failure->phase(), Phase::Connecting);
        }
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
            .delayMs = 3000,
            .cause = Cause::TimedOut}),
    [](const auto& info) { return std::string(info.param.name); });

// The proxy's answer, whatever it says, is the proxy's: its challenge asks the callback for
// nothing, its redirect is not followed, and nothing else is sent anywhere.
struct ForeignCase {
    const char* name;
    const char* method;
    std::string reply;  // the proxy's refusal
    int status;
    std::string body;
};

class ProxyAnswerTest : public ProxyTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ProxyAnswerTest, IsHandedOnNeitherFollowedNorAnswered) {
    const ForeignCase& c = GetParam();
    // Another origin the client would trust, serving its own answer.
    HttpsServer elsewhere;
    elsewhere.Script("GET", "/myip", {{200, "6.6.6.6"}});
    elsewhere.Script("POST", "/vpn-sessions", {{200, R"({"status-text":"dropped elsewhere"})"}});
    QTemporaryFile bothCas;
    ASSERT_TRUE(bothCas.open());
    for (const QString& file : {server.CaFile(), elsewhere.CaFile()}) {
        QFile ca(file);
        ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
        bothCas.write(ca.readAll());
    }
    bothCas.close();
    client.SetCaFile(bothCas.fileName());
    answers = {{.user = "jdoe", .password = "secret"}};
    std::string reply = c.reply;
    for (auto at = reply.find("%E"); at != std::string::npos; at = reply.find("%E")) {
        reply.replace(at, 2, elsewhere.Url().toStdString());
    }
    LoopbackProxy proxy(LoopbackProxy::Refuse{.reply = reply});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());

    const auto answer = std::string(c.method) == "GET"
                            ? client.Get(server.Url("/myip"))
                            : client.Post(server.Url("/vpn-sessions"), {QStringLiteral("a=1")});
    EXPECT_EQ(answer->StatusCode(), c.status);
    EXPECT_EQ(answer->ContentAsString().toStdString(), c.body);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(proxy.Heads().size(), 1u);
    EXPECT_EQ(proxy.Heads()[0].find("Authorization"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(elsewhere.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyAnswerTest,
    ::testing::Values(
        ForeignCase{.name = "ProxyChallenge",
                    .method = "GET",
                    .reply = ProxyReply("407 Proxy Authentication Required",
                                        kProxyChallenge + kJsonType + kJsonLength, kProxyJson),
                    .status = 407,
                    .body = kProxyJson},
        ForeignCase{.name = "ChallengeAsIfFromTheService",
                    .method = "POST",
                    .reply = ProxyReply("401 Unauthorized",
                                        "WWW-Authenticate: Basic realm=\"Zandrel VPN\"\r\n"
                                        "Content-Length: 4\r\n",
                                        "nope"),
                    .status = 401,
                    .body = "nope"},
        ForeignCase{
            .name = "RedirectElsewhere",
            .method = "GET",
            .reply = ProxyReply("302 Found", "Location: %E/myip\r\nContent-Length: 5\r\n", "moved"),
            .status = 302,
            .body = "moved"},
        ForeignCase{.name = "RedirectKeepingTheForm",
                    .method = "POST",
                    .reply = ProxyReply("307 Temporary Redirect",
                                        "Location: %E/vpn-sessions\r\nContent-Length: 0\r\n", ""),
                    .status = 307,
                    .body = ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, TheProxysChallengeKeepsItsHeaders) {
    LoopbackProxy proxy(LoopbackProxy::Refuse{
        .reply = ProxyReply("407 Proxy Authentication Required",
                            kProxyChallenge + kJsonType + kJsonLength, kProxyJson)});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 407);
    EXPECT_EQ(reply->HeaderValue(QStringLiteral("Proxy-Authenticate")),
              QStringLiteral("Basic realm=\"Gateway\""));
    EXPECT_TRUE(calls.empty());
}

// A proxy that floods or drips: the attempt ends by its bounds or at its deadline, whatever
// the proxy does, and the application's timers keep running meanwhile.
struct HostileCase {
    const char* name;
    LoopbackProxy::Handler handler;
    Cause cause;         // ProxyMalformed, or TimedOut while connecting
    const char* logged;  // a part of the log line that says why
};

// Writes `piece` every `everyMs` until the client hangs up, the server stops, or 20 s.
LoopbackProxy::Handler Repeat(std::string head, std::string piece, int everyMs) {
    return [head, piece, everyMs](zandrel::test::LoopbackConnection& c) {
        if (!c.Write(head)) return;
        for (int i = 0; i < 400000; ++i) {
            if (!c.Write(piece)) return;
            if (everyMs > 0 && !c.Wait(everyMs)) return;
            if (everyMs > 0 && i * everyMs > 20000) return;
        }
    };
}

const std::string k407Head = "HTTP/1.1 407 Proxy Authentication Required\r\n";

class HostileProxyTest : public ProxyTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileProxyTest, EndsTheAttemptInTime) {
    const HostileCase& c = GetParam();
    LoopbackProxy proxy(c.handler);
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 400;

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    zandrel::test::LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    // The proxy would go on for 20 s; the attempt must not.
    EXPECT_LT(elapsed.elapsed(), 10000);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), c.cause);
    if (c.cause == Cause::TimedOut) {
        EXPECT_EQ(failure->phase(), Phase::Connecting);
        EXPECT_GT(ticks, 2);
    }
    EXPECT_TRUE(log.text().contains(QString::fromLatin1(c.logged))) << log.text().toStdString();
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileProxyTest,
    ::testing::Values(
        HostileCase{.name = "FloodOfInterimReplies",
                    .handler = Repeat("", "HTTP/1.1 100 Continue\r\n\r\n", 0),
                    .cause = Cause::ProxyMalformed,
                    .logged = "interim replies"},
        HostileCase{.name = "InterimRepliesDripped",
                    .handler = Repeat("", "HTTP/1.1 100 Continue\r\n\r\n", 150),
                    .cause = Cause::TimedOut,
                    .logged = "timed out while connecting"},
        HostileCase{.name = "RefusalDrippedAByteAtATime",
                    .handler = Repeat(k407Head + "Content-Length: 100000\r\n\r\n", "x", 5),
                    .cause = Cause::TimedOut,
                    .logged = "timed out while connecting"},
        HostileCase{.name = "HeaderLinesFlooded",
                    .handler = Repeat(k407Head, "X-Padding: 1\r\n", 0),
                    .cause = Cause::ProxyMalformed,
                    .logged = "header lines"},
        HostileCase{.name = "LongHeaderLinesOverTheTotal",
                    .handler = Repeat(k407Head, "X-Padding: " + std::string(8000, 'p') + "\r\n", 0),
                    .cause = Cause::ProxyMalformed,
                    .logged = "header lines over 256 KiB in all"},
        HostileCase{.name = "EndlessTrailerLines",
                    .handler = Repeat(k407Head + "Transfer-Encoding: chunked\r\n\r\n0\r\n",
                                      "X-Trailer: 1\r\n", 0),
                    .cause = Cause::ProxyMalformed,
                    .logged = "header lines"},
        HostileCase{.name = "TrailerLinesDripped",
                    .handler = Repeat(k407Head + "Transfer-Encoding: chunked\r\n\r\n0\r\n",
                                      "X-Trailer: 1\r\n", 20),
                    .cause = Cause::TimedOut,
                    .logged = "timed out while connecting"},
        HostileCase{.name = "EndlessBody",
                    .handler = Repeat(k407Head + "\r\n", std::string(4096, 'x'), 0),
                    .cause = Cause::ProxyMalformed,
                    .logged = "over the limit"},
        HostileCase{.name = "SilentAfterConnect",
                    .handler = Repeat("", "", 100),
                    .cause = Cause::TimedOut,
                    .logged = "timed out while connecting"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, WhatTheProxyWroteIsEscapedInTheLog) {
    LoopbackProxy proxy(LoopbackProxy::Refuse{
        .reply = "HTTP/1.1 403 Denied\x1b]0;owned\x07\x1b[2J\r\nContent-Length: 0\r\n\r\n"});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    zandrel::test::LogCapture log;
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 403);
    const QString text = log.text();
    EXPECT_TRUE(
        text.contains(QStringLiteral("refused by the proxy (Denied\\x1b]0;owned\\x07"
                                     "\\x1b[2J)")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_FALSE(text.contains(QChar(0x07)));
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

// The number of descriptors this process holds open.
int OpenDescriptors() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/dev/fd"),
                                          std::filesystem::directory_iterator()));
}

// The socket to the proxy is ours from its making to its end, whether the proxy refuses, cannot
// be reached, breaks off or opens the tunnel: once the proxy and the client are gone, no
// descriptor is left.
TEST_F(ProxyTest, NoDescriptorOutlivesTheTunnel) {
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    const int before = OpenDescriptors();
    {
        TNetHTTPClient client;
        client.SetCaFile(server.CaFile());
        LoopbackProxy refusing(LoopbackProxy::Refuse{
            .reply = ProxyReply("403 Forbidden", "Content-Length: 2\r\n", "no")});
        Set("https_proxy", "http://127.0.0.1:%P", refusing.Port());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 403);
        Set("https_proxy", "http://127.0.0.1:1", 0);  // nothing listens there
        EXPECT_THROW(client.Get(server.Url("/myip")), ENetHTTPClientException);
        LoopbackProxy breaking(LoopbackProxy::Refuse{.reply = "HTTP/1.1 403"});
        Set("https_proxy", "http://127.0.0.1:%P", breaking.Port());
        EXPECT_THROW(client.Get(server.Url("/myip")), ENetHTTPClientException);
        LoopbackProxy tunnel(LoopbackProxy::Tunnel{.port = server.Port()});
        Set("https_proxy", "http://127.0.0.1:%P", tunnel.Port());
        EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
        EXPECT_GE(tunnel.Connections(), 1);
    }
    // The service closes its end of the tunnelled connection in its own time; what leaks
    // never closes.
    QElapsedTimer waited;
    waited.start();
    while (OpenDescriptors() != before && waited.elapsed() < 3000) QThread::msleep(20);
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(ProxyTest, TheTunnelStillVerifiesTheService) {
    HttpsServer other;  // its CA is not trusted
    LoopbackProxy proxy(LoopbackProxy::Tunnel{.port = other.Port()});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    const auto failure = NoReplyOf([&] { client.Get(other.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::Tls);
    EXPECT_EQ(proxy.Connections(), 1);
    EXPECT_TRUE(other.Requests().empty());
}

// A proxy URL libcurl cannot use, with a password in it: libcurl's error text quotes the
// whole URL, and the log holds it without the password.
class UnusableProxyTest : public ProxyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnusableProxyTest, LeavesNoPasswordInTheLog) {
    Set("https_proxy", GetParam(), 0);
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    zandrel::test::LogCapture log;
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QStringLiteral("failed"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("S3cr"))) << text.toStdString();
    EXPECT_FALSE(QString::fromUtf8(failure->what()).contains(QStringLiteral("S3cr")))
        << failure->what();
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableProxyTest,
                         ::testing::Values("ftp://bob:S3cr3t@127.0.0.1:21",
                                           "http://bob:S3cr 3t@127.0.0.1:3128",
                                           "http://bob:S3cr3t@127.0.0.1:480800",
                                           "bob:S3cr 3t@127.0.0.1:480800"));

// A proxy named with credentials in its URL gets them, percent-decoded, as Basic in the
// tunnel request, and nobody else does: the service never sees them, through the tunnel or
// after a refusal, and the proxy's refusal reaches the caller whole.
TEST_F(ProxyTest, CredentialsInTheProxysUrlGoToThatProxyAlone) {
    const std::string expected = "\r\nProxy-Authorization: Basic " +
                                 QByteArray("proxy user:p@ss:word").toBase64().toStdString() +
                                 "\r\n";
    const char* proxyUrl = "http://proxy%20user:p%40ss%3Aword@127.0.0.1:%P";

    LoopbackProxy refusing(LoopbackProxy::Refuse{
        .reply = ProxyReply("407 Proxy Authentication Required",
                            kProxyChallenge + kJsonType + kJsonLength, kProxyJson)});
    Set("https_proxy", proxyUrl, refusing.Port());
    const auto refusal = client.Get(server.Url("/myip"));
    EXPECT_EQ(refusal->StatusCode(), 407);
    EXPECT_EQ(refusal->ContentAsString().toStdString(), kProxyJson);
    ASSERT_EQ(refusing.Heads().size(), 1u);
    EXPECT_NE(refusing.Heads()[0].find(expected), std::string::npos) << refusing.Heads()[0];
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(calls.empty());

    LoopbackProxy tunnel(LoopbackProxy::Tunnel{.port = server.Port()});
    Set("https_proxy", proxyUrl, tunnel.Port());
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    ASSERT_EQ(tunnel.Heads().size(), 1u);
    EXPECT_NE(tunnel.Heads()[0].find(expected), std::string::npos) << tunnel.Heads()[0];
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_FALSE(server.Requests()[0].HasHeader("Proxy-Authorization"));
    EXPECT_FALSE(server.Requests()[0].HasHeader("Authorization"));
}

// What the proxy's URL gives the tunnel request, asked of the proxy choice directly.
struct ProxyCredentialsCase {
    const char* name;
    const char* proxy;
    const char* sent = nullptr;  // the Basic pair "user:password" sent; none when null
    bool viaTunnel = true;       // false: left to libcurl
};

void PrintTo(const ProxyCredentialsCase& c, std::ostream* os) { *os << c.name; }

class ProxyCredentialsTest : public ::testing::TestWithParam<ProxyCredentialsCase> {};

TEST_P(ProxyCredentialsTest, AreSentAsBasicOfTheDecodedUrl) {
    SavedProxyVariables saved;
    qputenv("https_proxy", GetParam().proxy);
    const ProxyCredentialsCase& c = GetParam();
    const auto proxy =
        zandrel::http::EnvironmentProxyFor(QUrl(QStringLiteral("https://vpn.example.org/myip")));
    ASSERT_EQ(proxy.has_value(), c.viaTunnel);
    if (proxy) {
        EXPECT_EQ(proxy->host, QStringLiteral("proxy.invalid"));
        EXPECT_EQ(proxy->port, 3128);
        EXPECT_EQ(proxy->authorization,
                  c.sent ? "Basic " + QByteArray(c.sent).toBase64() : QByteArray());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyCredentialsTest,
    ::testing::Values(ProxyCredentialsCase{.name = "None", .proxy = "http://proxy.invalid:3128"},
                      ProxyCredentialsCase{.name = "UserAndPassword",
                                           .proxy = "http://jdoe:secret@proxy.invalid:3128",
                                           .sent = "jdoe:secret"},
                      ProxyCredentialsCase{.name = "WithoutScheme",
                                           .proxy = "jdoe:secret@proxy.invalid:3128",
                                           .sent = "jdoe:secret"},
                      ProxyCredentialsCase{.name = "UserAloneHasAnEmptyPassword",
                                           .proxy = "http://jdoe@proxy.invalid:3128",
                                           .sent = "jdoe:"},
                      ProxyCredentialsCase{
                          .name = "PercentDecoded",
                          .proxy = "http://j%40doe:s%3Ac%25r%20t@proxy.invalid:3128",
                          .sent = "j@doe:s:c%r t"},
                      ProxyCredentialsCase{.name = "BytesBeyondAsciiLeftToLibcurl",
                                           .proxy = "http://j\xC3\xB6rg:secret@proxy.invalid:3128",
                                           .viaTunnel = false}),
    [](const auto& info) { return std::string(info.param.name); });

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
                                      .viaProxy = true},
                      // Through our own tunnel too, so the refusal's body arrives.
                      EnvironmentCase{.name = "CredentialsInTheUrl",
                                      .variables = {{"https_proxy", "http://u:p@127.0.0.1:%P"}},
                                      .viaProxy = true}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether a host goes through the proxy or direct when NO_PROXY names a domain: the domain and
// every host under it go direct, as libcurl sends them, and nothing that merely ends with the
// same letters. No request is made: the choice itself is asked.
struct ExemptionCase {
    const char* name;
    const char* host;
    const char* noProxy;
    bool viaProxy;
};

void PrintTo(const ExemptionCase& c, std::ostream* os) { *os << c.name; }

class ProxyExemptionTest : public ::testing::TestWithParam<ExemptionCase> {
protected:
    SavedProxyVariables saved;
};

TEST_P(ProxyExemptionTest, NamesTheDomainAndItsHostsOnly) {
    const ExemptionCase& c = GetParam();
    qputenv("https_proxy", "http://proxy.invalid:3128");
    qputenv("NO_PROXY", c.noProxy);
    const auto proxy = zandrel::http::EnvironmentProxyFor(
        QUrl(QStringLiteral("https://%1/myip").arg(QString::fromLatin1(c.host))));
    ASSERT_EQ(proxy.has_value(), c.viaProxy);
    if (proxy) {
        EXPECT_EQ(proxy->host, QStringLiteral("proxy.invalid"));
        EXPECT_EQ(proxy->port, 3128);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyExemptionTest,
    ::testing::Values(ExemptionCase{.name = "ASubdomain",
                                    .host = "www.example.com",
                                    .noProxy = "example.com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "ADeeperSubdomain",
                                    .host = "vpn.eu.example.com",
                                    .noProxy = "localhost, example.com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "TheDomainItself",
                                    .host = "example.com",
                                    .noProxy = "example.com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "ALeadingDot",
                                    .host = "www.example.com",
                                    .noProxy = ".example.com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "ALeadingDotAndTheDomainItself",
                                    .host = "example.com",
                                    .noProxy = ".example.com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "ATrailingDot",
                                    .host = "www.example.com",
                                    .noProxy = "example.com.",
                                    .viaProxy = false},
                      ExemptionCase{.name = "AnotherCase",
                                    .host = "www.example.com",
                                    .noProxy = "EXAMPLE.Com",
                                    .viaProxy = false},
                      ExemptionCase{.name = "ANameThatOnlyEndsWithTheSameLetters",
                                    .host = "notexample.com",
                                    .noProxy = "example.com",
                                    .viaProxy = true},
                      ExemptionCase{.name = "ADomainUnderAnother",
                                    .host = "example.com.evil.test",
                                    .noProxy = "example.com",
                                    .viaProxy = true},
                      ExemptionCase{.name = "AnAddressThatOnlyEndsWithAnEntry",
                                    .host = "10.20.0.7",
                                    .noProxy = "0.7",
                                    .viaProxy = true},
                      ExemptionCase{.name = "AnAddressThatOnlyEndsWithADottedEntry",
                                    .host = "192.168.10.20",
                                    .noProxy = ".10.20",
                                    .viaProxy = true},
                      ExemptionCase{.name = "AnAddressNamedWhole",
                                    .host = "10.20.0.7",
                                    .noProxy = "10.20.0.7",
                                    .viaProxy = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
