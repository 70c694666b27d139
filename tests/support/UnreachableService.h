#pragma once

#include <QString>

namespace zandrel::test {

// A loopback service URL that nothing listens on (port 1): every request to it is refused at
// once, so a window started against it comes up without waiting for its first lookup.
inline QString UnreachableServiceUrl() { return QStringLiteral("https://127.0.0.1:1"); }

}  // namespace zandrel::test
