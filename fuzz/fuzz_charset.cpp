// Reply decoding on any Content-Type and body: the first line is the header's value, the
// rest the body. A charset the system cannot convert may throw its own exception, nothing
// else may go wrong.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/http/HttpResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const zandrel::http::HttpResponse reply(
        200, {qMakePair(QByteArray("Content-Type"), contentType)}, body);
    try {
        reply.ContentAsString();
    } catch (const zandrel::EEncodingException&) {
    }
    return 0;
}
