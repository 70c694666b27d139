#include "platform/http/HttpResponse.h"

#include <iconv.h>

#include <QStringList>
#include <cerrno>
#include <memory>

#include "platform/text/LogText.h"

namespace zandrel::http {
namespace {

// iconv descriptors are closed however decoding ends.
class Converter {
public:
    explicit Converter(const QByteArray& from) : cd_(iconv_open("UTF-8", from.constData())) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

QByteArray ToUtf8(const QByteArray& body, const QString& charset) {
    // iconv reads suffixes such as "//IGNORE" or "//TRANSLIT" as instructions; a charset
    // named by a server is a name and nothing more.
    const QByteArray name = charset.toLatin1();
    const bool fromHeader = QString::fromLatin1(name) == charset;
    // A name from a header holds its bytes one character per byte; the log reads them as UTF-8
    // where they are.
    const auto unsupported = [&] {
        return EEncodingException("Unsupported charset: " +
                                  (fromHeader ? HeaderTextForLog(name) : charset).toStdString());
    };
    if (charset.contains(u'/') || name.contains('\0') || !fromHeader) throw unsupported();
    Converter converter(name);
    if (!converter.valid()) throw unsupported();

    static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    QByteArray out;
    out.reserve(body.size() * 2 + 16);
    char buffer[4096];
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = static_cast<size_t>(body.size());
    for (;;) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A null input flushes the converter's state at the end.
        const size_t result =
            iconv(converter.get(), inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0) break;
            continue;
        }
        if (error == E2BIG) continue;
        // EILSEQ: an invalid sequence; EINVAL: an incomplete one at the end of the body.
        out.append(kReplacement);
        if (error == EINVAL) break;
        ++in;
        --inLeft;
        if (inLeft == 0) break;
    }
    return out;
}

}  // namespace

QString CharsetOf(const QString& contentType) {
    const QStringList parts = contentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype equals = parts[i].indexOf(u'=');
        if (equals < 0) continue;
        if (parts[i].left(equals).trimmed().compare(u"charset", Qt::CaseInsensitive) != 0) continue;
        QString value = parts[i].mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            value = value.mid(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

QString DecodeText(const QByteArray& body, const QString& charset) {
    if (charset.isEmpty()) return QString::fromUtf8(body);
    // What the service nearly always names, for a body that is what it says: the converter
    // would hand back the same bytes, and opening one costs more than reading the reply.
    if (charset.compare(u"utf-8", Qt::CaseInsensitive) == 0 && QByteArrayView(body).isValidUtf8()) {
        return QString::fromUtf8(body);
    }
    return QString::fromUtf8(ToUtf8(body, charset));
}

HttpResponse::HttpResponse(int status, HeaderList headers, QByteArray body)
    : status_(status), headers_(std::move(headers)), body_(std::move(body)) {}

QString HttpResponse::ContentAsString() const {
    return DecodeText(body_, CharsetOf(HeaderValue(QStringLiteral("Content-Type"))));
}

QString HttpResponse::HeaderValue(const QString& name) const {
    return QString::fromLatin1(headers_.First(name.toLatin1()));
}

}  // namespace zandrel::http
