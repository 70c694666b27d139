#include "platform/text/LogText.h"

namespace zandrel {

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
        } else if (u == 0x2028 || u == 0x2029 || QChar::category(u) == QChar::Other_Format) {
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

}  // namespace zandrel
