// Flushing on macOS. fsync(2) there hands the data to the drive, which may keep it in its own
// cache; fcntl(2) F_FULLFSYNC asks the drive to write that out too. File systems that cannot
// do so (some network ones) refuse F_FULLFSYNC, and fsync is then the best there is. Written
// from Apple's manual pages; no machine of ours compiles this.
#include <fcntl.h>
#include <unistd.h>

#include "settings/FileSystem.h"

namespace zandrel::settings {

bool FlushToDisk(int fd) { return ::fcntl(fd, F_FULLFSYNC) != -1 || ::fsync(fd) == 0; }

}  // namespace zandrel::settings
