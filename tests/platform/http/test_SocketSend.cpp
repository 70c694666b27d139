// Writing to a socket whose peer has gone fails with EPIPE and leaves the program running, in
// every system's way of asking for that (this program is built once per file that can run
// here). SIGPIPE keeps its default action, which would end the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/http/SocketSend.h"

namespace {

TEST(SendWithoutSignal, APeerThatHasGoneIsAnErrorNotASignal) {
    ::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(zandrel::http::SendWithoutSignal(ends[0], "hi", 2), 2);
    ::close(ends[1]);
    for (int i = 0; i < 3; ++i) {
        errno = 0;
        EXPECT_EQ(zandrel::http::SendWithoutSignal(ends[0], "again", 5), -1);
        EXPECT_EQ(errno, EPIPE);
    }
    ::close(ends[0]);
    // No SIGPIPE is left waiting to end the program later.
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

}  // namespace
