// One attempt on the exchange loop, without a server: it waits on a socket of its own and on a
// libcurl transfer, wakes for either and for its deadline, keeps its first failure, and ends
// when the application quits. The clock is the attempt's own where the test moves it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <array>
#include <chrono>
#include <optional>

#include "platform/files/FileDescriptor.h"
#include "platform/http/Attempt.h"
#include "platform/http/CurlHandles.h"
#include "platform/http/ExchangeLoop.h"
#include "platform/http/HttpFailure.h"
#include "tests/support/NoReply.h"

namespace {

using zandrel::files::FileDescriptor;
using zandrel::http::Attempt;
using zandrel::http::EasyHandle;
using zandrel::http::ExchangeLoop;
using zandrel::http::FailureOf;
using zandrel::http::Fault;
using zandrel::http::MultiHandle;
using zandrel::http::Phase;
using zandrel::http::Timeouts;
using zandrel::test::NoReplyOf;
using Cause = zandrel::ENetHTTPClientException::Cause;
using namespace std::chrono_literals;

// Two connected sockets of our own: the attempt waits on `ours`, the test writes to `theirs`.
struct SocketPair {
    FileDescriptor ours;
    FileDescriptor theirs;

    SocketPair() {
        std::array<int, 2> ends{-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) == 0) {
            ours.Reset(ends[0]);
            theirs.Reset(ends[1]);
        }
    }
};

class AttemptTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(sockets.ours.get(), 0); }

    MultiHandle multi{curl_multi_init()};
    // Made after the multi handle, so that it goes first and libcurl never calls back into it.
    ExchangeLoop loop{multi.get()};
    SocketPair sockets;
    Timeouts limits{.connectionMs = 5000, .sendMs = 5000, .responseMs = 5000};
};

TEST_F(AttemptTest, AWaitEndsWhenItsSocketIsReady) {
    Attempt attempt(loop, limits);
    QTimer::singleShot(20, [this] { EXPECT_EQ(::write(sockets.theirs.get(), "x", 1), 1); });
    QElapsedTimer elapsed;
    elapsed.start();
    attempt.Wait(sockets.ours.get(), Attempt::Ready::Read);
    EXPECT_LT(elapsed.elapsed(), 2500);
    EXPECT_FALSE(attempt.failure());
}

TEST_F(AttemptTest, AWaitPastTheDeadlineFailsAtOnceAsItsPhase) {
    auto now = std::chrono::steady_clock::now();
    Attempt attempt(loop, limits, [&now] { return now; });
    now += 5s;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = NoReplyOf([&] { attempt.Wait(sockets.ours.get(), Attempt::Ready::Read); });
    EXPECT_LT(elapsed.elapsed(), 1000);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::TimedOut);
    EXPECT_EQ(failure->phase(), Phase::Connecting);
    ASSERT_TRUE(attempt.failure());
    EXPECT_EQ(attempt.failure()->cause, Cause::TimedOut);
}

// On the real clock: nothing but the deadline's own timer wakes a wait on a silent socket.
TEST_F(AttemptTest, TheDeadlineWakesAWaitOnASilentSocket) {
    Attempt attempt(loop, {.connectionMs = 100, .sendMs = 100, .responseMs = 100});
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = NoReplyOf([&] { attempt.Wait(sockets.ours.get(), Attempt::Ready::Read); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::TimedOut);
    EXPECT_GE(elapsed.elapsed(), 95);
    EXPECT_LT(elapsed.elapsed(), 2500);
}

TEST_F(AttemptTest, TheFirstFailureStaysAndIsTheOneThrown) {
    Attempt attempt(loop, limits);
    attempt.Fail(FailureOf(Fault::TooManyHeadLines));
    attempt.Fail(FailureOf(Fault::BodyTooLarge));
    ASSERT_TRUE(attempt.failure());
    EXPECT_EQ(attempt.failure()->cause, Cause::ReplyHeadTooLarge);
    const auto failure = NoReplyOf([&] { attempt.Throw(FailureOf(Fault::ProxyGaveNoSocket)); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::ReplyHeadTooLarge);
    EXPECT_EQ(attempt.failure()->cause, Cause::ReplyHeadTooLarge);
}

TEST_F(AttemptTest, AQuitEndsTheWaitAsAbandoned) {
    std::optional<zandrel::ENetHTTPClientException> failure;
    // From inside the application's own loop, as the window's requests run.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(20, [] { QCoreApplication::exit(3); });
        Attempt attempt(loop, limits);
        failure = NoReplyOf([&] { attempt.Wait(sockets.ours.get(), Attempt::Ready::Read); });
    });
    EXPECT_EQ(QCoreApplication::exec(), 3);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), Cause::Quit);
}

// libcurl's transfer through the loop: it tells the attempt its transfer is done, which wakes
// it with libcurl's result; the next attempt on the same loop runs the same way.
TEST_F(AttemptTest, ARunEndsWithItsTransfersResult) {
    for (int i = 0; i < 2; ++i) {
        const EasyHandle easy(curl_easy_init());
        ASSERT_TRUE(easy);
        // Nothing listens on port 1 of the loopback address: the connection is refused.
        curl_easy_setopt(easy.get(), CURLOPT_URL, "https://127.0.0.1:1/");
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
        Attempt attempt(loop, limits);
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(attempt.Run(easy.get(), std::nullopt), CURLE_COULDNT_CONNECT) << "run " << i;
        EXPECT_LT(elapsed.elapsed(), 2500);
        EXPECT_FALSE(attempt.failure());
    }
}

}  // namespace
