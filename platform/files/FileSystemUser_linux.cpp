// The file-system user on Linux, which a process may set apart from its effective user.
#include <sys/fsuid.h>

#include "platform/files/FileSystemLookup.h"

namespace zandrel::files {

// setfsuid with an id that is not valid changes nothing and gives the current one.
uid_t FileSystemUser() { return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))); }

}  // namespace zandrel::files
