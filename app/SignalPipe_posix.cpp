#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/SignalPipe.h"

namespace zandrel {

namespace {

bool SetFlags(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

bool MakeSignalPipe(int ends[2]) {
    if (::pipe(ends) != 0) return false;
    if (SetFlags(ends[0]) && SetFlags(ends[1])) return true;
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    errno = error;
    return false;
}

}  // namespace zandrel
