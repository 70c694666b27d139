#include "ui/TPath.h"

#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

namespace {

constexpr qreal kStrokeThickness = 1.0;

QPainterPath ParsePathData(const QString& data) {
    QPainterPath path;
    const QStringList tokens =
        data.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    QChar command;
    for (qsizetype i = 0; i < tokens.size();) {
        const QString& token = tokens[i];
        if (token.size() == 1 && token[0].isLetter()) {
            command = token[0].toUpper();
            ++i;
            if (command == u'Z') path.closeSubpath();
            continue;
        }
        if (i + 1 >= tokens.size()) break;
        const QPointF point(tokens[i].toDouble(), tokens[i + 1].toDouble());
        i += 2;
        if (command == u'M') {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

}  // namespace

TPath::TPath(QWidget* parent) : QWidget(parent) {}

void TPath::setData(const QString& data) {
    data_ = data;
    path_ = ParsePathData(data);
    update();
}

void TPath::setFillColor(const QColor& color) {
    fill_ = color;
    update();
}

QPainterPath TPath::FittedPath() const {
    const QRectF bounds = path_.boundingRect();
    if (bounds.width() <= 0 || bounds.height() <= 0) return {};
    const qreal half = kStrokeThickness / 2;
    const qreal targetWidth = width() - kStrokeThickness;
    const qreal targetHeight = height() - kStrokeThickness;
    // Stretched across and down independently: the aspect ratio is not kept.
    QTransform transform;
    transform.translate(half, half);
    transform.scale(targetWidth / bounds.width(), targetHeight / bounds.height());
    transform.translate(-bounds.left(), -bounds.top());
    return transform.map(path_);
}

void TPath::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath fitted = FittedPath();
    painter.fillPath(fitted, fill_);
    painter.strokePath(fitted, QPen(Qt::black, kStrokeThickness));
}
