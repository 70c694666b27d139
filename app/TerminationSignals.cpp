#include "app/TerminationSignals.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "app/SignalPipe.h"

namespace zandrel {

namespace {

// Where the handler writes. Set before any handler is installed and cleared only after the
// last one is removed, so a handler never sees it change.
volatile std::sig_atomic_t pipeWriteEnd = -1;

void OnSignal(int signal) {
    // write() is one of the few calls a handler may make; errno is the interrupted code's.
    const int saved = errno;
    const auto number = static_cast<unsigned char>(signal);
    // A full pipe holds signals enough to end the session; this one may go.
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &number, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals() {
    Q_ASSERT(pipeWriteEnd < 0);
    int ends[2];
    if (!MakeSignalPipe(ends)) return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    pipeWriteEnd = writeEnd_;
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Drain);

    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction ours {};
        ours.sa_handler = &OnSignal;
        sigemptyset(&ours.sa_mask);
        // The code a signal interrupts goes on: its calls are restarted, not failed.
        ours.sa_flags = SA_RESTART;
        taken_[i] = ::sigaction(kSignals[i], &ours, &previous_[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (taken_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    if (readEnd_ < 0) return;
    pipeWriteEnd = -1;
    delete notifier_;
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationSignals::Drain() {
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(readEnd_, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) emit Received(numbers[i]);
    }
}

}  // namespace zandrel
