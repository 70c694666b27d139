#include "ui/PathData.h"

#include <QStringList>
#include <QTransform>

namespace zandrel::ui {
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

}  // namespace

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

QPainterPath FitPath(const QPainterPath& path, const QSizeF& size, qreal outline) {
    const QRectF bounds = path.boundingRect();
    if (bounds.width() <= 0 || bounds.height() <= 0) return {};
    // The outline is centred on the path, so the path keeps half its width from every edge of
    // the box; the aspect ratio is not kept.
    const qreal half = outline / 2;
    QTransform transform;
    transform.translate(half, half);
    transform.scale((size.width() - outline) / bounds.width(),
                    (size.height() - outline) / bounds.height());
    transform.translate(-bounds.left(), -bounds.top());
    return transform.map(path);
}

}  // namespace zandrel::ui
