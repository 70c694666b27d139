#include "platform/dialogs/FrameCentring.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zandrel {
namespace {

int Centred(int size, int centre, int low, int extent) {
    const int start = centre - size / 2;
    if (size >= extent) return low;
    return std::clamp(start, low, low + extent - size);
}

}  // namespace

// The widget's own idea of its frame is refreshed only when the window moves, which under X11
// may happen before the window manager has told the frame's extents; the platform window's is
// current.
QRect CurrentFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle && window.testAttribute(Qt::WA_WState_Created)) return handle->frameGeometry();
    return window.frameGeometry();
}

QPoint CentredFramePosition(const QSize& frameSize, const QPoint& centre, const QRect& area) {
    return {Centred(frameSize.width(), centre.x(), area.left(), area.width()),
            Centred(frameSize.height(), centre.y(), area.top(), area.height())};
}

FrameCentring::FrameCentring(QWidget* window, std::function<QPoint()> centre,
                             std::function<QRect()> area)
    : QObject(window), window_(window), centre_(std::move(centre)), area_(std::move(area)) {
    window->installEventFilter(this);
}

void FrameCentring::Place() {
    if (!window_ || placing_) return;
    placing_ = true;
    // move() places the frame's top-left corner (the window manager is told so), unlike
    // setGeometry(), which places the client area.
    window_->move(CentredFramePosition(CurrentFrame(*window_).size(), centre_(), area_()));
    placing_ = false;
}

bool FrameCentring::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || placing_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::Paint:
            if (CurrentFrame(*window_).size() != window_->size()) {
                // The frame is known: one last placement by it, then the window is the user's.
                window_->removeEventFilter(this);
                Place();
            } else if (event->type() == QEvent::Show && !shown_) {
                shown_ = true;
                Place();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zandrel
