#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace zandrel::ui {

// The window's disabled look: a disabled control keeps its normal colours and is drawn at
// 0.6 of its opacity, so that a disabled drop button reads as "not yet" rather than as a
// different control. Lives as a child of the control it fades.
class DisabledFade : public QObject {
    Q_OBJECT
public:
    static constexpr qreal kOpacity = 0.6;

    explicit DisabledFade(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    QPointer<QWidget> control_;
};

}  // namespace zandrel::ui
