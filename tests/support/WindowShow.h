#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace zandrel::test {

// Shows the window and waits until it is on the screen; false when it never got there.
[[nodiscard]] inline bool ShowExposed(QWidget& window) {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Shows the window and makes it the active one, as the user's click on it would; false when
// it never became active.
[[nodiscard]] inline bool ShowActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace zandrel::test
