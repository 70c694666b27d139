// The platform's trust is read once per run, on a thread of its own that starts as the first
// client is made; a client's first attempt waits for what is left of the read on the event
// loop, which goes on serving timers meanwhile, and under the attempt's deadline. What is read
// is given through the test seam, as a system that keeps its trust in settings would give it,
// to real clients against a real HTTPS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/PlatformTrustSeam.h"
#include "tests/support/CertificateChain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoReply.h"

namespace {

using namespace std::chrono_literals;
using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::http::PlatformCertificates;
using zandrel::http::ReadPlatformTrustFrom;

// Holds a read up until the test lets it go on.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> openedInTime{false};

    void Open() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        openedInTime = opened.wait_for(lock, limit, [this] { return open; });
    }
};

class PlatformTrustReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Script("GET", "/myip", {{200, "10.0.0.7"}});
        trusting.withSettings.push_back(
            {.der = zandrel::test::DerOfPemFile(server.CaFile()), .constraints = {}});
        ASSERT_FALSE(trusting.withSettings[0].der.isEmpty());
    }
    void TearDown() override { ReadPlatformTrustFrom({}); }

    QString Lookup(TNetHTTPClient& client) {
        return client.Get(server.Url("/myip"))->ContentAsString();
    }

    zandrel::httpsserver::HttpsServer server;
    PlatformCertificates trusting;  // the server's CA as a root of the system's domain
};

TEST_F(PlatformTrustReadTest, EveryClientOfTheRunSharesOneRead) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    ReadPlatformTrustFrom([reads, trusting = trusting] {
        ++*reads;
        return std::optional(trusting);
    });
    for (int i = 0; i < 3; ++i) {
        TNetHTTPClient client;
        EXPECT_EQ(Lookup(client), QStringLiteral("10.0.0.7"));
    }
    EXPECT_EQ(*reads, 1);
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(PlatformTrustReadTest, TheReadStartsAsTheClientIsMadeOnAThreadOfItsOwn) {
    auto reader = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> read = reader->get_future();
    ReadPlatformTrustFrom([reader, trusting = trusting] {
        reader->set_value(std::this_thread::get_id());
        return std::optional(trusting);
    });
    TNetHTTPClient client;
    // Before any request.
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_NE(read.get(), std::this_thread::get_id());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(Lookup(client), QStringLiteral("10.0.0.7"));
}

TEST_F(PlatformTrustReadTest, WaitingForTheReadKeepsTheEventLoopServing) {
    auto gate = std::make_shared<Gate>();
    ReadPlatformTrustFrom([gate, trusting = trusting] {
        gate->Wait(5s);
        return std::optional(trusting);
    });
    TNetHTTPClient client;
    // Only the event loop can let the read finish: a wait that blocked the thread would see
    // the read end by the gate's own time limit, and this timer run only afterwards.
    bool timerRan = false;
    QTimer::singleShot(100, [&] {
        timerRan = true;
        gate->Open();
    });
    EXPECT_EQ(Lookup(client), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(gate->openedInTime);
}

TEST_F(PlatformTrustReadTest, AReadThatOutlastsTheConnectingLimitFailsTheAttemptAsATimeOut) {
    auto gate = std::make_shared<Gate>();
    ReadPlatformTrustFrom([gate, trusting = trusting] {
        gate->Wait(10s);
        return std::optional(trusting);
    });
    TNetHTTPClient client;
    client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 300;
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = zandrel::test::NoReplyOf([&] { Lookup(client); });
    // At the deadline, long before the read would end by itself.
    EXPECT_LT(elapsed.elapsed(), 5000);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::TimedOut);
    EXPECT_EQ(failure->phase(), zandrel::http::Phase::Connecting);
    EXPECT_TRUE(server.Requests().empty());
    // The read goes on; once it is done the next request needs no more of it.
    gate->Open();
    EXPECT_EQ(Lookup(client), QStringLiteral("10.0.0.7"));
}

TEST_F(PlatformTrustReadTest, AReadThatBreaksOffTrustsNothingButTheExtraCa) {
    ReadPlatformTrustFrom([]() -> std::optional<PlatformCertificates> {
        throw std::runtime_error("the keychains cannot be read");
    });
    zandrel::test::LogCapture log;
    TNetHTTPClient trustingNothing;
    EXPECT_EQ(zandrel::test::NoReplyOf([&] { Lookup(trustingNothing); }).value().cause(),
              ENetHTTPClientException::Cause::Tls);
    EXPECT_TRUE(server.Requests().empty());
    TNetHTTPClient withExtraCa;
    withExtraCa.SetCaFile(server.CaFile());
    EXPECT_EQ(Lookup(withExtraCa), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("the system's trust settings name no certificate trusted for TLS servers")))
        << log.text().toStdString();
}

}  // namespace
