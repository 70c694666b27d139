#include "platform/http/ExchangeLoop.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QtGlobal>
#include <algorithm>
#include <climits>
#include <utility>

#include "platform/http/HttpFailure.h"

namespace zandrel::http {
namespace {

// The easy handle belongs to the multi handle only while it runs; leaving early (a time-out,
// an exception) takes it out again, which also drops a half-used connection.
class MultiMembership {
public:
    MultiMembership(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
        if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
            FailureOf(Fault::NotStarted).Throw();
        }
    }
    ~MultiMembership() { curl_multi_remove_handle(multi_, easy_); }
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

}  // namespace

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
    Collect();
    if (!attempt_) return;
    attempt_->FollowPhase();
    if (attempt_->Done() || attempt_->Overdue()) Wake();
}

void ExchangeLoop::Collect() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) finished_[message->easy_handle] = message->data.result;
    }
}

void ExchangeLoop::Wake() {
    if (!sleep_) return;
    woken_ = true;
    sleep_->quit();
}

Attempt::Attempt(ExchangeLoop& loop, const Timeouts& timeouts, AttemptClock::Clock clock)
    : loop_(loop), clock_(timeouts, std::move(clock)) {
    // The client refuses a second request while one runs; none reaches this far.
    Q_ASSERT(!loop_.attempt_);
    loop_.attempt_ = this;
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { loop_.Wake(); });
}

Attempt::~Attempt() {
    loop_.attempt_ = nullptr;
    loop_.retired_.clear();
}

void Attempt::FollowPhase() {
    if (!followed_) return;
    curl_off_t connected = 0;
    curl_easy_getinfo(followed_, CURLINFO_PRETRANSFER_TIME_T, &connected);
    curl_off_t sent = 0;
    curl_easy_getinfo(followed_, CURLINFO_SIZE_UPLOAD_T, &sent);
    if (clock_.Follow({.connected = connected > 0, .sent = sent}, uploadSize_) &&
        deadline_.isActive()) {
        ArmDeadline();
    }
}

bool Attempt::Done() const { return awaited_ && loop_.finished_.count(awaited_) > 0; }

bool Attempt::Overdue() const { return clock_.Overdue(); }

void Attempt::ArmDeadline() {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(clock_.Deadline().at - clock_.Now());
    deadline_.start(static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
}

ENetHTTPClientException Attempt::TimedOut() const { return clock_.TimedOut().Exception(); }

void Attempt::Sleep() {
    if (!QCoreApplication::instance()) {
        FailureOf(Fault::NoEventLoop).Throw();
    }
    ArmDeadline();
    QEventLoop sleep;
    loop_.sleep_ = &sleep;
    loop_.woken_ = false;
    const auto awake = qScopeGuard([this] {
        loop_.sleep_ = nullptr;
        deadline_.stop();
    });
    sleep.exec();
    // Only our own wake-ups set the flag; anything else that ends the loop is the application
    // quitting, which tells every event loop to stop.
    if (!loop_.woken_) {
        FailureOf(Fault::Quitting).Throw();
    }
}

CURLcode Attempt::Run(CURL* easy, std::optional<curl_off_t> uploadSize) {
    loop_.finished_.erase(easy);
    awaited_ = easy;
    followed_ = uploadSize ? easy : nullptr;
    uploadSize_ = uploadSize.value_or(0);
    const auto done = qScopeGuard([this] { awaited_ = followed_ = nullptr; });
    // Made after the guard, so that the handle leaves the multi handle first.
    MultiMembership membership(loop_.multi_, easy);
    for (;;) {
        if (const auto it = loop_.finished_.find(easy); it != loop_.finished_.end()) {
            const CURLcode result = it->second;
            loop_.finished_.erase(it);
            return result;
        }
        if (Overdue()) throw TimedOut();
        Sleep();
    }
}

void Attempt::Wait(int socket, Ready ready) {
    QSocketNotifier notifier(socket,
                             ready == Ready::Read ? QSocketNotifier::Read : QSocketNotifier::Write);
    bool signalled = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop_, [&] {
        signalled = true;
        notifier.setEnabled(false);
        loop_.Wake();
    });
    for (;;) {
        if (Overdue()) throw TimedOut();
        if (signalled) return;
        Sleep();
    }
}

}  // namespace zandrel::http
