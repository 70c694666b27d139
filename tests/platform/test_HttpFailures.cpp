// How a request fails: an attempt over its time limit, however its phases share it, a reply
// body over the limit, no connection, plain HTTP, and certificates that cannot be trusted.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <string>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/UnreachableService.h"

using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::httpsserver::HttpsServer;
using zandrel::test::HttpClientTest;
using zandrel::test::kUserAgent;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::TlsServerContext;

namespace {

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

}  // namespace
