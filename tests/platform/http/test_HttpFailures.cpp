// How a request fails: an attempt over its time limit, however its phases share it, a reply
// body over the limit, a reply head over its bounds or read after the deadline, an exchange
// over its whole bound, no connection, plain HTTP, and certificates that cannot be trusted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NoReply.h"
#include "tests/support/UnreachableService.h"

using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::http::Phase;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::RequestContext;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::HttpClientTest;
using zandrel::test::kUserAgent;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::NoReplyOf;
using zandrel::test::TlsServerContext;
using Cause = zandrel::ENetHTTPClientException::Cause;

namespace {

TEST_F(HttpClientTest, AnAttemptThatTakesTooLongFails) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 5000}});
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 300;
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::TimedOut);
    EXPECT_EQ(failure->phase(), Phase::Awaiting);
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
    const auto failure = NoReplyOf([&] { local.Get(url); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::TimedOut);

    // With room for the sum, the same service answers: it was the limit that ended the first.
    local.ConnectionTimeout = local.SendTimeout = local.ResponseTimeout = 30000;
    EXPECT_EQ(local.Get(url)->ContentAsString(), QStringLiteral("10.0.0.7"));
}

TEST_F(HttpClientTest, ReplyBodiesUpToTheLimitArriveWholeAndLongerOnesFail) {
    const std::string limit(1024 * 1024, '7');
    server.Script("GET", "/limit", {{200, limit}});
    server.Script("GET", "/over", {{200, limit + "7"}});
    EXPECT_EQ(client.Get(server.Url("/limit"))->ContentAsBytes().size(), limit.size());
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/over")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ReplyTooLarge);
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
    const auto failure = NoReplyOf([&] { local.Get(url); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ReplyTooLarge);
}

// A line of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
long StatusKilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// The most this process grew to while `run` ran, in kB over what it held before: the peak
// resident size is reset first (clear_refs), then read back.
template <typename Run>
long PeakGrowthKilobytes(Run run) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKilobytes("VmRSS");
    run();
    return StatusKilobytes("VmHWM") - before;
}

// A service whose reply's head floods or drips: the attempt ends at once by the head's bounds
// (lines, one line, all its bytes; trailers and interim replies count), or at its deadline
// when the service stays within them, and the process stays small either way.
struct HostileReplyCase {
    const char* name;
    std::string head;         // sent once, after the request
    std::string piece;        // then repeated until the client hangs up (or 20 s)
    int everyMs = 0;          // between pieces; 0: as fast as the connection takes them
    const char* logged;       // a part of the log line that says why
    bool atDeadline = false;  // ends at the attempt's deadline rather than by a bound
};

const std::string kChunkedHead =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n10.0.0.7\r\n0\r\n";

void PrintTo(const HostileReplyCase& c, std::ostream* os) { *os << c.name; }

class HostileReplyTest : public ::testing::TestWithParam<HostileReplyCase> {};

