#include "tests/support/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "platform/http/SocketSend.h"

namespace zandrel::test {

namespace {

// Until either side hangs up; stopping the server shuts the client's side.
void Relay(int a, int b) {
    pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
        if (::poll(ends, 2, -1) < 0) return;
        for (int i = 0; i < 2; ++i) {
            if (!ends[i].revents) continue;
            const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t m = http::SendWithoutSignal(ends[1 - i].fd, buffer + sent,
                                                          static_cast<size_t>(n - sent));
                if (m <= 0) return;
                sent += m;
            }
        }
    }
}

// Bytes the client sent after its CONNECT head would be lost to the relay, which reads the
// socket itself; so the tunnel opens only when none are pending.
void OpenTunnel(LoopbackConnection& c, int port) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (upstream >= 0 &&
        ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        !c.Pending() && c.Write("HTTP/1.1 200 Connection established\r\n\r\n")) {
        Relay(c.Socket(), upstream);
    }
    if (upstream >= 0) ::close(upstream);
}

}  // namespace

LoopbackProxy::LoopbackProxy(Refuse refusal)
    : LoopbackProxy(Handler([refusal = std::move(refusal)](LoopbackConnection& c) {
          if (c.Wait(refusal.delayMs)) c.Write(refusal.reply);
      })) {}

LoopbackProxy::LoopbackProxy(Tunnel tunnel)
    : LoopbackProxy(Handler([port = tunnel.port](LoopbackConnection& c) { OpenTunnel(c, port); })) {
}

LoopbackProxy::LoopbackProxy(Handler handler)
    : handler_(std::move(handler)), server_([this](LoopbackConnection& c) { Serve(c); }) {}

std::vector<std::string> LoopbackProxy::Heads() {
    std::lock_guard lock(mutex_);
    return heads_;
}

void LoopbackProxy::Serve(LoopbackConnection& c) {
    const std::string head = c.ReadHead();
    if (head.empty()) return;
    {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
    }
    handler_(c);
}

}  // namespace zandrel::test
