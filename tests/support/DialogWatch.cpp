#include "tests/support/DialogWatch.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace zandrel::test {
namespace {

// On the GUI thread alone, as the dialogs are.
std::vector<const DialogExpectation*>& Expectations() {
    static std::vector<const DialogExpectation*> expectations;
    return expectations;
}

QList<DialogText>& Closed() {
    static QList<DialogText> closed;
    return closed;
}

// No button of a message dialog answers this (theirs are mrOk to mrYesToAll, and mrNone is 0).
constexpr int kNoButton = -1;

}  // namespace

DialogText TextOf(const QWidget& dialog) {
    DialogText text;
    if (const auto* title = dialog.findChild<QLabel*>(QStringLiteral("title"))) {
        text.title = title->text();
    }
    if (const auto* message = dialog.findChild<QPlainTextEdit*>(QStringLiteral("message"))) {
        text.message = message->toPlainText();
    }
    return text;
}

DialogExpectation::DialogExpectation() { Expectations().push_back(this); }

DialogExpectation::~DialogExpectation() {
    auto& expectations = Expectations();
    expectations.erase(std::remove(expectations.begin(), expectations.end(), this),
                       expectations.end());
}

bool DialogExpectation::AnyExpectsADialog() {
    const auto& expectations = Expectations();
    return std::any_of(expectations.begin(), expectations.end(),
                       [](const DialogExpectation* e) { return e->ExpectsADialog(); });
}

void CloseWithoutAnswer(QDialog& dialog) {
    QTimer::singleShot(0, &dialog, [d = QPointer<QDialog>(&dialog)] {
        if (d) d->done(kNoButton);
    });
}

DialogWatch::DialogWatch(QObject* application) : QObject(application) {
    application->installEventFilter(this);
}

QList<DialogText> DialogWatch::Unexpected() { return Closed(); }

bool DialogWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && dialog->isModal() &&
            !DialogExpectation::AnyExpectsADialog()) {
            const DialogText text = TextOf(*dialog);
            Closed() << text;
            ADD_FAILURE() << "A dialog came up that no test expected, and was closed unanswered: \""
                          << text.title.toStdString() << "\": " << text.message.toStdString();
            CloseWithoutAnswer(*dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zandrel::test
