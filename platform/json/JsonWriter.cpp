#include "platform/json/JsonWriter.h"

namespace zandrel::json {

namespace {

// Only these eight characters are escaped. Everything else, control characters and
// characters beyond ASCII included, goes out raw: the settings file's readers expect
// exactly this form, and every reader we accept turns it back into the same text.
void AppendString(QString& out, const QString& text) {
    out += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'/':
                out += u"\\/";
                break;
            case u'\b':
                out += u"\\b";
                break;
            case u'\t':
                out += u"\\t";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\f':
                out += u"\\f";
                break;
            case u'\r':
                out += u"\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    out += u'"';
}

}  // namespace

QByteArray WriteStringObject(const std::vector<std::pair<QString, QString>>& members) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [name, value] : members) {
        if (!first) out += u',';
        first = false;
        AppendString(out, name);
        out += u':';
        AppendString(out, value);
    }
    out += u'}';
    // A lone surrogate has no UTF-8 form; the conversion writes a question mark in its place,
    // so the file stays valid UTF-8 (and readable at the next start) whatever a field held.
    return out.toUtf8();
}

}  // namespace zandrel::json
