// The pipe a signal handler writes to: neither end may ever block, since a handler held by a
// full pipe would hold the whole program, and neither may reach a program started meanwhile.
// Built with the system's own file and, as test_SignalPipe_posix, with the POSIX one, which no
// Linux build would otherwise compile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "app/SignalPipe.h"

namespace {

TEST(SignalPipe, NeitherEndBlocksNorOutlivesAnExec) {
    int ends[2] = {-1, -1};
    ASSERT_TRUE(zandrel::MakeSignalPipe(ends)) << errno;
    for (const int end : ends) {
        SCOPED_TRACE(end == ends[0] ? "read end" : "write end");
        EXPECT_TRUE(::fcntl(end, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(::fcntl(end, F_GETFD) & FD_CLOEXEC);
    }
    // Read from empty and written to full, the pipe answers at once rather than waiting.
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ssize_t written = 0;
    while ((written = ::write(ends[1], &byte, 1)) == 1) {
    }
    EXPECT_EQ(written, -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
