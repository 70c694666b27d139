#pragma once

#include <QObject>

namespace zandrel::http {

// While it lives, the application delivers no user input to anything: mouse, keys, wheel,
// touch, tablet, shortcuts, drag and drop and close or quit requests are swallowed, not
// queued, so nothing is replayed once a request has ended. Painting, resizing and the
// window system's other traffic go on, so the desktop never thinks the program hangs.
class UserInputBlocker : public QObject {
public:
    UserInputBlocker();
    ~UserInputBlocker() override;

    // True for the events the blocker swallows.
    static bool IsUserInput(const QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zandrel::http
