#include <sys/socket.h>

#include "platform/http/SocketSend.h"

namespace zandrel::http {

ssize_t SendWithoutSignal(int socket, const void* data, size_t length) {
    return ::send(socket, data, length, MSG_NOSIGNAL);
}

}  // namespace zandrel::http
