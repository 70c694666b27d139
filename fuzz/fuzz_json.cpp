// The JSON reader on any text: it must never crash, hang or overflow the stack, and a
// lookup on whatever it accepts must be safe.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto document = zandrel::json::Parse(text);
    if (document) {
        zandrel::json::GetValueText(&*document, u"status-text", QStringLiteral("fallback"));
        document->Find(u"vpn");
    }
    return 0;
}
