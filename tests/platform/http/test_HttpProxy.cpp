// The HTTPS client through a proxy on 127.0.0.1: a proxy's refusal is its reply (never the
// service's, so never followed nor answered), a hostile proxy cannot hold an attempt past its
// deadline, a tunnel carries the requests and still verifies the service, and the proxy
// variables are read as libcurl reads them.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "platform/http/ProxyChoice.h"
#include "platform/http/ProxyUrl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/LoopbackServer.h"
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

// The proxy the environment names for `url`, its variables read as one choice reads them.
std::optional<zandrel::http::ProxyEndpoint> EnvironmentProxyFor(const QUrl& url) {
    return zandrel::http::EnvironmentProxyFor(url, zandrel::http::ProxyEnvironment::Read());
}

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
    [](const auto& p) { return std::string(p.param.name); });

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
    [](const auto& p) { return std::string(p.param.name); });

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
    [](const auto& p) { return std::string(p.param.name); });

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

// The tunnel's state moves once each way in the log's debug lines: libcurl asks for a
// connection while none is open, the route opens the tunnel, libcurl takes it. The next request
// reuses the tunnelled connection and moves nothing; a refusal leaves it wanted.
TEST_F(ProxyTest, TheTunnelsMovesAreTraced) {
    LoopbackProxy proxy(LoopbackProxy::Tunnel{.port = server.Port()});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    const auto moves = [](const zandrel::test::LogCapture& log) {
        QStringList found;
        for (const QString& line : log.lines()) {
            if (line.contains(QStringLiteral("tunnel "))) found << line.section(u':', 1).trimmed();
        }
        return found;
    };
    {
        zandrel::test::LogCapture log;
        EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
        EXPECT_EQ(moves(log), QStringList({QStringLiteral("tunnel none -> wanted"),
                                           QStringLiteral("tunnel wanted -> open"),
                                           QStringLiteral("tunnel open -> handed on")}))
            << log.text().toStdString();
    }
    {
        zandrel::test::LogCapture log;
        EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 200);
        EXPECT_TRUE(moves(log).isEmpty()) << log.text().toStdString();
    }
    LoopbackProxy refusing(
        LoopbackProxy::Refuse{.reply = ProxyReply("403 Forbidden", "Content-Length: 2\r\n", "no")});
    Set("https_proxy", "http://127.0.0.1:%P", refusing.Port());
    zandrel::test::LogCapture log;
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 403);
    EXPECT_EQ(moves(log), QStringList({QStringLiteral("tunnel none -> wanted")}))
        << log.text().toStdString();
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
        TNetHTTPClient shortLived;  // not the fixture's: it ends with this block
        shortLived.SetCaFile(server.CaFile());
        LoopbackProxy refusing(LoopbackProxy::Refuse{
            .reply = ProxyReply("403 Forbidden", "Content-Length: 2\r\n", "no")});
        Set("https_proxy", "http://127.0.0.1:%P", refusing.Port());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shortLived.Get(server.Url("/myip"))->StatusCode(), 403);
        Set("https_proxy", "http://127.0.0.1:1", 0);  // nothing listens there
        EXPECT_THROW(shortLived.Get(server.Url("/myip")), ENetHTTPClientException);
        LoopbackProxy breaking(LoopbackProxy::Refuse{.reply = "HTTP/1.1 403"});
        Set("https_proxy", "http://127.0.0.1:%P", breaking.Port());
        EXPECT_THROW(shortLived.Get(server.Url("/myip")), ENetHTTPClientException);
        LoopbackProxy tunnel(LoopbackProxy::Tunnel{.port = server.Port()});
        Set("https_proxy", "http://127.0.0.1:%P", tunnel.Port());
        EXPECT_EQ(shortLived.Get(server.Url("/myip"))->StatusCode(), 200);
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

