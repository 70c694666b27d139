// Flushing with fsync, which on Linux (and by POSIX's intent) returns once the data is on the
// device.
#include <unistd.h>

#include "settings/FileSystem.h"

namespace zandrel::settings {

bool FlushToDisk(int fd) { return ::fsync(fd) == 0; }

}  // namespace zandrel::settings
