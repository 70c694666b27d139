#include "tests/support/DialogAnswerer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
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
    const DialogText text = TextOf(*dialog);
    s.title = text.title;
    s.message = text.message;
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
        return;
    }
    ADD_FAILURE() << "A dialog came up without the button " << name.toStdString()
                  << " the test was to press, and was closed unanswered: \""
                  << s.title.toStdString() << "\": " << s.message.toStdString();
    if (auto* unexpected = qobject_cast<QDialog*>(dialog)) {
        CloseWithoutAnswer(*unexpected);
    } else {
        dialog->hide();
    }
}

}  // namespace zandrel::test