// A proxy URL that cannot be used, with a password in it: whoever refuses it (the program, or
// libcurl, whose error text quotes the whole URL), neither the log nor the failure's words
// hold the password.
class ProxyUrlWithAPasswordTest : public ProxyTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(ProxyUrlWithAPasswordTest, LeavesNoPasswordInTheLog) {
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

INSTANTIATE_TEST_SUITE_P(Table, ProxyUrlWithAPasswordTest,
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
    const auto proxy = EnvironmentProxyFor(QUrl(QStringLiteral("https://vpn.example.org/myip")));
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
                      // Sent as the URL spells them, as libcurl sends them.
                      ProxyCredentialsCase{.name = "BytesBeyondAsciiSentAsTheyAre",
                                           .proxy = "http://j\xC3\xB6rg:secret@proxy.invalid:3128",
                                           .sent = "j\xC3\xB6rg:secret"}),
    [](const auto& p) { return std::string(p.param.name); });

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
                      // A network entry or a '*' inside a list keeps the tunnel ours, so the
                      // refusal's body still arrives.
                      EnvironmentCase{.name = "ANetworkElsewhere",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"NO_PROXY", "10.0.0.0/8, 192.168.0.0/16"}},
                                      .viaProxy = true},
                      EnvironmentCase{.name = "TheServicesNetwork",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"no_proxy", "10.0.0.0/8,127.0.0.0/8"}},
                                      .viaProxy = false},
                      EnvironmentCase{.name = "AStarInsideAList",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"NO_PROXY", "example.com,*"}},
                                      .viaProxy = true},
                      EnvironmentCase{.name = "APatternWithAStar",
                                      .variables = {{"https_proxy", "http://127.0.0.1:%P"},
                                                    {"NO_PROXY", "*.0.0.1,127.*"}},
                                      .viaProxy = true},
                      // Through our own tunnel too, so the refusal's body arrives.
                      EnvironmentCase{.name = "CredentialsInTheUrl",
                                      .variables = {{"https_proxy", "http://u:p@127.0.0.1:%P"}},
                                      .viaProxy = true}),
    [](const auto& p) { return std::string(p.param.name); });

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
    const auto proxy = EnvironmentProxyFor(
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
    [](const auto& p) { return std::string(p.param.name); });

// What a proxy variable's value comes to, asked of the proxy choice directly: a plain HTTP proxy
// for the program's tunnel, a SOCKS or HTTPS proxy handed to libcurl as exactly the URL it was
// read as, or a refusal whose words name what is wrong and never hold the user info.
enum class Reading { Tunnel, Libcurl, Unusable };

struct ProxyUrlCase {
    const char* name;
    const char* value;
    Reading reading;
    const char* host = "proxy.invalid";
    int port = 3128;
    const char* sent = nullptr;     // Tunnel: the Basic pair sent; none when null
    const char* libcurl = nullptr;  // Libcurl: the URL libcurl is given
    const char* words = nullptr;    // Unusable: a part of the failure's words
};

void PrintTo(const ProxyUrlCase& c, std::ostream* os) { *os << c.name; }

class ProxyUrlTest : public ::testing::TestWithParam<ProxyUrlCase> {
protected:
    SavedProxyVariables saved;
};

