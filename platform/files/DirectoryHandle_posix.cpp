// Directory handles with what POSIX gives: O_SEARCH where the system defines it
// (POSIX.1-2008; macOS has it), which, like the handle the Linux set opens, asks only for
// search permission. Where it is missing the directory is opened for reading, so a directory on
// the way that may be searched but not read cannot be passed: the lookup then fails as for any
// directory that cannot be opened, and nothing is read or written elsewhere.
#include <fcntl.h>

#include "platform/files/FileSystemLookup.h"

namespace zandrel::files {

namespace {
#ifdef O_SEARCH
constexpr int kLookupOnly = O_SEARCH;
#else
constexpr int kLookupOnly = O_RDONLY;
#endif
}  // namespace

FileDescriptor OpenDirectoryHandle(int at, const char* name) {
    return FileDescriptor(::openat(at, name, kLookupOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

}  // namespace zandrel::files
