#include "platform/http/ExchangeLoop.h"

#include <QSocketNotifier>
#include <QtGlobal>
#include <algorithm>
#include <climits>

namespace zandrel::http {

// The notifiers of one socket libcurl wants watched, made as libcurl first asks for each
// direction.
struct ExchangeLoop::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;

    void Disable() {
        if (read) read->setEnabled(false);
        if (write) write->setEnabled(false);
    }
};

ExchangeLoop::ExchangeLoop(CURLM* multi) : multi_(multi) {
    curlTimer_.setSingleShot(true);
    curlTimer_.setTimerType(Qt::PreciseTimer);
    connect(&curlTimer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &ExchangeLoop::OnSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &ExchangeLoop::OnTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

ExchangeLoop::~ExchangeLoop() {
    // The multi handle outlives this and closes its connections later; it must not call back.
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, nullptr);
}

void ExchangeLoop::Listen(Listener& listener) {
    // The client refuses a second request while one runs; none reaches this far.
    Q_ASSERT(!listener_);
    listener_ = &listener;
}

void ExchangeLoop::StopListening() {
    listener_ = nullptr;
    // No notifier is emitting now: the attempt that ends is not inside one's signal.
    retired_.clear();
}

int ExchangeLoop::OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept {
    try {
        static_cast<ExchangeLoop*>(self)->SetWatch(socket, what);
        return 0;
    } catch (...) {
        return -1;  // libcurl then fails the transfer
    }
}

int ExchangeLoop::OnTimer(CURLM*, long timeoutMs, void* self) noexcept {
    QTimer& timer = static_cast<ExchangeLoop*>(self)->curlTimer_;
    if (timeoutMs < 0) {
        timer.stop();
    } else {
        // 0 asks to be woken at once: from the event loop, never from inside libcurl.
        timer.start(static_cast<int>(std::min<long>(timeoutMs, INT_MAX)));
    }
    return 0;
}

void ExchangeLoop::SetWatch(curl_socket_t socket, int what) {
    auto it = watches_.find(socket);
    if (what == CURL_POLL_REMOVE) {
        if (it == watches_.end()) return;
        // libcurl may close the socket right after; a notifier must not watch it any more. It
        // may be the one whose signal is being handled, so it is deleted later.
        it->second->Disable();
        retired_.push_back(std::move(it->second));
        watches_.erase(it);
        return;
    }
    if (it == watches_.end()) it = watches_.emplace(socket, std::make_unique<Watch>()).first;
    Watch& watch = *it->second;
    const auto enable = [&](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type,
                            int events, bool on) {
        if (!notifier && !on) return;
        if (!notifier) {
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            connect(notifier.get(), &QSocketNotifier::activated, this,
                    [this, socket, events] { Act(socket, events); });
        }
        notifier->setEnabled(on);
    };
    enable(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN, (what & CURL_POLL_IN) != 0);
    enable(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT, (what & CURL_POLL_OUT) != 0);
}

void ExchangeLoop::Act(curl_socket_t socket, int events) {
    // Notifiers given up in an earlier round are not emitting now.
    retired_.clear();
    int running = 0;
    curl_multi_socket_action(multi_, socket, events, &running);
    // Only the attempt under way has transfers on the multi handle: one leaves it before its
    // attempt ends, and libcurl drops what it had to say of it.
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && listener_) {
            listener_->Finished(message->easy_handle, message->data.result);
        }
    }
    if (listener_) listener_->RoundDone();
}

}  // namespace zandrel::http