TEST_P(HostileReplyTest, EndsTheAttemptByItsBoundsOrAtItsDeadline) {
    const HostileReplyCase& c = GetParam();
    TlsServerContext tls;
    LoopbackServer hostile([&](LoopbackConnection& connection) {
        if (!connection.Handshake(tls.get()) || connection.ReadHead().empty()) return;
        if (!connection.Write(c.head)) return;
        // Fast pieces go out in batches, so that the service, not this loop, sets the pace.
        std::string batch;
        for (int i = 0; i < (c.everyMs > 0 ? 1 : 64); ++i) batch += c.piece;
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 20000) {
            if (!connection.Write(batch)) return;
            if (c.everyMs > 0 && !connection.Wait(c.everyMs)) return;
        }
    });
    TNetHTTPClient client;
    client.SetCaFile(tls.CaFile());
    // A flood must end by the bounds, long before the limit; a drip at the limit.
    const int limitMs = c.atDeadline ? 1000 : 6000;
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = limitMs;
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(hostile.Port());

    zandrel::test::LogCapture log;
    std::optional<ENetHTTPClientException> failure;
    QElapsedTimer elapsed;
    const long growth = PeakGrowthKilobytes([&] {
        elapsed.start();
        failure = NoReplyOf([&] { client.Get(url); });
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), c.atDeadline ? Cause::TimedOut : Cause::ReplyHeadTooLarge);
    if (c.atDeadline) {
        EXPECT_EQ(failure->phase(), Phase::Awaiting);
        EXPECT_GE(elapsed.elapsed(), limitMs - 50);
        EXPECT_LT(elapsed.elapsed(), limitMs + 1500);
    } else {
        EXPECT_LT(elapsed.elapsed(), 2500);
    }
    // What is kept of a head is bounded, so the peak stays small (loosely: allocators differ).
    EXPECT_LT(growth, 64 * 1024) << "kB";
    // The cause reaches the log, not libcurl's "Failed writing header".
    EXPECT_TRUE(log.text().contains(QString::fromLatin1(c.logged))) << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileReplyTest,
    ::testing::Values(HostileReplyCase{.name = "EndlessTrailers",
                                       .head = kChunkedHead,
                                       .piece = "X-Trailer: 1\r\n",
                                       .logged = "more than 200 header lines"},
                      HostileReplyCase{.name = "TrailersDripped",
                                       .head = kChunkedHead,
                                       .piece = "X-Trailer: 1\r\n",
                                       .everyMs = 50,
                                       .logged = "timed out while awaiting the reply",
                                       .atDeadline = true},
                      HostileReplyCase{.name = "LongTrailersOverTheTotal",
                                       .head = kChunkedHead,
                                       // libcurl itself refuses a trailer line over 4 KiB.
                                       .piece = "X-Trailer: " + std::string(3000, 't') + "\r\n",
                                       .logged = "header lines over 256 KiB"},
                      HostileReplyCase{.name = "EndlessHeaderLines",
                                       .head = "HTTP/1.1 200 OK\r\n",
                                       .piece = "X-Padding: 1\r\n",
                                       .logged = "more than 200 header lines"},
                      HostileReplyCase{.name = "HeaderLinesOverTheTotal",
                                       .head = "HTTP/1.1 200 OK\r\n",
                                       .piece = "X-Padding: " + std::string(8000, 'p') + "\r\n",
                                       .logged = "header lines over 256 KiB"},
                      HostileReplyCase{.name = "AHeaderLineOverItsLimit",
                                       .head = "HTTP/1.1 200 OK\r\nX-Long: " +
                                               std::string(65 * 1024, 'l') + "\r\n",
                                       .piece = "X-Padding: 1\r\n",
                                       .logged = "longer than 64 KiB"},
                      HostileReplyCase{.name = "EndlessInterimReplies",
                                       .head = "",
                                       .piece = "HTTP/1.1 100 Continue\r\n\r\n",
                                       .logged = "more than 200 header lines"}),
    [](const auto& p) { return std::string(p.param.name); });

// A head line or a trailer line at the edge of a bound, the client's own or libcurl's: up to
// it the reply arrives, one byte past it the attempt fails as a head too large, in our words,
// whichever of the two caught it; a connection lost in a long trailer line or a chunk malformed
// stays what it is. libcurl holds a head line with its CRLF in 100 KiB less its terminator, a
// trailer line with its CRLF in 4 KiB less its terminator.
struct LineEdgeCase {
    const char* name;
    std::string reply;  // sent whole, after which the service closes the connection
    std::optional<Cause> cause = std::nullopt;  // none: the reply arrives
    const char* logged = "";                    // a part of the log line that says why
};

void PrintTo(const LineEdgeCase& c, std::ostream* os) { *os << c.name; }

// A head whose one long line holds `length` bytes without its CRLF.
std::string HeadWithLine(size_t length) {
    return "HTTP/1.1 200 OK\r\nX-Long: " + std::string(length - 8, 'l') +
           "\r\nContent-Length: 8\r\n\r\n10.0.0.7";
}

// A chunked reply whose one trailer line holds `length` bytes without its CRLF.
std::string TrailerWithLine(size_t length) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n10.0.0.7\r\n0\r\n"
           "X-Trailer: " +
           std::string(length - 11, 't') + "\r\n\r\n";
}

constexpr size_t kOurLine = 64 * 1024;
constexpr size_t kLibcurlHeadLine = 100 * 1024 - 3;
constexpr size_t kLibcurlTrailerLine = 4 * 1024 - 3;

class LineEdgeTest : public ::testing::TestWithParam<LineEdgeCase> {};

