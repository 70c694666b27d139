#pragma once

#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QWidget>

namespace zandrel::test {

// Types `text` key by key; characters beyond ASCII arrive as key events carrying just their
// text, as an input method delivers them.
inline void Type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClicks(field, QString(c));
        } else {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// Replaces the field's text as the user does: select all, delete, type.
inline void Retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    Type(field, text);
}

}  // namespace zandrel::test
