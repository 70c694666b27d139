#include "ui/UserInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>

namespace zandrel::ui {

UserInputBlocker::UserInputBlocker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

UserInputBlocker::~UserInputBlocker() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool UserInputBlocker::IsUserInput(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

bool UserInputBlocker::eventFilter(QObject* watched, QEvent* event) {
    if (!IsUserInput(event)) return QObject::eventFilter(watched, event);
    // An ignored close event tells the window system the window stays open; the user can
    // close it again once the request has ended.
    event->ignore();
    return true;
}

}  // namespace zandrel::ui
