#include "ui/FixedFrame.h"

#include <QEvent>
#include <QWidget>

namespace zandrel::ui {

FixedFrame::FixedFrame(QWidget* window) : QObject(window) { window->installEventFilter(this); }

bool FixedFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && watched == parent()) {
        auto* window = static_cast<QWidget*>(watched);
        constexpr Qt::WindowStates kZoomed = Qt::WindowMaximized | Qt::WindowFullScreen;
        if (window->windowState() & kZoomed)
            window->setWindowState(window->windowState() & ~kZoomed);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zandrel::ui
