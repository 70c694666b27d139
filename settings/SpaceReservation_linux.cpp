// Reserving space on Linux with fallocate. FALLOC_FL_KEEP_SIZE: the blocks are taken, but the
// file's length stays, so a failure or a kill right after leaves the old content exactly as it
// was, without a tail of zeros. File systems that reserve nothing (ramfs, some FUSE and
// network file systems) answer EOPNOTSUPP.
#include <fcntl.h>

#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

int ReserveSpace(int fd, off_t length) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0) return 0;
        if (errno != EINTR) break;
    }
    return errno;
}

}  // namespace zandrel::settings
