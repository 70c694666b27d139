#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace zandrel::json {

// Writes an object of string members, compact, as UTF-8: no whitespace outside strings,
// exactly eight characters escaped (" \ / backspace tab line-feed form-feed carriage-return),
// every other character raw.
QByteArray WriteStringObject(const std::vector<std::pair<QString, QString>>& members);

}  // namespace zandrel::json
