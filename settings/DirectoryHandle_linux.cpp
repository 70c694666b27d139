// Directory handles on Linux: O_PATH opens a directory the process may only search, and the
// handle serves every *at call the save makes, so no read permission is asked for.
#include <fcntl.h>

#include "settings/FileSystem.h"

namespace zandrel::settings {

FileDescriptor OpenDirectoryHandle(int at, const char* name) {
    return FileDescriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace zandrel::settings
