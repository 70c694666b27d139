#include "ui/TPath.h"

#include <QPainter>
#include <QTransform>

namespace {

// The words of the path data, split at runs of blanks and commas. Split by hand: a regular
// expression here would be the only one the window compiles, and would bring the engine's
// code and its compiled pattern into memory for the whole run.
QStringList Tokens(const QString& data) {
    QStringList tokens;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= data.size(); ++i) {
        const bool separator = i == data.size() || data[i].isSpace() || data[i] == u',';
        if (!separator && start < 0) start = i;
        if (separator && start >= 0) {
            tokens.append(data.mid(start, i - start));
            start = -1;
        }
    }
    return tokens;
}

QPainterPath ParsePathData(const QString& data) {
    QPainterPath path;
    const QStringList tokens = Tokens(data);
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

TPath::TPath(QWidget* parent) : QWidget(parent) {
    // A picture, not a control: it never takes the focus and lets clicks through.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPath::setData(const QString& data) {
    data_ = data;
    path_ = ParsePathData(data);
    Refit();
}

void TPath::setFillColor(const QColor& color) {
    fill_ = color;
    update();
}

void TPath::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Refit();
}

void TPath::Refit() {
    fitted_ = QPainterPath();
    const QRectF bounds = path_.boundingRect();
    if (bounds.width() > 0 && bounds.height() > 0) {
        // The outline is centred on the path, so the path keeps half its width from every
        // edge of the box; across and down are stretched independently, the aspect ratio is
        // not kept.
        const qreal half = kStrokeThickness / 2;
        const qreal targetWidth = width() - kStrokeThickness;
        const qreal targetHeight = height() - kStrokeThickness;
        QTransform transform;
        transform.translate(half, half);
        transform.scale(targetWidth / bounds.width(), targetHeight / bounds.height());
        transform.translate(-bounds.left(), -bounds.top());
        fitted_ = transform.map(path_);
    }
    update();
}

void TPath::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(fitted_, fill_);
    // Flat ends and mitred corners keep the tips of the shapes pointed.
    painter.strokePath(
        fitted_, QPen(Qt::black, kStrokeThickness, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
}
