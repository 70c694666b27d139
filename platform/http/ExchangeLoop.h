#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace zandrel::http {

// Where every attempt of a client runs: libcurl's multi-socket interface fed by the event loop.
// libcurl names the sockets it wants watched and the next moment it wants to be woken; a
// socket notifier per socket and one timer carry that out, and each time one of them fires the
// loop lets libcurl work and tells the attempt under way (its Listener) what came of it. It
// holds nothing of an attempt: the attempt waits for what it needs and decides when to wake
// (see Attempt). Nothing polls, and no callback of libcurl blocks.
//
// It lives as long as the multi handle, since libcurl announces a socket once and expects it
// to stay watched across attempts (a kept-alive connection).
class ExchangeLoop : public QObject {
public:
    // What the loop tells the attempt under way.
    class Listener {
    public:
        // libcurl is done with `easy`, with that result.
        virtual void Finished(CURL* easy, CURLcode result) = 0;
        // A round of libcurl's work has ended: a socket was ready, or libcurl's timer ran out.
        virtual void RoundDone() = 0;

    protected:
        ~Listener() = default;
    };

    explicit ExchangeLoop(CURLM* multi);
    ~ExchangeLoop() override;
    ExchangeLoop(const ExchangeLoop&) = delete;
    ExchangeLoop& operator=(const ExchangeLoop&) = delete;

    CURLM* multi() const { return multi_; }

    // The attempt under way listens from here until it stops; one at a time.
    void Listen(Listener& listener);
    void StopListening();

private:
    struct Watch;

    static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* self,
                        void* watch) noexcept;
    static int OnTimer(CURLM* multi, long timeoutMs, void* self) noexcept;

    void SetWatch(curl_socket_t socket, int what);
    void Act(curl_socket_t socket, int events);

    CURLM* multi_;
    QTimer curlTimer_;
    std::map<curl_socket_t, std::unique_ptr<Watch>> watches_;
    std::vector<std::unique_ptr<Watch>> retired_;  // given up inside their own signal
    Listener* listener_ = nullptr;
};

}  // namespace zandrel::http
