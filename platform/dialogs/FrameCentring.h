#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>

class QWidget;

namespace zandrel {

// The top-left corner that puts a frame of `frameSize` with its centre on `centre`, moved
// the least needed to keep it inside `area` (to `area`'s top-left where it is larger).
QPoint CentredFramePosition(const QSize& frameSize, const QPoint& centre, const QRect& area);

// A top-level window's frame, title bar included, as the platform knows it now.
QRect CurrentFrame(const QWidget& window);

// Centres a top-level window's frame, title bar included, on a point, inside an area. A
// window manager's frame is known only after the window has been mapped: the window is placed
// when shown, by its client area, and once more as soon as its frame is known, and then left
// where the user puts it. Without a window manager (no frame) the first placement is final.
// Lives as a child of the window it places.
class FrameCentring : public QObject {
    Q_OBJECT
public:
    FrameCentring(QWidget* window, std::function<QPoint()> centre, std::function<QRect()> area);

    // Places the window by what is known of its frame now.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<QPoint()> centre_;
    std::function<QRect()> area_;
    bool placing_ = false;
    bool shown_ = false;
};

}  // namespace zandrel
