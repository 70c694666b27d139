#include "platform/text/StrToIntDef.h"

#include <optional>

#include "platform/text/HexDigit.h"

namespace zandrel {
namespace {

// The hexadecimal digits after the prefix: one or more, at most eight of them significant.
std::optional<std::uint32_t> ParseHexDigits(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (QChar c : digits) {
        const int d = HexDigitValue(c.unicode());
        if (d < 0) return std::nullopt;
        if (significant > 0 || d != 0) {
            if (++significant > 8) return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// Decimal digits, no octal meaning; the magnitude may reach 2^31 so that the most negative
// value can be written with a "-" sign.
std::optional<std::uint64_t> ParseDecimalDigits(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9') return std::nullopt;
        value = value * 10 + (u - u'0');
        if (value > 2147483648ULL) return std::nullopt;
    }
    return value;
}

}  // namespace

std::int32_t StrToIntDef(QStringView text, std::int32_t fallback) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }

    const QStringView rest = text.mid(i);
    qsizetype hexPrefix = 0;
    if (!rest.isEmpty() && (rest[0] == u'$' || rest[0] == u'x' || rest[0] == u'X')) {
        hexPrefix = 1;
    } else if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) {
        hexPrefix = 2;
    }

    if (hexPrefix > 0) {
        const auto pattern = ParseHexDigits(rest.mid(hexPrefix));
        if (!pattern) return fallback;
        // Negation wraps around in 32 bits, as the pattern itself does.
        const std::uint32_t bits = negative ? (0U - *pattern) : *pattern;
        return static_cast<std::int32_t>(bits);
    }

    const auto magnitude = ParseDecimalDigits(rest);
    if (!magnitude) return fallback;
    if (negative) {
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude));
    }
    if (*magnitude > 2147483647ULL) return fallback;
    return static_cast<std::int32_t>(*magnitude);
}

}  // namespace zandrel
