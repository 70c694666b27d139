// Reserving space where POSIX is all there is: nothing is reserved ahead, and the in-place
// writer writes the part beyond the old end first instead. Not posix_fallocate: it makes the
// file longer, so a failure or a kill right after would leave zeros after the old content, and
// glibc emulates it, where the file system reserves nothing, by reading the file (which may be
// write-only to us) and writing those zeros itself.
#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

int ReserveSpace(int, off_t) { return EOPNOTSUPP; }

}  // namespace zandrel::settings
