// Written from Apple's setsockopt(2) and send(2) manual pages; compiled by
// scripts/check-darwin-build, run by no machine of ours.
#include <sys/socket.h>

#include "platform/http/SocketSend.h"

namespace zandrel::http {

ssize_t SendWithoutSignal(int socket, const void* data, size_t length) {
    // setsockopt(2): SO_NOSIGPIPE, "do not generate SIGPIPE, instead return EPIPE". Setting it
    // again on every send costs one system call and needs no state.
    const int on = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    return ::send(socket, data, length, 0);
}

}  // namespace zandrel::http
