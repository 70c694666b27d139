#include "platform/http/HeaderLine.h"

namespace zandrel::http {

std::optional<QPair<QByteArray, QByteArray>> SplitHeaderLine(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return std::nullopt;
    const QByteArrayView name = line.first(colon).trimmed();
    if (name.isEmpty()) return std::nullopt;
    return QPair<QByteArray, QByteArray>{name.toByteArray(),
                                         line.sliced(colon + 1).trimmed().toByteArray()};
}

}  // namespace zandrel::http
