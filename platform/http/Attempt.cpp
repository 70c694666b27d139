#include "platform/http/Attempt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSocketNotifier>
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
    MultiMembership(CURLM* multi, CURL* easy)
        : multi_(multi), easy_(easy), joined_(curl_multi_add_handle(multi_, easy_) == CURLM_OK) {}
    ~MultiMembership() {
        if (joined_) curl_multi_remove_handle(multi_, easy_);
    }
    MultiMembership(const MultiMembership&) = delete;
    MultiMembership& operator=(const MultiMembership&) = delete;

    bool joined() const { return joined_; }

private:
    CURLM* multi_;
    CURL* easy_;
    bool joined_;
};

}  // namespace

Attempt::Attempt(ExchangeLoop& loop, const Timeouts& timeouts, AttemptClock::Clock clock)
    : loop_(loop), clock_(timeouts, std::move(clock)) {
    loop_.Listen(*this);
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline_, &QTimer::timeout, &deadline_, [this] { Wake(); });
}

Attempt::~Attempt() { loop_.StopListening(); }

void Attempt::Finished(CURL* easy, CURLcode result) {
    if (easy == awaited_) result_ = result;
}

void Attempt::RoundDone() {
    FollowPhase();
    if (result_ || Overdue()) Wake();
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

bool Attempt::Overdue() const { return clock_.Overdue(); }

Failure Attempt::TimedOut() const { return clock_.TimedOut(); }

void Attempt::Fail(const Failure& failure) {
    if (!failure_) failure_ = failure;
}

void Attempt::Throw(const Failure& failure) {
    Fail(failure);
    failure_->Throw();
}

void Attempt::ArmDeadline() {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(clock_.Deadline().at - clock_.Now());
    deadline_.start(static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX)));
}

void Attempt::Wake() {
    if (!sleep_) return;
    woken_ = true;
    sleep_->quit();
}

void Attempt::Sleep() {
    if (!QCoreApplication::instance()) Throw(FailureOf(Fault::NoEventLoop));
    ArmDeadline();
    QEventLoop sleep;
    sleep_ = &sleep;
    woken_ = false;
    const auto awake = qScopeGuard([this] {
        sleep_ = nullptr;
        deadline_.stop();
    });
    sleep.exec();
    // Only our own wake-ups set the flag; anything else that ends the loop is the application
    // quitting, which tells every event loop to stop.
    if (!woken_) Throw(FailureOf(Fault::Quitting));
}

CURLcode Attempt::Run(CURL* easy, std::optional<curl_off_t> uploadSize) {
    awaited_ = easy;
    result_.reset();
    followed_ = uploadSize ? easy : nullptr;
    uploadSize_ = uploadSize.value_or(0);
    const auto done = qScopeGuard([this] { awaited_ = followed_ = nullptr; });
    // Made after the guard, so that the handle leaves the multi handle first.
    const MultiMembership membership(loop_.multi(), easy);
    if (!membership.joined()) Throw(FailureOf(Fault::NotStarted));
    for (;;) {
        if (result_) return *result_;
        if (Overdue()) Throw(TimedOut());
        Sleep();
    }
}

void Attempt::Wait(int socket, Ready ready) {
    QSocketNotifier notifier(socket,
                             ready == Ready::Read ? QSocketNotifier::Read : QSocketNotifier::Write);
    bool signalled = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        signalled = true;
        notifier.setEnabled(false);
        Wake();
    });
    for (;;) {
        if (Overdue()) Throw(TimedOut());
        if (signalled) return;
        Sleep();
    }
}

}  // namespace zandrel::http
