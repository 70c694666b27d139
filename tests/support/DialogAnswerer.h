#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "tests/support/DialogWatch.h"

namespace zandrel::test {

// Answers the modal dialogs that come up while it lives, in order, by clicking the button
// with the given objectName ("mbYes", "mbNo", "mbOK", ...) with a real mouse click. Records
// what each dialog showed. A dialog without the button it is to press is not the one the test
// expected: it is closed without an answer, and the running test fails with what it showed.
// Once its answers are used up it expects no further dialog (DialogWatch.h).
class DialogAnswerer : public QObject, public DialogExpectation {
    Q_OBJECT
public:
    struct Seen {
        QString title;        // the text of the dialog's QLabel named "title", if any
        QString message;      // the text of the dialog's text box named "message"
        QStringList buttons;  // objectNames of its buttons, as laid out left to right
        QString pressed;
        // The other top-level windows on screen while it was up, by class name.
        QStringList otherWindows;
        // The window it stands on, by class name; empty for none.
        QString parent;
    };

    explicit DialogAnswerer(QStringList buttonsToPress);

    bool ExpectsADialog() const override { return !toPress_.isEmpty(); }

    QList<Seen> seen;

private:
    void Poll();

    QStringList toPress_;
    QTimer timer_;
};

}  // namespace zandrel::test
