#include "ui/IdleHeapTrim.h"

#include <QAbstractEventDispatcher>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zandrel::ui {

IdleHeapTrim::IdleHeapTrim(QObject* parent) : QObject(parent) {}

IdleHeapTrim::~IdleHeapTrim() { disconnect(pending_); }

void IdleHeapTrim::Arm() {
    if (pending_) return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher) return;
    pending_ =
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleHeapTrim::Trim);
}

void IdleHeapTrim::Trim() {
    disconnect(pending_);
    pending_ = {};
#if defined(__GLIBC__)
    // Releases every whole free page, in the middle of the heap as well as at its end.
    malloc_trim(0);
#endif
    ++trims_;
}

}  // namespace zandrel::ui
