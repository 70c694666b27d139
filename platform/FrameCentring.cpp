#include "platform/FrameCentring.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace zandrel {
namespace {

int Centred(int size, int centre, int low, int extent) {
    const int start = centre - size / 2;
    if (size >= extent) return low;
    return std::clamp(start, low, low + extent - size);
}

}  // namespace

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
    window_->move(CentredFramePosition(window_->frameGeometry().size(), centre_(), area_()));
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
            if (window_->frameGeometry() != window_->geometry()) {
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
