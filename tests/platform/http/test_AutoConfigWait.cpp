// The wait for an auto-configuration script's answer, on any system: a stand-in for the
// system's script run holds the wait's context as CFNetwork holds it (retained while it may
// call back, released once its source is gone) and answers after a while, from this thread's
// loop or from another thread, or never. The attempt waits on its own loop, which goes on
// serving the application's timers, until the answer, the script's limit or its own deadline.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/http/AutoConfigWait.h"
#include "platform/http/Attempt.h"
#include "tests/support/NoReply.h"

namespace {

using namespace std::chrono_literals;
using zandrel::ENetHTTPClientException;
using zandrel::http::Attempt;
using zandrel::http::AutoConfigAnswer;
using zandrel::http::AutoConfigEntry;
using zandrel::http::AutoConfigWait;

AutoConfigAnswer ProxyAnswer() {
    return {.ran = true,
            .entries = {{.type = AutoConfigEntry::Type::HttpProxy,
                         .host = QStringLiteral("pac-proxy.example.org"),
                         .port = 8080}}};
}

// The system's run of the script: it keeps its own reference to what the callback reaches, as
// CFNetwork keeps the context it was given, and lets go of it only when its source goes (here:
// when it is destroyed, after the test has looked at what a late answer did).
class StandInScript {
public:
    enum class From { ThisThread, AnotherThread };

    StandInScript(const AutoConfigWait& wait, std::optional<int> answerAfterMs, From from)
        : info_(AutoConfigWait::Retain(wait.Info())) {
        if (!answerAfterMs) return;
        if (from == From::AnotherThread) {
            thread_ = std::thread([this, ms = *answerAfterMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                Answer();
            });
        } else {
            timer_.setSingleShot(true);
            timer_.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
            timer_.start(*answerAfterMs);
        }
    }
    ~StandInScript() {
        if (thread_.joinable()) thread_.join();
        AutoConfigWait::Release(info_);
    }
    StandInScript(const StandInScript&) = delete;
    StandInScript& operator=(const StandInScript&) = delete;

    // Lets the script run on until it has answered, if it answers at all.
    void Finish() {
        if (thread_.joinable()) thread_.join();
        QElapsedTimer waited;
        waited.start();
        while (timer_.isActive() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
    }

    bool answered = false;

private:
    void Answer() {
        answered = true;
        AutoConfigWait::Answer(info_, ProxyAnswer());
    }

    void* info_;
    QTimer timer_;
    std::thread thread_;
};

enum class Ends { Answered, AtTheLimit, AtTheDeadline };

struct WaitCase {
    const char* name;
    std::optional<int> answerAfterMs;  // nullopt: the script never answers
    StandInScript::From from = StandInScript::From::ThisThread;
    int limitMs = 3000;
    int attemptMs = 5000;  // the attempt's own limit, and so its deadline
    Ends ends = Ends::Answered;
    int atLeastMs = 0;  // how long the wait took at least, and less than half a second more
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class AutoConfigWaitTest : public ::testing::TestWithParam<WaitCase> {
protected:
    AutoConfigWaitTest() : multi_(curl_multi_init()), loop_(multi_) {}
    ~AutoConfigWaitTest() override { curl_multi_cleanup(multi_); }

    CURLM* multi_;
    zandrel::http::ExchangeLoop loop_;
};

TEST_P(AutoConfigWaitTest, EndsByTheAnswerTheLimitOrTheDeadlineWhileTimersRun) {
    const WaitCase& c = GetParam();
    const int ms = c.attemptMs;
    Attempt attempt(loop_, {.connectionMs = ms, .sendMs = ms, .responseMs = ms});
    std::optional<StandInScript> script;
    std::optional<AutoConfigAnswer> answer;
    std::optional<ENetHTTPClientException> failure;
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
    ticking.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    {
        AutoConfigWait wait;
        script.emplace(wait, c.answerAfterMs, c.from);
        failure = zandrel::test::NoReplyOf(
            [&] { answer = wait.Await(attempt, std::chrono::milliseconds(c.limitMs)); });
    }
    const qint64 took = elapsed.elapsed();

    EXPECT_GE(took, c.atLeastMs);
    // Woken by what ended it, not by a later limit.
    EXPECT_LT(took, c.atLeastMs + 500);
    // The application went on serving its timers all along.
    EXPECT_GE(ticks, c.atLeastMs / 40);
    switch (c.ends) {
        case Ends::Answered:
            ASSERT_TRUE(answer.has_value());
            EXPECT_TRUE(answer->ran);
            ASSERT_EQ(answer->entries.size(), 1u);
            EXPECT_EQ(answer->entries[0].host, QStringLiteral("pac-proxy.example.org"));
            EXPECT_EQ(answer->entries[0].port, 8080);
            break;
        case Ends::AtTheLimit:
            ASSERT_TRUE(answer.has_value());
            EXPECT_FALSE(answer->ran);
            EXPECT_TRUE(answer->entries.empty());
            EXPECT_EQ(answer->problem,
                      QStringLiteral("the script gave no answer within %1 ms").arg(c.limitMs));
            break;
        case Ends::AtTheDeadline:
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::TimedOut);
            EXPECT_FALSE(answer.has_value());
            break;
    }
    // An answer that comes after the wait reaches what the script still holds, and nothing more.
    script->Finish();
    EXPECT_EQ(script->answered, c.answerAfterMs.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, AutoConfigWaitTest,
                         ::testing::Values(WaitCase{.name = "AnswerOnThisThreadsLoop",
                                                    .answerAfterMs = 150,
                                                    .atLeastMs = 150},
                                           WaitCase{.name = "AnswerFromAnotherThread",
                                                    .answerAfterMs = 150,
                                                    .from = StandInScript::From::AnotherThread,
                                                    .atLeastMs = 150},
                                           WaitCase{.name = "AnswerAtOnce", .answerAfterMs = 0},
                                           WaitCase{.name = "NoAnswer",
                                                    .answerAfterMs = std::nullopt,
                                                    .limitMs = 300,
                                                    .ends = Ends::AtTheLimit,
                                                    .atLeastMs = 300},
                                           WaitCase{.name = "AnswerAfterTheLimit",
                                                    .answerAfterMs = 600,
                                                    .limitMs = 200,
                                                    .ends = Ends::AtTheLimit,
                                                    .atLeastMs = 200},
                                           WaitCase{.name = "AnswerFromAnotherThreadAfterTheLimit",
                                                    .answerAfterMs = 600,
                                                    .from = StandInScript::From::AnotherThread,
                                                    .limitMs = 200,
                                                    .ends = Ends::AtTheLimit,
                                                    .atLeastMs = 200},
                                           WaitCase{.name = "TheAttemptsDeadlineFirst",
                                                    .answerAfterMs = std::nullopt,
                                                    .limitMs = 5000,
                                                    .attemptMs = 300,
                                                    .ends = Ends::AtTheDeadline,
                                                    .atLeastMs = 300},
                                           WaitCase{.name = "AnswerAfterTheAttemptsDeadline",
                                                    .answerAfterMs = 800,
                                                    .limitMs = 5000,
                                                    .attemptMs = 300,
                                                    .ends = Ends::AtTheDeadline,
                                                    .atLeastMs = 300}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
