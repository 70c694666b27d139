#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace zandrel::ui {

// Housekeeping, not part of the window's behaviour: hands the heap that a burst of work has
// freed (start-up, a request, a dialog) back to the system the next time the event loop waits
// for input. The allocator would otherwise keep those pages for the rest of the run. One trim
// per arming, not one per turn of the loop; no timer is involved.
class IdleHeapTrim : public QObject {
    Q_OBJECT
public:
    // Trims with ReleaseFreeHeap (HeapTrim.h): glibc's trim on Linux; elsewhere nothing.
    explicit IdleHeapTrim(QObject* parent = nullptr);
    // Trims with `release` instead, so that when and how often a trim runs can be watched
    // without reading the allocator.
    explicit IdleHeapTrim(std::function<void()> release, QObject* parent = nullptr);
    ~IdleHeapTrim() override;

    // Trims once, when the event loop next waits. Arming again before that changes nothing.
    void Arm();
    // Arms once `window` has been painted for the first time, so that the trim never delays
    // its first appearance.
    void ArmAfterFirstPaint(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Trim();

    QPointer<QWidget> awaitingPaint_;
    std::function<void()> release_;
    QMetaObject::Connection pending_;
};

}  // namespace zandrel::ui
