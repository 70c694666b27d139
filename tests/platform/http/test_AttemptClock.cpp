// The time rules of one attempt, on a clock the test moves: which phase the transfer's progress
// puts the attempt in, the one deadline that follows, the rule that gave it, and the failure
// when it passes. The sockets' part (that the deadline fires on a silent or dripping
// connection, in the proxy's tunnel, across the attempts of an exchange) is test_HttpFailures'
// and test_HttpProxy's.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/AttemptClock.h"

namespace {

using zandrel::http::AttemptClock;
using zandrel::http::ExchangeBound;
using zandrel::http::Phase;
using zandrel::http::Timeouts;
using Cause = zandrel::ENetHTTPClientException::Cause;
using Rule = AttemptClock::Rule;
using std::chrono::milliseconds;

// What the attempt sees of its transfer at a moment after it began.
struct Seen {
    int atMs;
    bool connected = false;
    qint64 sent = 0;
};

struct DeadlineCase {
    const char* name;
    int connectionMs;
    int sendMs;
    int responseMs;
    std::optional<int> exchangeEndMs = std::nullopt;  // after the attempt's start; none unset
    qint64 uploadSize = 0;
    std::vector<Seen> progress = {};
    // Then:
    Phase phase = Phase::Connecting;
    int deadlineMs;  // after the attempt's start
    Rule rule;
    Cause cause = Cause::TimedOut;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) { *os << c.name; }

class AttemptDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(AttemptDeadlineTest, FollowsFromThePhaseAndTheLimits) {
    const DeadlineCase& c = GetParam();
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    auto now = start;
    Timeouts timeouts{c.connectionMs, c.sendMs, c.responseMs};
    constexpr qint64 kExchangeLimitMs = 2000;  // as the log tells it
    if (c.exchangeEndMs) {
        timeouts.exchange = ExchangeBound{start + milliseconds(*c.exchangeEndMs), kExchangeLimitMs};
    }
    AttemptClock clock(timeouts, [&now] { return now; });
    for (const Seen& seen : c.progress) {
        now = start + milliseconds(seen.atMs);
        clock.Follow({.connected = seen.connected, .sent = seen.sent}, c.uploadSize);
    }

    EXPECT_EQ(clock.phase(), c.phase);
    const AttemptClock::Due due = clock.Deadline();
    EXPECT_EQ(due.at - start, milliseconds(c.deadlineMs));
    EXPECT_EQ(due.rule, c.rule);
    // Overdue at the deadline, not a moment before.
    now = start + milliseconds(c.deadlineMs) - std::chrono::microseconds(1);
    EXPECT_FALSE(clock.Overdue());
    now = start + milliseconds(c.deadlineMs);
    EXPECT_TRUE(clock.Overdue());

