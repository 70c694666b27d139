#pragma once

#include <QByteArray>

namespace zandrel::settings {

// The checks a settings path (the file system's bytes) passes before it is read or written:
// shorter than 1024 bytes, not blank, no byte below 20 hexadecimal (for a UTF-8 path: no
// character below U+0020), and the directory part (everything before the last "/", the
// working directory when there is none) is an existing directory.
bool PathPassesChecks(const QByteArray& path);

}  // namespace zandrel::settings
