// The file-system user where POSIX is all there is: no separate file-system user exists, and
// the system checks file access against the effective user, so that is the one links are
// judged for.
#include <unistd.h>

#include "platform/files/FileSystemLookup.h"

namespace zandrel::files {

uid_t FileSystemUser() { return ::geteuid(); }

}  // namespace zandrel::files
