#include "platform/text/LogText.h"

namespace zandrel {
namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Unicode's Default_Ignorable_Code_Point property, from DerivedCoreProperties.txt of Unicode
// 15.0.0, adjacent ranges joined. Characters a renderer that does not support them draws as
// nothing, and the code points Unicode keeps free for more of the kind, so a later invisible
// character is escaped too. In ascending order.
constexpr CodePointRange kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x034F, 0x034F},    // combining grapheme joiner
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul choseong and jungseong fillers
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180B, 0x180F},    // Mongolian free variation selectors, vowel separator
    {0x200B, 0x200F},    // zero width space, (non-)joiner, direction marks
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates, deprecated format
    {0x3164, 0x3164},    // Hangul filler
    {0xFE00, 0xFE0F},    // variation selectors 1 to 16
    {0xFEFF, 0xFEFF},    // zero width no-break space (byte-order mark)
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF0, 0xFFF8},    // reserved
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol beam and phrase controls
    {0xE0000, 0xE0FFF},  // tags, variation selectors 17 to 256, reserved
};

bool IsDefaultIgnorable(char32_t u) {
    for (const CodePointRange& range : kDefaultIgnorable) {
        if (u < range.first) return false;
        if (u <= range.last) return true;
    }
    return false;
}

// The bytes `text` takes in UTF-8; a surrogate without its pair as the replacement character
// that stands in for it.
qsizetype Utf8Size(QStringView text) {
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            size += 1;
        } else if (u < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

}  // namespace

QString LogSafe(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond the first plane comes as a surrogate pair and is judged whole, so
        // that its escape is one, not two halves; a surrogate without its pair stays as it is.
        const QChar first = text[i];
        const bool pair =
            first.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(first, text[i + 1]) : first.unicode();
        switch (u) {
            case U'\\':
                out += u"\\\\";
                continue;
            case U'\n':
                out += u"\\n";
                continue;
            case U'\r':
                out += u"\\r";
                continue;
            case U'\t':
                out += u"\\t";
                continue;
            default:
                break;
        }
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        } else if (u == 0x2028 || u == 0x2029 || QChar::category(u) == QChar::Other_Format ||
                   IsDefaultIgnorable(u)) {
            out += u > 0xFFFF ? QStringLiteral("\\U%1").arg(unsigned(u), 8, 16, QLatin1Char('0'))
                              : QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        } else {
            out += text.sliced(i, pair ? 2 : 1);
        }
        if (pair) ++i;
    }
    return out;
}

QString LogSafe(QByteArrayView bytes) { return LogSafe(QString::fromUtf8(bytes)); }

QString LogExcerpt(QStringView text, qsizetype characters) {
    qsizetype cut = 0;
    for (qsizetype n = 0; n < characters && cut < text.size(); ++n) {
        const bool pair =
            text[cut].isHighSurrogate() && cut + 1 < text.size() && text[cut + 1].isLowSurrogate();
        cut += pair ? 2 : 1;
    }
    if (cut == text.size()) return LogSafe(text);
    const qsizetype rest = Utf8Size(text.sliced(cut));
    const QString more =
        rest == 1 ? QStringLiteral("1 more byte") : QStringLiteral("%1 more bytes").arg(rest);
    return LogSafe(text.first(cut)) + QStringLiteral("\u2026 (") + more + u')';
}

QString LogExcerpt(QByteArrayView bytes, qsizetype characters) {
    return LogExcerpt(QString::fromUtf8(bytes), characters);
}

QString HeaderTextForLog(QByteArrayView bytes) {
    return bytes.isValidUtf8() ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

}  // namespace zandrel
