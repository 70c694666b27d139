#include "tests/support/DialogAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>
#include <algorithm>

namespace zandrel::test {

DialogAnswerer::DialogAnswerer(QStringList buttonsToPress) : toPress_(std::move(buttonsToPress)) {
    connect(&timer_, &QTimer::timeout, this, &DialogAnswerer::Poll);
    timer_.start(5);
}

void DialogAnswerer::Poll() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) return;
    if (toPress_.isEmpty()) return;

    Seen s;
    if (auto* title = dialog->findChild<QLabel*>(QStringLiteral("title"))) s.title = title->text();
    if (auto* message = dialog->findChild<QPlainTextEdit*>(QStringLiteral("message"))) {
        s.message = message->toPlainText();
    }
    QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    for (QAbstractButton* b : buttons) s.buttons << b->objectName();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != dialog && window->isVisible()) {
            s.otherWindows << QString::fromLatin1(window->metaObject()->className());
        }
    }

    if (const QWidget* parent = dialog->parentWidget()) {
        s.parent = QString::fromLatin1(parent->metaObject()->className());
    }

    const QString name = toPress_.takeFirst();
    s.pressed = name;
    seen << s;
    // A dialog on the stack may reuse the last one's address: mark it, not its pointer.
    dialog->setProperty("answered", true);
    if (auto* button = dialog->findChild<QAbstractButton*>(name)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

}  // namespace zandrel::test
