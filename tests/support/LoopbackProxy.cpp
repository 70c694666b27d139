#include "tests/support/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// Bytes the client sent after its request would be lost to the relay, which reads the socket
// itself; so the tunnel opens only when none are pending.
void OpenTunnel(LoopbackConnection& c, int port, const std::string& opened) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (upstream >= 0 &&
        ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        !c.Pending() && c.Write(opened)) {
        Relay(c.Socket(), upstream);
    }
    if (upstream >= 0) ::close(upstream);
}

// One byte of a SOCKS message, or -1 at the end.
int Byte(LoopbackConnection& c) {
    const std::string b = c.Read(1);
    return b.empty() ? -1 : static_cast<unsigned char>(b[0]);
}

}  // namespace

LoopbackProxy::LoopbackProxy(Refuse refusal)
    : LoopbackProxy(Handler([refusal = std::move(refusal)](LoopbackConnection& c) {
          if (c.Wait(refusal.delayMs)) c.Write(refusal.reply);
      })) {}

LoopbackProxy::LoopbackProxy(Tunnel tunnel)
    : LoopbackProxy(Handler([port = tunnel.port](LoopbackConnection& c) {
          OpenTunnel(c, port, "HTTP/1.1 200 Connection established\r\n\r\n");
      })) {}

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

LoopbackSocksProxy::LoopbackSocksProxy(int port)
    : target_(port), server_([this](LoopbackConnection& c) { Serve(c); }) {}

std::vector<LoopbackSocksProxy::Request> LoopbackSocksProxy::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackSocksProxy::Serve(LoopbackConnection& c) {
    Request request;
    if (Byte(c) != 5) return;
    const int methods = Byte(c);
    if (methods <= 0) return;
    request.methods = c.Read(static_cast<size_t>(methods));
    const bool login = request.methods.find('\x02') != std::string::npos;
    if (!c.Write(std::string("\x05") + (login ? '\x02' : '\x00'))) return;
    if (login) {
        if (Byte(c) != 1) return;
        request.user = c.Read(static_cast<size_t>(std::max(Byte(c), 0)));
        request.password = c.Read(static_cast<size_t>(std::max(Byte(c), 0)));
        if (!c.Write(std::string("\x01\x00", 2))) return;
    }
    const std::string head = c.Read(4);  // version, command, reserved, address type
    if (head.size() != 4 || head[0] != 5 || head[1] != 1) return;
    if (head[3] == 3) {
        request.host = c.Read(static_cast<size_t>(std::max(Byte(c), 0)));
    } else {
        const std::string raw = c.Read(head[3] == 4 ? 16 : 4);
        char text[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(head[3] == 4 ? AF_INET6 : AF_INET, raw.data(), text, sizeof text);
        request.host = text;
    }
    const std::string port = c.Read(2);
    if (port.size() != 2) return;
    request.port = static_cast<unsigned char>(port[0]) * 256 + static_cast<unsigned char>(port[1]);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    OpenTunnel(c, target_, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
}

}  // namespace zandrel::test