TEST_P(ProxyUrlTest, IsUsedAsReadOrRefusedWithoutItsUserInfo) {
    const ProxyUrlCase& c = GetParam();
    qputenv("https_proxy", c.value);
    const QUrl service(QStringLiteral("https://vpn.example.org/myip"));
    if (c.reading == Reading::Unusable) {
        const auto failure = NoReplyOf([&] { (void)EnvironmentProxyFor(service); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), Cause::ProxyUnusable);
        const std::string words = failure->what();
        EXPECT_NE(words.find("https_proxy"), std::string::npos) << words;
        EXPECT_NE(words.find(c.words), std::string::npos) << words;
        for (const char* secret : {"bob", "s3", "cret"}) {
            EXPECT_EQ(words.find(secret), std::string::npos) << words;
        }
        return;
    }
    const auto proxy = EnvironmentProxyFor(service);
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->host, QString::fromLatin1(c.host));
    EXPECT_EQ(proxy->port, c.port);
    if (c.reading == Reading::Tunnel) {
        EXPECT_EQ(proxy->kind, zandrel::http::ProxyKind::Http);
        EXPECT_EQ(proxy->authorization,
                  c.sent ? "Basic " + QByteArray(c.sent).toBase64() : QByteArray());
    } else {
        EXPECT_NE(proxy->kind, zandrel::http::ProxyKind::Http);
        EXPECT_EQ(zandrel::http::LibcurlProxyUrl(*proxy).toStdString(), c.libcurl);
        EXPECT_TRUE(proxy->authorization.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyUrlTest,
    ::testing::Values(ProxyUrlCase{.name = "AnotherScheme",
                                   .value = "ftp://bob:s3cret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "scheme \"ftp\""},
                      ProxyUrlCase{.name = "ASpaceInThePassword",
                                   .value = "http://bob:s3 cret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "a space"},
                      ProxyUrlCase{.name = "APortOutOfRange",
                                   .value = "http://bob:s3cret@proxy.invalid:480800",
                                   .reading = Reading::Unusable,
                                   .words = "port 480800 is out of range"},
                      ProxyUrlCase{.name = "PortZero",
                                   .value = "http://bob:s3cret@proxy.invalid:0",
                                   .reading = Reading::Unusable,
                                   .words = "port 0 is out of range"},
                      ProxyUrlCase{.name = "APortThatIsNoNumber",
                                   .value = "http://bob:s3cret@proxy.invalid:31x8",
                                   .reading = Reading::Unusable,
                                   .words = "not a decimal number"},
                      ProxyUrlCase{.name = "ABadPercentEscape",
                                   .value = "http://bob:s3%zzcret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "'%' that starts no escape"},
                      ProxyUrlCase{.name = "APercentAtTheEnd",
                                   .value = "http://bob:s3cret%@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "'%' that starts no escape"},
                      ProxyUrlCase{.name = "AnEscapedLineBreak",
                                   .value = "http://bob:s3%0d%0acret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "control character"},
                      ProxyUrlCase{.name = "AControlCharacter",
                                   .value = "http://bob:s3\x01cret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "control character"},
                      ProxyUrlCase{.name = "ASecondAt",
                                   .value = "http://bob@corp:s3cret@proxy.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "'@'"},
                      ProxyUrlCase{.name = "NoHost",
                                   .value = "http://bob:s3cret@:3128",
                                   .reading = Reading::Unusable,
                                   .words = "names no host"},
                      ProxyUrlCase{.name = "AHostWithAPercent",
                                   .value = "http://bob:s3cret@pro%78y.invalid:3128",
                                   .reading = Reading::Unusable,
                                   .words = "character no host name has"},
                      ProxyUrlCase{.name = "AnUnclosedBracket",
                                   .value = "http://bob:s3cret@[fd00::3:3128",
                                   .reading = Reading::Unusable,
                                   .words = "no closing ']'"},
                      ProxyUrlCase{.name = "NoAddressInBrackets",
                                   .value = "http://bob:s3cret@[proxy.invalid]:3128",
                                   .reading = Reading::Unusable,
                                   .words = "no IPv6 address"},
                      ProxyUrlCase{.name = "NoSchemeBeforeTheSeparator",
                                   .value = "bob:s3cret@proxy.invalid://x",
                                   .reading = Reading::Unusable,
                                   .words = "is no scheme"},
                      ProxyUrlCase{.name = "AnEmptyPassword",
                                   .value = "http://bob:@proxy.invalid:3128",
                                   .reading = Reading::Tunnel,
                                   .sent = "bob:"},
                      ProxyUrlCase{.name = "AnIpv6Address",
                                   .value = "http://[FD00::3]:3128",
                                   .reading = Reading::Tunnel,
                                   .host = "fd00::3"},
                      ProxyUrlCase{.name = "WithoutAScheme",
                                   .value = "proxy.invalid:3128",
                                   .reading = Reading::Tunnel},
                      ProxyUrlCase{.name = "ASchemeInCapitals",
                                   .value = "HTTP://proxy.invalid:3128",
                                   .reading = Reading::Tunnel},
                      ProxyUrlCase{.name = "NoPort",
                                   .value = "http://proxy.invalid",
                                   .reading = Reading::Tunnel,
                                   .port = 1080},
                      ProxyUrlCase{.name = "AnEmptyPort",
                                   .value = "http://proxy.invalid:/",
                                   .reading = Reading::Tunnel,
                                   .port = 1080},
                      ProxyUrlCase{.name = "LeadingZeros",
                                   .value = "http://proxy.invalid:003128",
                                   .reading = Reading::Tunnel},
                      ProxyUrlCase{.name = "APathIgnored",
                                   .value = "http://proxy.invalid:3128/some/path?q#f",
                                   .reading = Reading::Tunnel},
                      ProxyUrlCase{.name = "Socks5h",
                                   .value = "socks5h://bob:s3cret@proxy.invalid:1080",
                                   .reading = Reading::Libcurl,
                                   .port = 1080,
                                   .libcurl = "socks5h://bob:s3cret@proxy.invalid:1080"},
                      ProxyUrlCase{.name = "Socks5InCapitalsWithoutAPort",
                                   .value = "SOCKS5://proxy.invalid",
                                   .reading = Reading::Libcurl,
                                   .port = 1080,
                                   .libcurl = "socks5://proxy.invalid:1080"},
                      ProxyUrlCase{.name = "SocksIsSocks4",
                                   .value = "socks://proxy.invalid:1085",
                                   .reading = Reading::Libcurl,
                                   .port = 1085,
                                   .libcurl = "socks4://proxy.invalid:1085"},
                      ProxyUrlCase{.name = "Socks4aWithAnIpv6Address",
                                   .value = "socks4a://[::1]:1080",
                                   .reading = Reading::Libcurl,
                                   .host = "::1",
                                   .port = 1080,
                                   .libcurl = "socks4a://[::1]:1080"},
                      ProxyUrlCase{.name = "AnHttpsProxyWithoutAPort",
                                   .value = "https://proxy.invalid",
                                   .reading = Reading::Libcurl,
                                   .port = 443,
                                   .libcurl = "https://proxy.invalid:443"},
                      ProxyUrlCase{.name = "AnHttpsProxysCredentialsEncodedAgain",
                                   .value = "https://j%40doe:p%3Aw%20d@proxy.invalid:3129",
                                   .reading = Reading::Libcurl,
                                   .port = 3129,
                                   .libcurl = "https://j%40doe:p%3Aw%20d@proxy.invalid:3129"}),
    [](const auto& p) { return std::string(p.param.name); });

// A proxy variable the program cannot use fails the request at once with its own words: nothing
// reaches the proxy or the service, and the log, with everything turned on, holds no part of
// the user info.
struct UnusableCase {
    const char* name;
    const char* variable;
    const char* value;  // "%P": the port of a proxy listening on 127.0.0.1
};

void PrintTo(const UnusableCase& c, std::ostream* os) { *os << c.name; }

class UnusableProxyTest : public ProxyTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableProxyTest, FailsWithoutSendingOrLoggingTheUserInfo) {
    const UnusableCase& c = GetParam();
    LoopbackProxy proxy(LoopbackProxy::Tunnel{.port = server.Port()});
    Set(c.variable, c.value, proxy.Port());
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    zandrel::test::LogCapture log;
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ProxyUnusable);
    EXPECT_EQ(proxy.Connections(), 0);
    EXPECT_TRUE(server.Requests().empty());
    const QString text = log.text();
    EXPECT_TRUE(text.contains(QLatin1String(c.variable))) << text.toStdString();
    for (const char* secret : {"bob", "s3cr", "cret"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableProxyTest,
                         ::testing::Values(UnusableCase{.name = "AnotherScheme",
                                                        .variable = "https_proxy",
                                                        .value = "ftp://bob:s3cret@127.0.0.1:%P"},
                                           UnusableCase{.name = "ASpaceInThePassword",
                                                        .variable = "HTTPS_PROXY",
                                                        .value = "http://bob:s3 cret@127.0.0.1:%P"},
                                           UnusableCase{
                                               .name = "APortOutOfRange",
                                               .variable = "ALL_PROXY",
                                               .value = "socks5h://bob:s3cret@127.0.0.1:480800"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A SOCKS proxy from the environment is libcurl's to speak to: the request goes through it, the
// credentials of its URL go to it alone (SOCKS 5's user name and password), and socks5h hands it
// the service's name where socks5 resolves it first.
struct SocksCase {
    const char* name;
    const char* value;
    const char* user;  // what the proxy was given; empty for none
    const char* password;
    const char* destination;  // the host the proxy was asked for
};

void PrintTo(const SocksCase& c, std::ostream* os) { *os << c.name; }

class SocksProxyTest : public ProxyTest, public ::testing::WithParamInterface<SocksCase> {};

TEST_P(SocksProxyTest, CarriesTheRequest) {
    const SocksCase& c = GetParam();
    zandrel::test::LoopbackSocksProxy socks(server.Port());
    Set("https_proxy", c.value, socks.Port());
    // Exempts nothing here: the matcher's answer, not libcurl's own reading, decides.
    Set("NO_PROXY", "10.0.0.0/8", 0);
    // The service challenges: its credentials go through the proxy to it, never to the proxy.
    server.RequireAuth("/myip", zandrel::httpsserver::AuthScheme::Basic, "Zandrel VPN", "jdoe",
                       "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{.user = "jdoe", .password = "secret"}};
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(calls.size(), 1u);
    const auto requests = socks.Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.user, c.user);
        EXPECT_EQ(request.password, c.password);
        EXPECT_EQ(request.host, c.destination);
        EXPECT_EQ(request.port, server.Port());
    }
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].Header("Authorization"),
              "Basic " + QByteArray("jdoe:secret").toBase64().toStdString());
    for (const auto& request : server.Requests()) {
        EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocksProxyTest,
    ::testing::Values(SocksCase{.name = "Socks5hWithCredentials",
                                .value = "socks5h://sock%20user:p%40ss@127.0.0.1:%P",
                                .user = "sock user",
                                .password = "p@ss",
                                .destination = "127.0.0.1"},
                      SocksCase{.name = "Socks5WithoutCredentials",
                                .value = "SOCKS5://127.0.0.1:%P",
                                .user = "",
                                .password = "",
                                .destination = "127.0.0.1"}),
    [](const auto& p) { return std::string(p.param.name); });

// NO_PROXY as libcurl 7.88 reads it. Each row is asked of the program's choice and of libcurl
// itself: an easy handle told the same list, its every connection sent to 127.0.0.1 (a loopback
// proxy, or a loopback target standing for the host), shows whether it went to the proxy or
// direct. Both must agree with the row.
struct NoProxyCase {
    const char* name;
    const char* host;  // as in the URL, an IPv6 address without brackets
    const char* noProxy;
    bool direct;
};

void PrintTo(const NoProxyCase& c, std::ostream* os) { *os << c.name; }

class NoProxyTest : public ::testing::TestWithParam<NoProxyCase> {
protected:
    SavedProxyVariables saved;
};

std::string InUrl(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

struct SocketGuard {
    int port = -1;  // the port libcurl opened a connection to
    // Only 127.0.0.1 is ever connected to, whatever libcurl asks for.
    static curl_socket_t Open(void* self, curlsocktype, curl_sockaddr* address) {
        if (address->family != AF_INET) return CURL_SOCKET_BAD;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        if (in->sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return CURL_SOCKET_BAD;
        static_cast<SocketGuard*>(self)->port = ntohs(in->sin_port);
        return ::socket(address->family, address->socktype, address->protocol);
    }
};

// Whether libcurl, told `noProxy`, goes direct to `host` rather than through a proxy.
bool LibcurlGoesDirect(const std::string& host, const std::string& noProxy) {
    LoopbackProxy proxy(LoopbackProxy::Refuse{.reply = "HTTP/1.1 403 No\r\n\r\n"});
    zandrel::test::LoopbackServer target([](zandrel::test::LoopbackConnection&) {});
    CURL* easy = curl_easy_init();
    const std::string url = "https://" + InUrl(host) + ":" + std::to_string(target.Port()) + "/";
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    curl_slist* connectTo =
        curl_slist_append(nullptr, ("::127.0.0.1:" + std::to_string(target.Port())).c_str());
    SocketGuard guard;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, proxyUrl.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &SocketGuard::Open);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &guard);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_perform(easy);  // it fails either way: neither listener speaks TLS
    curl_easy_cleanup(easy);
    curl_slist_free_all(connectTo);
    EXPECT_TRUE(guard.port == proxy.Port() || guard.port == target.Port())
        << "libcurl opened no connection to either for " << host;
    return guard.port == target.Port();
}

TEST_P(NoProxyTest, ChoosesAsLibcurlDoes) {
    const NoProxyCase& c = GetParam();
    qputenv("https_proxy", "http://127.0.0.1:9");
    qputenv("NO_PROXY", c.noProxy);
    const QUrl url(QStringLiteral("https://%1/myip").arg(QString::fromStdString(InUrl(c.host))));
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(!EnvironmentProxyFor(url).has_value(), c.direct) << "ours";
    EXPECT_EQ(LibcurlGoesDirect(c.host, c.noProxy), c.direct) << "libcurl's";
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoProxyTest,
    ::testing::Values(
        // IPv4 networks, at the edges of their prefixes.
        NoProxyCase{.name = "V4NetworkInside",
                    .host = "10.20.0.7",
                    .noProxy = "10.0.0.0/8",
                    .direct = true},
        NoProxyCase{.name = "V4NetworkLast",
                    .host = "10.255.255.255",
                    .noProxy = "10.0.0.0/8",
                    .direct = true},
        NoProxyCase{.name = "V4NetworkJustAbove",
                    .host = "11.0.0.0",
                    .noProxy = "10.0.0.0/8",
                    .direct = false},
        NoProxyCase{.name = "V4NetworkJustBelow",
                    .host = "9.255.255.255",
                    .noProxy = "10.0.0.0/8",
                    .direct = false},
        NoProxyCase{.name = "V4Slash25Last",
                    .host = "192.168.1.127",
                    .noProxy = "192.168.1.0/25",
                    .direct = true},
        NoProxyCase{.name = "V4Slash25Beyond",
                    .host = "192.168.1.128",
                    .noProxy = "192.168.1.0/25",
                    .direct = false},
        NoProxyCase{
            .name = "V4Slash31Pair", .host = "10.0.0.5", .noProxy = "10.0.0.4/31", .direct = true},
        NoProxyCase{.name = "V4Slash31Beyond",
                    .host = "10.0.0.6",
                    .noProxy = "10.0.0.4/31",
                    .direct = false},
        NoProxyCase{.name = "V4Slash32Itself",
                    .host = "10.0.0.1",
                    .noProxy = "10.0.0.1/32",
                    .direct = true},
        NoProxyCase{.name = "V4Slash32Another",
                    .host = "10.0.0.2",
                    .noProxy = "10.0.0.1/32",
                    .direct = false},
        NoProxyCase{.name = "V4Slash0IsTheAddressAlone",
                    .host = "10.0.0.1",
                    .noProxy = "10.0.0.0/0",
                    .direct = false},
        NoProxyCase{
            .name = "V4Slash0Itself", .host = "10.0.0.0", .noProxy = "10.0.0.0/0", .direct = true},
        NoProxyCase{
            .name = "V4Slash33", .host = "10.0.0.1", .noProxy = "10.0.0.0/33", .direct = false},
        NoProxyCase{.name = "V4NegativeBits",
                    .host = "10.0.0.1",
                    .noProxy = "10.0.0.0/-8",
                    .direct = false},
        NoProxyCase{.name = "V4BitsReadAsAtoi",
                    .host = "10.1.2.3",
                    .noProxy = "10.0.0.0/8x",
                    .direct = true},
        NoProxyCase{
            .name = "V4BitsNoNumber", .host = "10.1.2.3", .noProxy = "10.0.0.0/x", .direct = false},
        NoProxyCase{
            .name = "V4AddressWhole", .host = "10.20.0.7", .noProxy = "10.20.0.7", .direct = true},
        NoProxyCase{
            .name = "V4AddressTail", .host = "10.20.0.7", .noProxy = "0.7", .direct = false},
        NoProxyCase{.name = "V4NetworkIsNoName",
                    .host = "10.example.org",
                    .noProxy = "10.0.0.0/8",
                    .direct = false},
        // IPv6: libcurl 7.88 compares the address as a name, so a network exempts nothing.
        NoProxyCase{
            .name = "V6NetworkInside", .host = "fd00::1", .noProxy = "fd00::/16", .direct = false},
        NoProxyCase{
            .name = "V6NetworkWhole", .host = "fd00::1", .noProxy = "fd00::1/128", .direct = false},
        NoProxyCase{
            .name = "V6Slash7Edge", .host = "fe80::1", .noProxy = "fe80::/7", .direct = false},
        NoProxyCase{
            .name = "V6AddressWhole", .host = "fd00::1", .noProxy = "fd00::1", .direct = true},
        NoProxyCase{
            .name = "V6AddressInCapitals", .host = "fd00::1", .noProxy = "FD00::1", .direct = true},
        NoProxyCase{.name = "V6Loopback", .host = "::1", .noProxy = "::1", .direct = true},
        NoProxyCase{.name = "V6InBrackets", .host = "::1", .noProxy = "[::1]", .direct = false},
        NoProxyCase{
            .name = "V6SpeltOtherwise", .host = "fd00::1", .noProxy = "fd00:0::1", .direct = false},
        // '*' exempts all only as the whole list.
        NoProxyCase{.name = "StarAlone", .host = "vpn.example.org", .noProxy = "*", .direct = true},
        NoProxyCase{
            .name = "StarAfterASpace", .host = "vpn.example.org", .noProxy = " *", .direct = false},
        NoProxyCase{.name = "StarInAList",
                    .host = "vpn.example.org",
                    .noProxy = "example.com,*",
                    .direct = false},
        NoProxyCase{.name = "StarPattern",
                    .host = "vpn.example.org",
                    .noProxy = "*.example.org",
                    .direct = false},
        // Trailing and leading dots, case.
        NoProxyCase{.name = "HostTrailingDot",
                    .host = "vpn.example.org.",
                    .noProxy = "example.org",
                    .direct = true},
        NoProxyCase{.name = "HostTrailingDotItself",
                    .host = "example.org.",
                    .noProxy = "example.org",
                    .direct = true},
        NoProxyCase{.name = "EntryTrailingDot",
                    .host = "vpn.example.org",
                    .noProxy = "example.org.",
                    .direct = true},
        NoProxyCase{.name = "EntryTwoTrailingDots",
                    .host = "vpn.example.org",
                    .noProxy = "example.org..",
                    .direct = false},
        NoProxyCase{.name = "AddressTrailingDot",
                    .host = "10.0.0.7.",
                    .noProxy = "10.0.0.7",
                    .direct = true},
        NoProxyCase{.name = "AddressTrailingDotNetwork",
                    .host = "10.0.0.7.",
                    .noProxy = "10.0.0.0/8",
                    .direct = false},
        NoProxyCase{.name = "LeadingDot",
                    .host = "vpn.example.org",
                    .noProxy = ".example.org",
                    .direct = true},
        NoProxyCase{.name = "LeadingDotItself",
                    .host = "example.org",
                    .noProxy = ".example.org",
                    .direct = true},
        NoProxyCase{.name = "LeadingDotLonger",
                    .host = "notexample.org",
                    .noProxy = ".example.org",
                    .direct = false},
        NoProxyCase{
            .name = "Case", .host = "vpn.example.org", .noProxy = "EXAMPLE.Org", .direct = true},
        NoProxyCase{
            .name = "ATail", .host = "notexample.org", .noProxy = "example.org", .direct = false},
        NoProxyCase{.name = "APortInTheEntry",
                    .host = "example.org",
                    .noProxy = "example.org:443",
                    .direct = false},
        // Separators: commas, spaces and tabs in any number; nothing else.
        NoProxyCase{.name = "Spaces",
                    .host = "vpn.example.org",
                    .noProxy = "localhost   example.org",
                    .direct = true},
        NoProxyCase{.name = "Commas",
                    .host = "vpn.example.org",
                    .noProxy = ",,localhost,,example.org,",
                    .direct = true},
        NoProxyCase{.name = "SpacesAndCommas",
                    .host = "vpn.example.org",
                    .noProxy = " localhost , example.org ",
                    .direct = true},
        NoProxyCase{.name = "ATab",
                    .host = "vpn.example.org",
                    .noProxy = "localhost\texample.org",
                    .direct = true},
        NoProxyCase{.name = "ALineBreakIsNoSeparator",
                    .host = "vpn.example.org",
                    .noProxy = "localhost\nexample.org",
                    .direct = false},
        NoProxyCase{.name = "ASemicolonIsNoSeparator",
                    .host = "vpn.example.org",
                    .noProxy = "localhost;example.org",
                    .direct = false},
        NoProxyCase{.name = "Empty", .host = "vpn.example.org", .noProxy = ",", .direct = false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
