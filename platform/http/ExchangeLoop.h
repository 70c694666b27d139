#pragma once

#include <curl/curl.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http/HttpErrors.h"
#include "platform/http/HttpWire.h"

class QSocketNotifier;

namespace zandrel::http {

class Attempt;

// Where every attempt of a client runs: libcurl's multi-socket interface fed by the event loop.
// libcurl names the sockets it wants watched and the next moment it wants to be woken; a
// socket notifier per socket and one timer carry that out, and a local event loop sleeps until
// one of them, or the attempt's deadline, wakes it. Nothing polls, no callback of libcurl
// blocks, and the application keeps painting and serving its timers meanwhile.
//
// The deadline holds while this loop's local event loop is the innermost one, and only then:
// a wake-up ends only the loop it is sent to, and a loop nested inside ours (a modal dialog
// opened from a timer or a paint while an exchange sleeps) runs on until it is closed,
// whatever the deadline says; the attempt fails only after that. A modal dialog asked from
// the credentials callback, which runs between attempts but inside the exchange, suspends the
// exchange's whole bound the same way. So nothing may run another event loop inside an
// exchange: the caller takes no input meanwhile (OnExchange), and its credentials callback
// answers with what it already holds rather than asking.
//
// It lives as long as the multi handle, since libcurl announces a socket once and expects it
// to stay watched across attempts (a kept-alive connection).
class ExchangeLoop : public QObject {
public:
    explicit ExchangeLoop(CURLM* multi);
    ~ExchangeLoop() override;
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

private:
    friend class Attempt;
    struct Watch;

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self,
                        void* watch) noexcept;
    static int OnTimer(CURLM* multi, long timeoutMs, void* self) noexcept;

    void SetWatch(curl_socket_t socket, int what);
    void Act(curl_socket_t socket, int events);
    void Collect();
    // Ends the sleep of the attempt under way, if it sleeps.
    void Wake();

    CURLM* multi_;
    QTimer curlTimer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::vector<std::unique_ptr<Watch>> retired_;  // given up inside their own signal
    std::map<CURL*, CURLcode> finished_;
    Attempt* attempt_ = nullptr;   // the one under way
    QEventLoop* sleep_ = nullptr;  // while it sleeps
    bool woken_ = false;           // the sleep was ended by one of ours, not by a quit
};

// One attempt on the loop, from its making to its end: its clock and the phase it is in, the
// one deadline that follows from them, the transfer it waits for and the one whose progress
// sets the phase. Made by the transport for each attempt, the proxy's tunnel included; one at a
// time per loop.
//
// One attempt has one deadline: the end of the phase it is in, and never later than the
// longest of the three limits after the attempt began (name resolution to the last byte), so
// phases that are each slow but within their limit cannot add up to more, nor later than the
// end of the exchange the attempt belongs to. The deadline holds whatever the sockets are
// doing: it is checked on every wake-up, not only when they are quiet, and libcurl's callbacks
// ask Overdue() while they take in a reply.
class Attempt {
public:
    // Starts the clock in the connecting phase.
    Attempt(ExchangeLoop& loop, const Timeouts& timeouts);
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
    ENetHTTPClientException TimedOut() const;

private:
    friend class ExchangeLoop;

    // Called by the loop after every round of libcurl's work.
    void FollowPhase();
    bool Done() const;
    std::chrono::steady_clock::time_point Deadline() const;
    void ArmDeadline();
    void Sleep();

    ExchangeLoop& loop_;
    Timeouts timeouts_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point phaseStart_;
    Phase phase_ = Phase::Connecting;
    QTimer deadline_;
    CURL* awaited_ = nullptr;   // the transfer Run waits for
    CURL* followed_ = nullptr;  // the transfer whose progress sets the phase
    curl_off_t uploadSize_ = 0;
};

}  // namespace zandrel::http
