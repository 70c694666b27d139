#pragma once

#include <QByteArray>
#include <QStringList>

namespace zandrel {

// The application/x-www-form-urlencoded body for name=value lines: each line split at its
// first "=", name and value as UTF-8 bytes with A-Z a-z 0-9 * - . _ kept, space as "+" and
// every other byte as "%" and two upper-case hex digits; pairs joined by "&". A line without
// "=", or starting with "=", contributes nothing. A lone surrogate is encoded as U+FFFD
// (%EF%BF%BD), since it has no UTF-8 form.
QByteArray EncodeFormLines(const QStringList& lines);

}  // namespace zandrel
