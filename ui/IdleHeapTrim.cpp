#include "ui/IdleHeapTrim.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <utility>

#include "ui/HeapTrim.h"

namespace zandrel::ui {

IdleHeapTrim::IdleHeapTrim(QObject* parent) : IdleHeapTrim(ReleaseFreeHeap, parent) {}

IdleHeapTrim::IdleHeapTrim(std::function<void()> release, QObject* parent)
    : QObject(parent), release_(std::move(release)) {}

IdleHeapTrim::~IdleHeapTrim() { disconnect(pending_); }

void IdleHeapTrim::Arm() {
    if (pending_) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher) return;
    pending_ =
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleHeapTrim::Trim);
}

void IdleHeapTrim::ArmAfterFirstPaint(QWidget* window) {
    awaitingPaint_ = window;
    window->installEventFilter(this);
}

bool IdleHeapTrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == awaitingPaint_ && event->type() == QEvent::Paint) {
        // The paint runs before the loop next waits, so the trim comes after it.
        awaitingPaint_->removeEventFilter(this);
        awaitingPaint_ = nullptr;
        Arm();
    }
    return QObject::eventFilter(watched, event);
}

void IdleHeapTrim::Trim() {
    disconnect(pending_);
    pending_ = {};
    release_();
}

}  // namespace zandrel::ui
