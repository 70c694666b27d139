#pragma once

#include <sys/types.h>

#include <cstddef>

namespace zandrel::http {

// send(2) on a socket of ours that never raises SIGPIPE when the peer has gone: the failure
// comes back as EPIPE instead of ending the program. Each system has its own way of asking
// for that (SocketSend_linux.cpp, SocketSend_darwin.cpp, SocketSend_posix.cpp).
ssize_t SendWithoutSignal(int socket, const void* data, size_t length);

}  // namespace zandrel::http