    const auto failure = clock.TimedOut();
    EXPECT_EQ(failure.cause, c.cause);
    if (c.cause == Cause::TimedOut) {
        EXPECT_EQ(failure.phase, c.phase);
    } else {
        EXPECT_EQ(failure.phase, std::nullopt);
        EXPECT_TRUE(failure.words.contains(QStringLiteral("limit of 2 s")))
            << failure.words.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AttemptDeadlineTest,
    ::testing::Values(
        // Each phase by its own limit, counted from when the phase began.
        DeadlineCase{.name = "ConnectingEndsAtTheConnectionLimit",
                     .connectionMs = 300,
                     .sendMs = 400,
                     .responseMs = 500,
                     .deadlineMs = 300,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "SendingCountsFromTheConnection",
                     .connectionMs = 300,
                     .sendMs = 200,
                     .responseMs = 500,
                     .uploadSize = 10,
                     .progress = {{.atMs = 100, .connected = true}},
                     .phase = Phase::Sending,
                     .deadlineMs = 300,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "AwaitingCountsFromTheLastByteSent",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 300,
                     .uploadSize = 10,
                     .progress = {{.atMs = 50, .connected = true, .sent = 4},
                                  {.atMs = 120, .connected = true, .sent = 10}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 420,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "AGetAwaitsAsSoonAsItIsConnected",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 300,
                     .progress = {{.atMs = 50, .connected = true}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 350,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "NotConnectedYetIsStillConnecting",
                     .connectionMs = 1000,
                     .sendMs = 1200,
                     .responseMs = 200,
                     .progress = {{.atMs = 100}, {.atMs = 900}},
                     .deadlineMs = 1000,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "APhasesClockRestartsOnlyWhenThePhaseMoves",
                     .connectionMs = 300,
                     .sendMs = 200,
                     .responseMs = 1000,
                     .uploadSize = 10,
                     .progress = {{.atMs = 100, .connected = true},
                                  {.atMs = 150, .connected = true, .sent = 5}},
                     .phase = Phase::Sending,
                     .deadlineMs = 300,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "ThePhaseNeverMovesBack",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 300,
                     .uploadSize = 10,
                     .progress = {{.atMs = 50, .connected = true, .sent = 10}, {.atMs = 60}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 350,
                     .rule = Rule::Phase},
        // The whole attempt by the longest limit, however its phases share it: slow in every
        // phase, each within its limit (the TLS handshake takes 1 s), together over it.
        DeadlineCase{.name = "TheWholeAttemptEndsAtTheLimitHoweverItsPhasesShareIt",
                     .connectionMs = 1500,
                     .sendMs = 1500,
                     .responseMs = 1500,
                     .progress = {{.atMs = 1000, .connected = true}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 1500,
                     .rule = Rule::Attempt},
        // With room for the sum, the reply that came at 2.2 s is in time.
        DeadlineCase{.name = "WithRoomForTheSumThatAttemptIsInTime",
                     .connectionMs = 30000,
                     .sendMs = 30000,
                     .responseMs = 30000,
                     .progress = {{.atMs = 1000, .connected = true}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 30000,
                     .rule = Rule::Attempt},
        DeadlineCase{.name = "TheLongestLimitBoundsTheAttemptNotTheCurrentPhasesLimit",
                     .connectionMs = 200,
                     .sendMs = 200,
                     .responseMs = 1000,
                     .uploadSize = 10,
                     .progress = {{.atMs = 150, .connected = true},
                                  {.atMs = 300, .connected = true, .sent = 10}},
                     .phase = Phase::Awaiting,
                     .deadlineMs = 1000,
                     .rule = Rule::Attempt},
        // The exchange's end, when it comes first or at the same moment.
        DeadlineCase{.name = "TheExchangesEndComesFirst",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 1000,
                     .exchangeEndMs = 400,
                     .deadlineMs = 400,
                     .rule = Rule::Exchange,
                     .cause = Cause::ExchangeTimedOut},
        DeadlineCase{.name = "TheExchangesEndDecidesATie",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 1000,
                     .exchangeEndMs = 1000,
                     .deadlineMs = 1000,
                     .rule = Rule::Exchange,
                     .cause = Cause::ExchangeTimedOut},
        DeadlineCase{.name = "TheExchangesEndAfterThePhasesLeavesThePhase",
                     .connectionMs = 300,
                     .sendMs = 1000,
                     .responseMs = 1000,
                     .exchangeEndMs = 5000,
                     .deadlineMs = 300,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "AnExchangeEndedAlreadyIsOverdueAtOnce",
                     .connectionMs = 1000,
                     .sendMs = 1000,
                     .responseMs = 1000,
                     .exchangeEndMs = 0,
                     .deadlineMs = 0,
                     .rule = Rule::Exchange,
                     .cause = Cause::ExchangeTimedOut},
        // A limit of nothing, or less, is a millisecond.
        DeadlineCase{.name = "ALimitOfNothingIsAMillisecond",
                     .connectionMs = 0,
                     .sendMs = 500,
                     .responseMs = 500,
                     .deadlineMs = 1,
                     .rule = Rule::Phase},
        DeadlineCase{.name = "ANegativeLimitIsAMillisecond",
                     .connectionMs = -5,
                     .sendMs = 500,
                     .responseMs = 500,
                     .deadlineMs = 1,
                     .rule = Rule::Phase}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
