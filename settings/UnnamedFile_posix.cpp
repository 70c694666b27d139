// Unnamed temporary files where POSIX is all there is (and on macOS): there are none, so every
// replacement writes a named temporary file beside the target. A save killed before its rename
// may then leave that file behind, which the next save removes.
#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

FileDescriptor CreateUnnamedFile(int) { return FileDescriptor(); }

bool NameUnnamedFile(int, int, const std::string&) {
    errno = EOPNOTSUPP;
    return false;
}

}  // namespace zandrel::settings
