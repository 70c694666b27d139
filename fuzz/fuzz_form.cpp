// The form encoder: its output holds only the unreserved characters, "+", "%XX", "=" and
// "&", and decodes back to the UTF-8 of the lines it was given.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/text/FormEncoding.h"

namespace {

// Compares plain ASCII ranges, so a raw byte of 0x80 or above matches none of them and must arrive
// escaped.
bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

// Relies on the caller having checked the escapes first, since at(0) needs fromHex to give a byte;
// "a%2Bb+c" becomes "a+b c".
QByteArray Decode(const QByteArray& part) {
    QByteArray out;
    for (qsizetype i = 0; i < part.size(); ++i) {
        if (part[i] == '+') {
            out += ' ';
        } else if (part[i] == '%') {
            out += char(QByteArray::fromHex(part.mid(i + 1, 2)).at(0));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += part[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Malformed UTF-8 is replaced here, so the expected pairs are built from this text, not from
    // the raw input.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = text.split(u'\n');
    const QByteArray body = zandrel::EncodeFormLines(lines);

    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '%') {
            if (i + 2 >= body.size()) std::abort();
            const QByteArray hex = body.mid(i + 1, 2);
            // Lower-case digits fail too: "%2b" differs from its upper-case form.
            if (hex.size() != 2 || hex != hex.toUpper() || QByteArray::fromHex(hex).size() != 1) {
                std::abort();
            }
            i += 2;
        } else if (!Unreserved(c) && c != '+' && c != '=' && c != '&') {
            std::abort();
        }
    }

    // Every line with a name=value split contributes exactly one pair, in order.
    QList<QByteArray> expected;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        // Skips a line with no "=" (-1) or an empty name (0); "a=b=c" gives name "a", value "b=c".
        if (eq <= 0) continue;
        expected << line.left(eq).toUtf8() + '=' + line.mid(eq + 1).toUtf8();
    }
    // Splitting an empty array yields one empty item, which would count as a pair.
    const QList<QByteArray> pairs = body.isEmpty() ? QList<QByteArray>() : body.split('&');
    if (pairs.size() != expected.size()) std::abort();
    for (qsizetype i = 0; i < pairs.size(); ++i) {
        const qsizetype eq = pairs[i].indexOf('=');
        if (eq < 0) std::abort();
        if (Decode(pairs[i].left(eq)) + '=' + Decode(pairs[i].mid(eq + 1)) != expected[i]) {
            std::abort();
        }
    }
    return 0;
}
