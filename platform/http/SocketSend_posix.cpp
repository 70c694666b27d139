#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>

#include "platform/http/SocketSend.h"

namespace zandrel::http {

// POSIX alone has no flag for it: SIGPIPE is blocked on this thread around the send, and a
// SIGPIPE the send raised is taken off the thread's pending signals before it is unblocked.
ssize_t SendWithoutSignal(int socket, const void* data, size_t length) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);

    const ssize_t sent = ::send(socket, data, length, 0);
    const int error = errno;
    if (sent < 0 && error == EPIPE && !alreadyPending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return sent;
}

}  // namespace zandrel::http
