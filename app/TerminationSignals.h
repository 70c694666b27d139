// The signals by which a session ends from outside the window, handed over to the event loop:
// SIGTERM (logout, shutdown, kill), SIGHUP (the terminal closed), SIGINT (Ctrl+C in it).
#pragma once

#include <signal.h>

#include <QObject>
#include <array>

class QSocketNotifier;

namespace zandrel {

// A signal handler may do next to nothing safely, so it only writes the signal's number into
// a pipe (SignalPipe.h); a notifier on the pipe's other end tells the event loop, whichever loop
// runs: the application's, a dialog's or an exchange's. One at a time in a process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Takes the three signals over, except one the program was started with ignored (SIGHUP
    // under nohup, SIGINT in a background job), which stays ignored. Without a pipe the signals
    // keep their handling.
    TerminationSignals();
    // Gives the signals back the handling they had before.
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGHUP, SIGINT};

signals:
    // Once for each signal received, in the order they came.
    void Received(int signal);

private:
    void Drain();

    int readEnd_ = -1;
    int writeEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;  // a child
    std::array<bool, kSignals.size()> taken_{};
    std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace zandrel
