#pragma once

#include <curl/curl.h>

#include <QTimer>
#include <chrono>
#include <optional>

#include "platform/http/AttemptClock.h"
#include "platform/http/ExchangeLoop.h"
#include "platform/http/HttpFailure.h"
#include "platform/http/HttpWire.h"

class QEventLoop;

namespace zandrel::http {

// One attempt on the loop, from its making to its end, and all it has: its clock and phase and
// the one deadline that follows (AttemptClock), the transfer it waits for and what became of
// it, the transfer whose progress sets the phase, and its sleep. Made by the transport for
// each attempt, the proxy's tunnel included; one at a time per loop.
//
// It sleeps in a local event loop until the loop tells it its transfer is done, a socket of its
// own is ready, or its deadline passes, while the application keeps painting and serving its
// timers. The deadline holds whatever the sockets are doing: it is checked on every wake-up,
// not only when they are quiet, and libcurl's callbacks ask Overdue() while they take in a
// reply.
//
// The deadline holds while this local event loop is the innermost one, and only then: a
// wake-up ends only the loop it is sent to, and a loop nested inside ours (a modal dialog
// opened from a timer or a paint while an exchange sleeps) runs on until it is closed,
// whatever the deadline says; the attempt fails only after that. A modal dialog asked from
// the credentials callback, which runs between attempts but inside the exchange, suspends the
// exchange's whole bound the same way. So nothing may run another event loop inside an
// exchange: the caller takes no input meanwhile (OnExchange), and its credentials callback
// answers with what it already holds rather than asking.
class Attempt final : private ExchangeLoop::Listener {
public:
    // Starts the clock in the connecting phase; the product's clock is steady_clock's.
    Attempt(ExchangeLoop& loop, const Timeouts& timeouts,
            AttemptClock::Clock clock = &std::chrono::steady_clock::now);
    ~Attempt();
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    // Runs `easy` on the multi handle until libcurl is done with it and returns its result.
    // With `uploadSize` set, the attempt's phases follow the transfer: connected, then the
    // request sent (that many body bytes). Throws ENetHTTPClientException at the deadline, or
    // when the application quits meanwhile. The handle leaves the multi handle before this
    // returns, which closes a connection made with CURLOPT_CONNECT_ONLY.
    CURLcode Run(CURL* easy, std::optional<curl_off_t> uploadSize);

    enum class Ready { Read, Write };
    // Sleeps until `socket`, one of our own rather than libcurl's, is ready; throws as Run.
    void Wait(int socket, Ready ready);

    // Whether the deadline has passed; asked by libcurl's callbacks, which libcurl may call
    // many times in one go while data keeps coming.
    bool Overdue() const;

    // The failure of an attempt past its deadline: the exchange's whole bound, or the phase
    // the attempt is in.
    Failure TimedOut() const;

    // The attempt's first failure, kept as libcurl keeps its error buffer: whoever meets a
    // problem first (the deadline, a bound of the reply, the proxy, the application quitting)
    // notes it here, and nothing noted later replaces it. Run and Wait throw it; the transport
    // reads it once when libcurl's transfer failed, before libcurl's own words.
    void Fail(const Failure& failure);
    const std::optional<Failure>& failure() const { return failure_; }
    // Notes `failure` unless another came first, and throws the first.
    [[noreturn]] void Throw(const Failure& failure);

private:
    void Finished(CURL* easy, CURLcode result) override;
    void RoundDone() override;

    void FollowPhase();
    void ArmDeadline();
    void Sleep();
    // Ends the sleep, if it sleeps.
    void Wake();

    ExchangeLoop& loop_;
    AttemptClock clock_;
    QTimer deadline_;
    CURL* awaited_ = nullptr;         // the transfer Run waits for
    std::optional<CURLcode> result_;  // and its result, once libcurl is done with it
    CURL* followed_ = nullptr;        // the transfer whose progress sets the phase
    curl_off_t uploadSize_ = 0;
    QEventLoop* sleep_ = nullptr;  // while it sleeps
    bool woken_ = false;           // the sleep was ended by one of ours, not by a quit
    std::optional<Failure> failure_;
};

}  // namespace zandrel::http
