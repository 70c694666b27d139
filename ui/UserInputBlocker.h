#pragma once

#include <QObject>

namespace zandrel::ui {

// The window's rule while it waits for its service: while a blocker lives, the application
// delivers no user input to anything: mouse, keys, wheel, touch, tablet, shortcuts, drag and
// drop and close requests are swallowed, not queued, so nothing is replayed once the exchange
// has ended. Painting, resizing and the window system's other traffic go on, so the desktop
// never thinks the program hangs. The application told to quit is no input of the window's:
// it is the session's end, which the program takes whatever the window is doing
// (app/SessionEnd.h). The window hands one to its HTTP client for each exchange
// (TNetHTTPClient::OnExchange).
class UserInputBlocker : public QObject {
public:
    UserInputBlocker();
    ~UserInputBlocker() override;

    // True for the events the blocker swallows.
    static bool IsUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zandrel::ui
