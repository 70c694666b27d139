#include "platform/http/AutoConfigWait.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/http/Attempt.h"

namespace zandrel::http {

// Counted by hand, as the system's retain and release count it: the wait holds one reference,
// and the system one for each retain it makes.
struct AutoConfigWait::Shared {
    Shared() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wake) != 0) {
            wake[0] = wake[1] = -1;
            return;
        }
        for (int fd : wake) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ~Shared() {
        for (int fd : wake) {
            if (fd >= 0) ::close(fd);
        }
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // One byte wakes the wait; nothing drains it, since the wait ends at the first.
    void Wake() const noexcept {
        const char byte = 0;
        while (wake[1] >= 0 && ::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }

    std::atomic<int> references{1};
    int wake[2] = {-1, -1};
    std::mutex mutex;  // guards what follows
    bool answered = false;
    AutoConfigAnswer answer;
};

AutoConfigWait::AutoConfigWait() : shared_(new Shared) {}

AutoConfigWait::~AutoConfigWait() { Release(shared_); }

void* AutoConfigWait::Info() const { return shared_; }

void* AutoConfigWait::Retain(void* info) {
    static_cast<Shared*>(info)->references.fetch_add(1, std::memory_order_relaxed);
    return info;
}

void AutoConfigWait::Release(void* info) {
    auto* shared = static_cast<Shared*>(info);
    if (shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

void AutoConfigWait::Answer(void* info, AutoConfigAnswer answer) noexcept {
    auto* shared = static_cast<Shared*>(info);
    {
        const std::lock_guard lock(shared->mutex);
        if (shared->answered) return;
        shared->answered = true;
        shared->answer = std::move(answer);
    }
    shared->Wake();
}

AutoConfigAnswer AutoConfigWait::Await(Attempt& attempt, std::chrono::milliseconds limit) {
    Shared& shared = *shared_;
    if (shared.wake[0] < 0) {
        return {.problem = QStringLiteral("there was no socket to wait for its answer on")};
    }
    // The limit is a timer of the same loop, so that it wakes the wait as the answer does.
    bool atLimit = false;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    limitTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limitTimer, &QTimer::timeout, [&] {
        atLimit = true;
        shared.Wake();
    });
    limitTimer.start(limit);
    for (;;) {
        {
            const std::lock_guard lock(shared.mutex);
            if (shared.answered) return std::move(shared.answer);
        }
        if (atLimit) {
            return {.problem = QStringLiteral("the script gave no answer within %1 ms")
                                   .arg(static_cast<qlonglong>(limit.count()))};
        }
        attempt.Wait(shared.wake[0], Attempt::Ready::Read);
    }
}

}  // namespace zandrel::http
