#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QDialog;
class QWidget;

namespace zandrel::test {

// Every modal dialog that comes up in a test program of the window or the dialogs is one the
// test expects: a DialogAnswerer answers it, or the test answers it in its own way
// (DialogsExpected). One that nobody expects (no answerer alive, or none with an answer left)
// would wait for a click until the suite's time-out; the test main's DialogWatch closes it at
// once instead, as no button would (the program reads that as mrCancel), and fails the running
// test with what it showed.

// What a dialog shows, as a test reads it: its QLabel "title" and its text box "message".
struct DialogText {
    QString title;
    QString message;
};
DialogText TextOf(const QWidget& dialog);

// Whoever answers dialogs says here whether it still expects one.
class DialogExpectation {
public:
    DialogExpectation(const DialogExpectation&) = delete;
    DialogExpectation& operator=(const DialogExpectation&) = delete;
    virtual bool ExpectsADialog() const = 0;

    // Whether anything alive expects a dialog now.
    static bool AnyExpectsADialog();

protected:
    DialogExpectation();
    virtual ~DialogExpectation();
};

// While one lives, the dialogs that come up are the test's own to answer, by keys, a click of
// its own or the application's quit.
class DialogsExpected : public DialogExpectation {
public:
    DialogsExpected() = default;
    bool ExpectsADialog() const override { return true; }
};

// Ends `dialog` as none of its buttons would, once its own event loop runs (it may be showing
// still): the message dialog then gives mrCancel.
void CloseWithoutAnswer(QDialog& dialog);

// The test main's watch over the application's modal dialogs.
class DialogWatch : public QObject {
public:
    // Watches every object of `application`'s as its event filter.
    explicit DialogWatch(QObject* application);

    // What each dialog it closed showed, in order, for as long as the program runs.
    static QList<DialogText> Unexpected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zandrel::test
