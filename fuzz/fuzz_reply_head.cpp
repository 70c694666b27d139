// A status line and header block as the proxy tunnel and the reply reader see them. The
// proxy's reply reader must come to the same end however the bytes are split into reads (but
// for data after the tunnel's opening, which only a read that holds both can see), stay within
// its bounds, and never read a header the line splitter would not give.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/http/ConnectReplyReader.h"
#include "platform/http/HeaderLine.h"

namespace {

using zandrel::http::ConnectReplyReader;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Feeds `bytes` in pieces whose sizes come from `sizes`, then the end of the stream.
ConnectReplyReader::State Read(ConnectReplyReader& reader, QByteArrayView bytes,
                               QByteArrayView sizes) {
    ConnectReplyReader::State state = reader.state();
    qsizetype at = 0;
    for (qsizetype i = 0; at < bytes.size() && state == ConnectReplyReader::State::Reading; ++i) {
        const qsizetype piece = sizes.isEmpty()
                                    ? bytes.size()
                                    : 1 + static_cast<unsigned char>(sizes[i % sizes.size()]);
        const qsizetype take = std::min(piece, bytes.size() - at);
        state = reader.Feed(bytes.sliced(at, take));
        // Once the reply is decided, nothing more changes it.
        if (state != ConnectReplyReader::State::Reading) {
            Check(reader.Feed("more") == state);
        }
        at += take;
    }
    return state == ConnectReplyReader::State::Reading ? reader.End() : state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 8 bytes choose how the rest is split into reads.
    const QByteArrayView all(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArrayView sizes = all.first(std::min<qsizetype>(8, all.size()));
    const QByteArrayView bytes = all.sliced(sizes.size());

    ConnectReplyReader whole;
    ConnectReplyReader pieces;
    const auto a = Read(whole, bytes, {});
    const auto b = Read(pieces, bytes, sizes);
    // The one difference the split may make: bytes after the tunnel's opening that arrive in
    // the same read are the reader's to refuse, in a later read the TLS handshake's.
    const bool openedBeforeTheRest =
        a == ConnectReplyReader::State::Malformed && b == ConnectReplyReader::State::Open &&
        whole.failure()->words.contains(QStringLiteral("before the TLS handshake"));
    Check(a == b || openedBeforeTheRest);
    Check(a != ConnectReplyReader::State::Reading);
    if (a == ConnectReplyReader::State::Refused) {
        Check(whole.Refusal().status >= 300 && whole.Refusal().status <= 999);
        Check(whole.Refusal().body == pieces.Refusal().body);
        Check(whole.Refusal().headers == pieces.Refusal().headers);
        Check(whole.Refusal().body.size() <= zandrel::http::kMaxReplyBodyBytes);
        Check(whole.Refusal().headers.size() <= zandrel::http::kMaxReplyHeaderLines);
        for (const auto& [name, value] : whole.Refusal().headers) {
            Check(!name.isEmpty() && !name.contains(':') && !name.contains("\r\n"));
        }
    }
    if (a == ConnectReplyReader::State::Malformed) Check(whole.failure().has_value());

    // Every line as libcurl hands it to the reply reader.
    for (QByteArrayView rest = bytes; !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end + 1);
        if (const auto header = zandrel::http::SplitHeaderLine(line)) {
            Check(!header->first.isEmpty());
            Check(header->first == header->first.trimmed());
            Check(header->second == header->second.trimmed());
        }
        rest = rest.sliced(line.size());
    }
    return 0;
}
