// Flushing on macOS. fsync(2) there hands the data to the drive, which may keep it in its own
// cache; fcntl(2) F_FULLFSYNC asks the drive to write that out too. A file system that cannot
// do so (some network and external ones) refuses F_FULLFSYNC with ENOTSUP, EINVAL or ENOTTY,
// and fsync is then the best there is. Any other failure (EIO, ...) is the write's own and is
// reported, never covered by an fsync that might succeed. Written from Apple's manual pages;
// compiled by scripts/check-darwin-build, run by no machine of ours.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

bool FlushToDisk(int fd) {
    if (::fcntl(fd, F_FULLFSYNC) != -1) return true;
    if (errno != ENOTSUP && errno != EINVAL && errno != ENOTTY) return false;
    return ::fsync(fd) == 0;
}

}  // namespace zandrel::settings
