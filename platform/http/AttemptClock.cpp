#include "platform/http/AttemptClock.h"

#include <algorithm>
#include <utility>

namespace zandrel::http {
namespace {

std::chrono::milliseconds Limit(int ms) { return std::chrono::milliseconds(std::max(ms, 1)); }

}  // namespace

AttemptClock::AttemptClock(const Timeouts& timeouts, Clock clock)
    : timeouts_(timeouts), clock_(std::move(clock)), start_(clock_()), phaseStart_(start_) {}

bool AttemptClock::Follow(Progress progress, qint64 uploadSize) {
    const Phase before = phase_;
    if (phase_ == Phase::Connecting && progress.connected) phase_ = Phase::Sending;
    if (phase_ == Phase::Sending && progress.sent >= uploadSize) phase_ = Phase::Awaiting;
    if (phase_ == before) return false;
    phaseStart_ = Now();
    return true;
}

AttemptClock::Due AttemptClock::Deadline() const {
    const int longest = std::max({timeouts_.connectionMs, timeouts_.sendMs, timeouts_.responseMs});
    const int phaseLimit = phase_ == Phase::Connecting ? timeouts_.connectionMs
                           : phase_ == Phase::Sending  ? timeouts_.sendMs
                                                       : timeouts_.responseMs;
    Due due{phaseStart_ + Limit(phaseLimit), Rule::Phase};
    if (const TimePoint attemptEnd = start_ + Limit(longest); attemptEnd < due.at) {
        due = {attemptEnd, Rule::Attempt};
    }
    if (timeouts_.exchange && timeouts_.exchange->end <= due.at) {
        due = {timeouts_.exchange->end, Rule::Exchange};
    }
    return due;
}

bool AttemptClock::Overdue() const { return Now() >= Deadline().at; }

Failure AttemptClock::TimedOut() const {
    if (Deadline().rule == Rule::Exchange) return ExchangeTimedOut(timeouts_.exchange->limitMs);
    return http::TimedOut(phase_);
}

}  // namespace zandrel::http
