// The client over a long run: however often the service closes the connection it kept alive,
// the next request meets the service as if it were the first, on a fresh connection that
// resumes the TLS session, and nothing of an earlier request's reconnects is counted against it.
#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NoReply.h"

using zandrel::TNetHTTPClient;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::TlsServerContext;

namespace {

const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n10.0.0.7";

// How a service ends a connection it has answered one request on. A close that meets the
// next request (dropped as it arrives, or closing just after the client found the pooled
// connection alive) gets nothing back on a reused connection: libcurl retries the request on
// a fresh one and counts the retry. A close that has arrived before the next request is seen
// when the connection is taken from the pool, and a fresh one is made without a retry.
struct CloseCase {
    const char* name;
    // After the one answer, on the server's side of the connection.
    std::function<void(LoopbackConnection&)> afterAnswer;
    int spacingMs;  // between the client's requests
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class ReconnectTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(ReconnectTest, EveryRequestIsAnsweredHoweverOftenTheServiceCloses) {
    const CloseCase& c = GetParam();
    TlsServerContext tls;
    std::atomic<int> answered{0};
    std::atomic<int> resumed{0};
    LoopbackServer service([&](LoopbackConnection& connection) {
        if (!connection.Handshake(tls.get())) return;
        if (connection.Resumed()) ++resumed;
        if (connection.ReadHead().empty()) return;
        // Counted before it is written: the client may read it and count before this thread
        // runs on.
        ++answered;
        if (!connection.Write(kAnswer)) return;
        c.afterAnswer(connection);
    });
    TNetHTTPClient client;
    client.SetCaFile(tls.CaFile());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 5000;
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(service.Port());

    zandrel::test::LogCapture log;
    constexpr int kRequests = 12;
    for (int i = 0; i < kRequests; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.spacingMs));
        const auto failure = zandrel::test::NoReplyOf(
            [&] { EXPECT_EQ(client.Get(url)->ContentAsString(), QStringLiteral("10.0.0.7")); });
        ASSERT_FALSE(failure) << "request " << i + 1 << ": " << failure->what() << "\n"
                              << log.text().toStdString();
    }
    EXPECT_EQ(answered.load(), kRequests);
    // Each request found the last one's connection closed and made one of its own.
    EXPECT_EQ(service.Connections(), kRequests);
    EXPECT_EQ(log.text().count(QStringLiteral("new connection")), kRequests)
        << log.text().toStdString();
    // Every connection after the first resumed the TLS session of an earlier one.
    EXPECT_EQ(resumed.load(), kRequests - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReconnectTest,
    ::testing::Values(
        // A kept-alive connection the service drops as the next request arrives on it.
        CloseCase{.name = "DroppedWhenTheNextRequestArrives",
                  .afterAnswer = [](LoopbackConnection& c) { c.ReadHead(); },
                  .spacingMs = 0},
        // The service closes connections idle for 20 ms (with TLS's close alert), and the
        // client asks every 80 ms.
        CloseCase{.name = "ClosedAfterAnIdleTimeout",
                  .afterAnswer = [](LoopbackConnection& c) { c.Wait(20); },
                  .spacingMs = 80}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
