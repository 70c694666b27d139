#pragma once

#include <QStringView>
#include <cstdint>

namespace zandrel {

// Converts a text to a signed 32-bit integer, or gives `fallback` when the text does not
// convert. Accepted: leading spaces, an optional sign, then either decimal digits within
// the signed 32-bit range, or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X"
// with at most eight significant digits read as a 32-bit pattern ("$FFFFFFFF" is -1).
// Nothing may follow the digits, not even a blank or a line break.
std::int32_t StrToIntDef(QStringView text, std::int32_t fallback);

}  // namespace zandrel
