// The file-system user where POSIX is all there is: no separate file-system user exists, and
// the system checks file access against the effective user, so that is the one links are
// judged for.
#include <unistd.h>

#include "settings/FileSystem.h"

namespace zandrel::settings {

uid_t FileSystemUser() { return ::geteuid(); }

}  // namespace zandrel::settings
