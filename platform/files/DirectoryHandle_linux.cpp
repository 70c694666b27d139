// Directory handles on Linux: O_PATH opens a directory the process may only search, and the
// handle serves every *at call made in it (a lookup, a new file, a rename), so no read
// permission is asked for.
#include <fcntl.h>

#include "platform/files/FileSystemLookup.h"

namespace zandrel::files {

FileDescriptor OpenDirectoryHandle(int at, const char* name) {
    return FileDescriptor(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace zandrel::files
