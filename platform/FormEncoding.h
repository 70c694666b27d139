#pragma once

#include <QByteArray>
#include <QStringList>

namespace zandrel {

// The application/x-www-form-urlencoded body for name=value lines: each line split at its
// first "=", name and value as UTF-8 bytes with A-Z a-z 0-9 * - . _ kept, space as "+" and
// every other byte as "%" and two upper-case hex digits; pairs joined by "&". A line without
// "=", or starting with "=", contributes nothing.
QByteArray EncodeFormLines(const QStringList& lines);

}  // namespace zandrel
