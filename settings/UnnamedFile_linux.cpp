// Unnamed temporary files on Linux: O_TMPFILE makes the file, and its descriptor's entry under
// /proc/self/fd gives it a name, which linkat allows without privilege (unlike AT_EMPTY_PATH).
#include <fcntl.h>
#include <unistd.h>

#include "settings/FileSystem.h"

namespace zandrel::settings {

namespace {

std::string ProcEntry(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

// Where /proc is not mounted the file could never be named: none is made then.
FileDescriptor CreateUnnamedFile(int dirFd) {
    FileDescriptor file(::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() >= 0 && ::access(ProcEntry(file.get()).c_str(), F_OK) != 0) file.Reset();
    return file;
}

bool NameUnnamedFile(int fd, int dirFd, const std::string& name) {
    return ::linkat(AT_FDCWD, ProcEntry(fd).c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace zandrel::settings
