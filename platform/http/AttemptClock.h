#pragma once

#include <QtGlobal>
#include <chrono>
#include <functional>

#include "platform/http/HttpFailure.h"
#include "platform/http/HttpWire.h"

namespace zandrel::http {

// The time rules of one attempt, apart from its sockets: the phase it is in, when that began,
// and the one deadline that follows. The clock is given, so that the rules run without waiting
// in a test; the product gives steady_clock's.
//
// One attempt has one deadline: the end of the phase it is in, never later than the longest of
// the three limits after the attempt began (name resolution to the last byte), so phases that
// are each slow but within their limit cannot add up to more, nor later than the end of the
// exchange the attempt belongs to. A limit below 1 ms counts as 1 ms.
class AttemptClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    // Which rule gave the deadline, and so what has run out when it passes.
    enum class Rule {
        Phase,     // the limit of the phase the attempt is in
        Attempt,   // the longest limit, from the attempt's start
        Exchange,  // the end of the exchange; it decides when it falls with another
    };
    struct Due {
        TimePoint at;
        Rule rule;
    };

    // What the transfer whose progress sets the phase has done so far.
    struct Progress {
        bool connected = false;  // the connection (TLS included) is up
        qint64 sent = 0;         // body bytes sent
    };

    // Starts the attempt, in the connecting phase, at the clock's time.
    AttemptClock(const Timeouts& timeouts, Clock clock);

    TimePoint Now() const { return clock_(); }
    Phase phase() const { return phase_; }

    // Moves the phase on as far as `progress` takes it, never back: sending once connected,
    // awaiting once the `uploadSize` bytes of the body are sent. The new phase's limit counts
    // from now. True when the phase moved.
    bool Follow(Progress progress, qint64 uploadSize);

    Due Deadline() const;
    // Whether the deadline has passed: at it, the attempt is overdue.
    bool Overdue() const;
    // The failure of an attempt past its deadline: the exchange's whole bound, or the phase the
    // attempt is in, as the rule that gave the deadline says.
    Failure TimedOut() const;

private:
    Timeouts timeouts_;
    Clock clock_;
    TimePoint start_;
    TimePoint phaseStart_;
    Phase phase_ = Phase::Connecting;
};

}  // namespace zandrel::http
