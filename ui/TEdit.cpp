#include "ui/TEdit.h"

#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {
    // QLineEdit cuts texts at 32767 characters by default; a field's text is unlimited.
    setMaxLength(std::numeric_limits<int>::max());
    connect(this, &QLineEdit::textChanged, this, &TEdit::OnChangeTracking);
    connect(this, &QLineEdit::editingFinished, this, &TEdit::Commit);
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
