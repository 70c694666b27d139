// The client insists on TLS 1.2 by itself, even where the system's OpenSSL configuration still
// allows TLS 1.0 and 1.1. This executable runs with such a configuration: CTest sets
// OPENSSL_CONF, and so does the file itself for runs by hand, where OpenSSL has not read its
// configuration yet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/http/HttpClient.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NoReply.h"

using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::TlsServerContext;

namespace {

const bool kConfigured = [] { return setenv("OPENSSL_CONF", ZANDREL_TEST_OPENSSL_CONF, 1) == 0; }();

// Answers every request on the connection with 200 "10.0.0.7".
void Serve(SSL_CTX* tls, LoopbackConnection& c) {
    if (!c.Handshake(tls)) return;
    while (!c.ReadHead().empty()) {
        if (!c.Write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n10.0.0.7")) return;
    }
}

// The TLS version a client with the system's defaults agrees on with the server; 0 when the
// handshake fails.
int SystemClientVersion(int port) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int version = 0;
    if (context && s >= 0 &&
        ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, s);
        if (SSL_connect(ssl) == 1) version = SSL_version(ssl);
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ERR_clear_error();
    if (s >= 0) ::close(s);
    SSL_CTX_free(context);
    return version;
}

TEST(TlsFloor, TlsOlderThan12IsRefusedWhereTheSystemAllowsIt) {
    ASSERT_TRUE(kConfigured);
    for (const int oldVersion : {TLS1_VERSION, TLS1_1_VERSION}) {
        TlsServerContext tls(oldVersion, oldVersion, 0);
        LoopbackServer server([&](LoopbackConnection& c) { Serve(tls.get(), c); });
        // The system, as configured here, would speak the old version.
        ASSERT_EQ(SystemClientVersion(server.Port()), oldVersion);

        TNetHTTPClient client;
        client.SetCaFile(tls.CaFile());
        const auto failure = zandrel::test::NoReplyOf(
            [&] { client.Get(QStringLiteral("https://127.0.0.1:%1/myip").arg(server.Port())); });
        ASSERT_TRUE(failure) << "version " << std::hex << oldVersion;
        EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::Tls)
            << "version " << std::hex << oldVersion;
    }
}

TEST(TlsFloor, Tls12AndNewerAreSpoken) {
    for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        TlsServerContext tls(version, version, 0);
        LoopbackServer server([&](LoopbackConnection& c) { Serve(tls.get(), c); });
        TNetHTTPClient client;
        client.SetCaFile(tls.CaFile());
        EXPECT_EQ(client.Get(QStringLiteral("https://127.0.0.1:%1/myip").arg(server.Port()))
                      ->ContentAsString(),
                  QStringLiteral("10.0.0.7"));
    }
}

}  // namespace
