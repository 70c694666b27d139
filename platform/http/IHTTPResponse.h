#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace zandrel {

// One reply with a status line, whatever its status.
class IHTTPResponse {
public:
    virtual ~IHTTPResponse() = default;
    virtual int StatusCode() const = 0;
    // The body decoded by the charset of the reply's Content-Type, UTF-8 when none is named;
    // throws EEncodingException when that charset cannot be converted.
    virtual QString ContentAsString() const = 0;
    // The raw body.
    virtual QByteArray ContentAsBytes() const = 0;
    // The value of the first header of that name (compared without regard to case), or empty.
    virtual QString HeaderValue(const QString& name) const = 0;
};
using IHTTPResponsePtr = std::shared_ptr<const IHTTPResponse>;

}  // namespace zandrel
