// The end of the user's session, however the program is told of it, as one call.
#pragma once

#include <QObject>
#include <functional>

#include "app/TerminationSignals.h"

namespace zandrel {

// Told of the session's end in any of these ways, it calls `end`:
//   - a termination signal (SIGTERM, SIGHUP, SIGINT; TerminationSignals);
//   - the application told to quit (QEvent::Quit), which is how macOS's Quit in the Dock, its
//     logout and shutdown, a Linux desktop's session manager telling the program to die after
//     its logout's save, and a quit from the menu or the window's keys reach the program.
// Each comes when it comes, also while a dialog or an exchange waits in a loop of its own, and
// `end` runs there and then. A quit is accepted at once, never refused: the system takes an
// unaccepted quit for the user cancelling the logout. `end` must be safe to call any number of
// times; it is called each time the program is told, but not again from inside itself.
//
// The session manager's request to save (QGuiApplication's commitDataRequest, on Linux
// desktops that have one) calls `save` instead: it comes before a logout and at a checkpoint
// alike, with nothing to tell the two apart, and Qt asks that the program not end there. What
// the user typed is saved, and the logout's end comes after it as a quit (or a signal).
class SessionEnd : public QObject {
public:
    SessionEnd(std::function<void()> save, std::function<void()> end);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Whether the program has been told, by any of the ways above.
    bool Ended() const { return ended_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void End();

    std::function<void()> save_;
    std::function<void()> end_;
    TerminationSignals terminationSignals_;
    bool ended_ = false;
    bool ending_ = false;  // `end` is under way: what it sets off is part of it
};

}  // namespace zandrel
