#include "ui/RefreshIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace zandrel::ui {
namespace {

// A grey arrow running clockwise round a circle, with a gap at the top and its head at the
// gap's left end. Painted from a path on every request, so each size and pixel ratio gets
// its own sharp rendering instead of a scaled bitmap.
class RefreshIconEngine : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Designed on a 20 by 20 grid; the arrow keeps its proportions in any box.
        constexpr qreal kGrid = 20.0;
        const qreal side = qMin(rect.width(), rect.height());
        if (side <= 0) return;

        QColor colour(133, 133, 133);
        if (mode == QIcon::Disabled) colour.setAlphaF(0.4);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kGrid, side / kGrid);

        const QPointF centre(10.0, 10.5);
        constexpr qreal kRadius = 6.5;
        constexpr qreal kStartDegrees = 60.0;    // one o'clock
        constexpr qreal kSweepDegrees = -290.0;  // clockwise, to a little before eleven
        const QRectF circle(centre.x() - kRadius, centre.y() - kRadius, 2 * kRadius, 2 * kRadius);
        QPainterPath arc;
        arc.arcMoveTo(circle, kStartDegrees);
        arc.arcTo(circle, kStartDegrees, kSweepDegrees);
        painter->strokePath(arc, QPen(colour, 2.0, Qt::SolidLine, Qt::FlatCap));

        // The head sits on the arc's end and points along it, clockwise.
        const qreal end = qDegreesToRadians(kStartDegrees + kSweepDegrees);
        const QPointF tip0 = centre + QPointF(kRadius * qCos(end), -kRadius * qSin(end));
        const QPointF along(qSin(end), qCos(end));  // clockwise tangent, y downward
        const QPointF across(-along.y(), along.x());
        QPainterPath head;
        head.moveTo(tip0 + along * 3.5);
        head.lineTo(tip0 + across * 3.5);
        head.lineTo(tip0 - across * 3.5);
        head.closeSubpath();
        painter->fillPath(head, colour);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // QIcon asks for the size in device pixels already; draw at exactly that.
        QPixmap result = pixmap(size, mode, state);
        result.setDevicePixelRatio(scale);
        return result;
    }

    QIconEngine* clone() const override { return new RefreshIconEngine(*this); }
    QString key() const override { return QStringLiteral("zandrel-refresh"); }
    bool isNull() override { return false; }
};

}  // namespace

QIcon RefreshIcon() {
    // QIcon takes ownership of its engine.
    return QIcon(new RefreshIconEngine);
}

}  // namespace zandrel::ui