TEST_P(LineEdgeTest, EndsAsItsCauseSays) {
    const LineEdgeCase& c = GetParam();
    TlsServerContext tls;
    LoopbackServer service([&](LoopbackConnection& connection) {
        if (!connection.Handshake(tls.get()) || connection.ReadHead().empty()) return;
        connection.Write(c.reply);
    });
    TNetHTTPClient client;
    client.SetCaFile(tls.CaFile());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 10000;
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(service.Port());

    zandrel::test::LogCapture log;
    const auto failure = NoReplyOf(
        [&] { EXPECT_EQ(client.Get(url)->ContentAsString(), QStringLiteral("10.0.0.7")); });
    ASSERT_EQ(failure.has_value(), c.cause.has_value())
        << (failure ? failure->what() : "a reply came");
    if (!failure) return;
    EXPECT_EQ(failure->cause(), *c.cause) << failure->what();
    EXPECT_TRUE(log.text().contains(QString::fromLatin1(c.logged))) << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineEdgeTest,
    ::testing::Values(
        LineEdgeCase{.name = "HeadLineAtOurCap", .reply = HeadWithLine(kOurLine)},
        LineEdgeCase{.name = "HeadLinePastOurCap",
                     .reply = HeadWithLine(kOurLine + 1),
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A header line of the reply is longer than 64 KiB"},
        LineEdgeCase{.name = "HeadLineAtLibcurlsCap",
                     .reply = HeadWithLine(kLibcurlHeadLine),
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A header line of the reply is longer than 64 KiB"},
        LineEdgeCase{.name = "HeadLinePastLibcurlsCap",
                     .reply = HeadWithLine(kLibcurlHeadLine + 1),
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A header line of the reply is longer than 64 KiB"},
        LineEdgeCase{.name = "StatusLinePastLibcurlsCap",
                     .reply = "HTTP/1.1 200 " + std::string(kLibcurlHeadLine, 'o') + "\r\n\r\n",
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A header line of the reply is longer than 64 KiB"},
        LineEdgeCase{.name = "StatusLinePastLibcurlsCapAfterAnInterimReply",
                     .reply = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 " +
                              std::string(kLibcurlHeadLine, 'o') + "\r\n\r\n",
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A header line of the reply is longer than 64 KiB"},
        LineEdgeCase{.name = "TrailerLineAtLibcurlsCap",
                     .reply = TrailerWithLine(kLibcurlTrailerLine)},
        LineEdgeCase{.name = "TrailerLinePastLibcurlsCap",
                     .reply = TrailerWithLine(kLibcurlTrailerLine + 1),
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A trailer line of the reply is longer than 4 KiB"},
        LineEdgeCase{.name = "TrailerLinePastLibcurlsCapAfterAnother",
                     .reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n"
                              "10.0.0.7\r\n0\r\nX-First: 1\r\nX-Second: " +
                              std::string(5000, 's') + "\r\n\r\n",
                     .cause = Cause::ReplyHeadTooLarge,
                     .logged = "A trailer line of the reply is longer than 4 KiB"},
        LineEdgeCase{.name = "LostInALongTrailerLine",
                     .reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n"
                              "10.0.0.7\r\n0\r\nX-Trailer: " +
                              std::string(4000, 't'),
                     .cause = Cause::NoConnection},
        LineEdgeCase{.name = "AMalformedChunk",
                     .reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
                     .cause = Cause::NoConnection},
        LineEdgeCase{.name = "AMalformedChunkEnd",
                     .reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n"
                              "10.0.0.7XX\r\n0\r\n\r\n",
                     .cause = Cause::NoConnection}),
    [](const auto& p) { return std::string(p.param.name); });

// A reply that arrives while the application is busy past the attempt's deadline (a long
// paint, say) is not taken when the loop next reads it: whatever libcurl reads in one go, the
// attempt ends at its deadline as a time-out.
struct LateReadCase {
    const char* name;
    std::string head;  // the reply's head
    std::string body = {};
    int headAtMs;  // when the service sends the head
    int bodyAtMs;  // and the body
    int busyAtMs;  // when the application blocks, for 1.3 s: past the 1 s deadline
};

void PrintTo(const LateReadCase& c, std::ostream* os) { *os << c.name; }

class LateReadTest : public ::testing::TestWithParam<LateReadCase> {};

TEST_P(LateReadTest, IsATimeOut) {
    const LateReadCase& c = GetParam();
    TlsServerContext tls;
    LoopbackServer late([&](LoopbackConnection& connection) {
        if (!connection.Handshake(tls.get()) || connection.ReadHead().empty()) return;
        if (!connection.Wait(c.headAtMs)) return;
        connection.Write(c.head);
        if (!connection.Wait(c.bodyAtMs - c.headAtMs)) return;
        connection.Write(c.body);
    });
    TNetHTTPClient client;
    client.SetCaFile(tls.CaFile());
    // The connection is up before the clock that matters starts.
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 1000;
    const QString url = QStringLiteral("https://127.0.0.1:%1/myip").arg(late.Port());

    QTimer::singleShot(c.busyAtMs,
                       [] { std::this_thread::sleep_for(std::chrono::milliseconds(1300)); });
    const auto failure = NoReplyOf([&] { client.Get(url); });
    ASSERT_TRUE(failure) << "a reply came";
    EXPECT_EQ(failure->cause(), Cause::TimedOut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateReadTest,
    ::testing::Values(LateReadCase{.name = "AHeadWithoutBody",
                                   .head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                   .headAtMs = 300,
                                   .bodyAtMs = 300,
                                   .busyAtMs = 100},
                      LateReadCase{.name = "ItsBody",
                                   .head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n",
                                   .body = "10.0.0.7",
                                   .headAtMs = 100,
                                   .bodyAtMs = 500,
                                   .busyAtMs = 300}),
    [](const auto& p) { return std::string(p.param.name); });

// A service that answers every request in time, but each with a challenge and then a
// redirect to another URL: the exchange as a whole ends at twice the attempt's limit.
TEST(HttpExchangeBound, ChallengesAndRedirectsEndAtTheWholeExchangesBound) {
    std::atomic<int> requests{0};
    HttpsServer::Options options;
    options.handler = [&](const RecordedRequest& r,
                          const RequestContext&) -> std::optional<ScriptedReply> {
        ++requests;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!r.HasHeader("Authorization")) {
            return ScriptedReply{401, "", {{"WWW-Authenticate", "Basic realm=\"slow\""}}};
        }
        return ScriptedReply{302, "", {{"Location", r.path + "x"}}};
    };
    HttpsServer slow(options);
    TNetHTTPClient client;
    client.SetCaFile(slow.CaFile());
    client.SetAuthOrigin(slow.Url());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 1000;
    client.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
        return zandrel::ServerCredentials{QStringLiteral("jdoe"), QStringLiteral("secret")};
    });

    zandrel::test::LogCapture log;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = NoReplyOf([&] { client.Get(slow.Url("/a")); });
    // Each reply takes 0.4 s, so 12 attempts would take 4.8 s; the bound is 2 s.
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ExchangeTimedOut);
    EXPECT_GE(elapsed.elapsed(), 1950);
    EXPECT_LT(elapsed.elapsed(), 2000 + 1500);
    EXPECT_LE(requests.load(), 6);
    EXPECT_TRUE(log.text().contains(QStringLiteral("reached the limit of 2 s")))
        << log.text().toStdString();
}

TEST(HttpExchangeBound, TimeInTheCredentialsCallbackCounts) {
    HttpsServer server;
    server.RequireAuth("/myip", zandrel::httpsserver::AuthScheme::Basic, "Zandrel VPN", "jdoe",
                       "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    TNetHTTPClient client;
    client.SetCaFile(server.CaFile());
    client.SetAuthOrigin(server.Url());
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 1000;
    // The answer comes after the whole exchange's 2 s have passed.
    client.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        return zandrel::ServerCredentials{QStringLiteral("jdoe"), QStringLiteral("secret")};
    });
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ExchangeTimedOut);
    EXPECT_EQ(server.Requests().size(), 1u);  // the answered attempt never went out
}

TEST_F(HttpClientTest, NoConnectionFails) {
    const auto failure = NoReplyOf(
        [&] { client.Get(zandrel::test::UnreachableServiceUrl() + QStringLiteral("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::NoConnection);
}

TEST_F(HttpClientTest, PlainHttpIsNeverSpoken) {
    const auto failure = NoReplyOf(
        [&] { client.Get(QStringLiteral("http://127.0.0.1:%1/myip").arg(server.Port())); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::NotHttps);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, AnUntrustedCertificateFails) {
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    TNetHTTPClient untrusting;  // the system's CAs only
    untrusting.UserAgent = QString::fromLatin1(kUserAgent);
    const auto failure = NoReplyOf([&] { untrusting.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::Tls);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpClientTest, ACertificateForAnotherHostFails) {
    HttpsServer elsewhere(HttpsServer::Options{{QStringLiteral("service.invalid")}});
    elsewhere.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.SetCaFile(elsewhere.CaFile());
    const auto failure = NoReplyOf([&] { client.Get(elsewhere.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::Tls);
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST_F(HttpClientTest, AnUnreadableCaFileFailsEveryRequest) {
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    client.SetCaFile(QStringLiteral("/nonexistent/ca.pem"));
    const auto failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::LocalFault);
    EXPECT_TRUE(server.Requests().empty());
}

// The application told to end (with any status) while a request runs: the request is
// abandoned, not carried on as though the loop had been woken for it.
class QuitDuringAnExchangeTest : public HttpClientTest,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(QuitDuringAnExchangeTest, AbandonsTheRequest) {
    const int status = GetParam();
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 1500}});
    std::optional<ENetHTTPClientException> failure;
    QElapsedTimer elapsed;
    // From inside the application's own loop, as the window's requests run.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(200, [status] { QCoreApplication::exit(status); });
        elapsed.start();
        failure = NoReplyOf([&] { client.Get(server.Url("/myip")); });
    });
    EXPECT_EQ(QCoreApplication::exec(), status);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::Quit);
    EXPECT_LT(elapsed.elapsed(), 1400);
}

INSTANTIATE_TEST_SUITE_P(ExitStatus, QuitDuringAnExchangeTest, ::testing::Values(0, 1, 2));

}  // namespace
