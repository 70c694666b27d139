#pragma once

#include <QLineEdit>
#include <QString>

// A single-line edit with the two change notifications the window relies on:
// - OnChangeTracking at every change of the text, typed or assigned;
// - OnChange when a change is committed: Return, or the focus moving from the field to another
//   control of the same window after an edit, and right after an assignment of a different
//   text. The window losing activation or being hidden (a dialog taking over, another window
//   clicked, the window closing) is not leaving the field and commits nothing.
// Assigning the text the field already holds raises neither. The text has no length limit.
class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

    // Hides QLineEdit::setText so that every assignment made through a TEdit also commits.
    void setText(const QString& text);

signals:
    void OnChangeTracking();
    void OnChange();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Commit();

    // The text as of the last commit, so that leaving an unchanged field commits nothing.
    QString committed_;
};
