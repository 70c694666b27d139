#pragma once

#include <QMetaObject>
#include <QObject>

namespace zandrel::ui {

// Housekeeping, not part of the window's behaviour: hands the heap that a burst of work has
// freed (start-up, a request, a dialog) back to the system the next time the event loop waits
// for input. The allocator would otherwise keep those pages for the rest of the run. One trim
// per arming, not one per turn of the loop; no timer is involved.
class IdleHeapTrim : public QObject {
    Q_OBJECT
public:
    explicit IdleHeapTrim(QObject* parent = nullptr);
    ~IdleHeapTrim() override;

    // Trims once, when the event loop next waits. Arming again before that changes nothing.
    void Arm();
    // How many trims have run so far.
    int Trims() const { return trims_; }

private:
    void Trim();

    QMetaObject::Connection pending_;
    int trims_ = 0;
};

}  // namespace zandrel::ui
