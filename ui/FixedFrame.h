#pragma once

#include <QObject>

class QWidget;

namespace zandrel::ui {

// The window is never zoomed: a request to maximise it or to show it full screen, from a
// window manager's menu or key, or from a title bar that offers a maximise button anyway (Qt's
// own on Wayland), is undone at once, so the window keeps its fixed size and frame. Lives as a
// child of the window.
class FixedFrame : public QObject {
public:
    explicit FixedFrame(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zandrel::ui
