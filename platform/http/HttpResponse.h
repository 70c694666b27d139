#pragma once

#include <QByteArray>
#include <QString>

#include "platform/http/HeaderList.h"
#include "platform/http/HttpErrors.h"
#include "platform/http/IHTTPResponse.h"

namespace zandrel::http {

// The charset named by a Content-Type value: its "charset" parameter (name compared without
// regard to case), trimmed, surrounding double quotes removed; empty when there is none.
QString CharsetOf(const QString& contentType);

// The body as text in the given charset, UTF-8 when the charset is empty. Throws
// EEncodingException when the charset is not one the system can convert from. A byte
// sequence that is invalid in a known charset becomes U+FFFD and decoding goes on, as a
// browser shows such a page.
QString DecodeText(const QByteArray& body, const QString& charset);

// A reply as the caller gets it: status, headers and the raw body.
class HttpResponse : public IHTTPResponse {
public:
    HttpResponse(int status, HeaderList headers, QByteArray body);

    int StatusCode() const override { return status_; }
    QString ContentAsString() const override;
    QByteArray ContentAsBytes() const override { return body_; }
    QString HeaderValue(const QString& name) const override;

private:
    int status_;
    HeaderList headers_;
    QByteArray body_;
};

}  // namespace zandrel::http
