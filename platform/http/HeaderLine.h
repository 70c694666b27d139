#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QPair>
#include <optional>

namespace zandrel::http {

// One header line as every reader of replies takes it (the service's through libcurl, a
// proxy's to CONNECT): the name before the first colon and the value after it, both without
// surrounding whitespace. A line with no name (no colon, or a colon first) is nothing.
std::optional<QPair<QByteArray, QByteArray>> SplitHeaderLine(QByteArrayView line);

}  // namespace zandrel::http
