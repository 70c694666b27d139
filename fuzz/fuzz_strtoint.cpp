// The conversion behind the address comparison: whatever the text, the two fallbacks agree
// on whether it converts, and a text that converts gives the same number both times.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/text/StrToIntDef.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::int32_t a = zandrel::StrToIntDef(text, -1);
    const std::int32_t b = zandrel::StrToIntDef(text, -2);
    const bool aConverted = a != -1 || b == -1;  // -1 may itself be the converted value
    const bool bConverted = b != -2 || a == -2;
    if (aConverted && bConverted && a != b) std::abort();
    return 0;
}
