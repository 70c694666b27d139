#include "platform/text/FormEncoding.h"

#include <QStringView>

namespace zandrel {

namespace {

void AppendByte(QByteArray& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
        out.append(static_cast<char>(byte));
    } else if (byte == ' ') {
        out.append('+');
    } else {
        const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(escape, 3);
    }
}

// Encodes the text's UTF-8 bytes one by one. A surrogate without its partner has no UTF-8
// form; it is sent as U+FFFD, as a browser submitting the same form would, rather than as
// bytes the service could not decode.
void AppendText(QByteArray& out, QStringView text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            AppendByte(out, static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            AppendByte(out, static_cast<unsigned char>(0xC0 | (c >> 6)));
            AppendByte(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            AppendByte(out, static_cast<unsigned char>(0xE0 | (c >> 12)));
            AppendByte(out, static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            AppendByte(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            AppendByte(out, static_cast<unsigned char>(0xF0 | (c >> 18)));
            AppendByte(out, static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
            AppendByte(out, static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            AppendByte(out, static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace

QByteArray EncodeFormLines(const QStringList& lines) {
    QByteArray body;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        if (!body.isEmpty()) body.append('&');
        AppendText(body, QStringView(line).first(equals));
        body.append('=');
        AppendText(body, QStringView(line).sliced(equals + 1));
    }
    return body;
}

}  // namespace zandrel
