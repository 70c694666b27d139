#pragma once

#include <curl/curl.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/http/HttpErrors.h"
#include "platform/http/HttpWire.h"

class QSocketNotifier;

namespace zandrel::http {

// Where every attempt of a client runs: libcurl's multi-socket interface fed by the event loop.
// libcurl names the sockets it wants watched and the next moment it wants to be woken; a
// socket notifier per socket and one timer carry that out, and a local event loop sleeps until
// one of them, or the attempt's deadline, wakes it. Nothing polls, no callback of libcurl
// blocks, and the application keeps painting and serving its timers meanwhile.
//
// One attempt has one deadline: the end of the phase it is in, and never later than the
// longest of the three limits after the attempt began (name resolution to the last byte), so
// phases that are each slow but within their limit cannot add up to more, nor later than the
// end of the exchange the attempt belongs to. The deadline holds whatever the sockets are
// doing: it is checked on every wake-up, not only when they are quiet, and libcurl's callbacks
// ask Overdue() while they take in a reply.
//
// It lives as long as the multi handle, since libcurl announces a socket once and expects it
// to stay watched across attempts (a kept-alive connection).
class ExchangeLoop : public QObject {
public:
    explicit ExchangeLoop(CURLM* multi);
    ~ExchangeLoop() override;
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    // Starts an attempt's clock in the connecting phase; EndAttempt stops it.
    void BeginAttempt(const Timeouts& timeouts);
    void EndAttempt();

    // Runs `easy` on the multi handle until libcurl is done with it and returns its result.
    // With `uploadSize` set, the attempt's phases follow the transfer: connected, then the
    // request sent (that many body bytes). Throws ENetHTTPClientException at the deadline, or
    // when the application quits meanwhile.
    // `whenDone` runs once libcurl is done, while the handle is still on the multi handle (a
    // connection made with CURLOPT_CONNECT_ONLY is still there to be taken over).
    CURLcode Run(CURL* easy, std::optional<curl_off_t> uploadSize,
                 const std::function<void(CURLcode)>& whenDone = {});

    enum class Ready { Read, Write };
    // Sleeps until `socket`, one of our own rather than libcurl's, is ready; throws as Run.
    void Wait(int socket, Ready ready);

    // Whether the attempt's deadline has passed; asked by libcurl's callbacks, which libcurl
    // may call many times in one go while data keeps coming.
    bool Overdue() const;

    // The failure of an attempt past its deadline: the exchange's whole bound, or the phase
    // the attempt is in.
    ENetHTTPClientException TimedOut() const;

private:
    struct Watch;

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self,
                        void* watch) noexcept;
    static int OnTimer(CURLM* multi, long timeoutMs, void* self) noexcept;

    void SetWatch(curl_socket_t socket, int what);
    void Act(curl_socket_t socket, int events);
    void Collect();
    void FollowPhase();
    void ArmDeadline();
    std::chrono::steady_clock::time_point Deadline() const;
    void Sleep();

    CURLM* multi_;
    QTimer curlTimer_;
    QTimer deadlineTimer_;
    QEventLoop* loop_ = nullptr;  // while an attempt sleeps
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::vector<std::unique_ptr<Watch>> retired_;  // given up inside their own signal
    std::map<CURL*, CURLcode> finished_;

    // The attempt under way.
    bool attempt_ = false;
    Timeouts timeouts_;
    std::chrono::steady_clock::time_point attemptStart_;
    std::chrono::steady_clock::time_point phaseStart_;
    Phase phase_ = Phase::Connecting;
    CURL* awaited_ = nullptr;   // the transfer Run waits for
    CURL* followed_ = nullptr;  // the transfer whose progress sets the phase
    curl_off_t uploadSize_ = 0;
};

}  // namespace zandrel::http
