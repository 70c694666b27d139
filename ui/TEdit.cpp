#include "ui/TEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit cuts texts at 32767 characters by default; a field's text is unlimited.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, &TEdit::OnChangeTracking);
    // Not editingFinished: QLineEdit also raises it when the window merely loses activation.
    connect(this, &QLineEdit::returnPressed, this, &TEdit::Commit);
}

void TEdit::setText(const QString& text) {
    if (text == this->text()) return;
    QLineEdit::setText(text);
    committed_ = this->text();
    emit OnChange();
}

void TEdit::Commit() {
    if (text() == committed_) return;
    committed_ = text();
    emit OnChange();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // By now the application's focus is on the widget that takes it over, if any.
    const QWidget* next = QApplication::focusWidget();
    const bool leftForAnotherControl = event->reason() != Qt::ActiveWindowFocusReason &&
                                       event->reason() != Qt::PopupFocusReason && next &&
                                       next != this && next->window() == window();
    if (leftForAnotherControl) Commit();
}
