#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace zandrel::test {

// A plain HTTP proxy on 127.0.0.1. It reads and records the head of each connection's CONNECT,
// then plays its part: refuses with a scripted reply, opens a tunnel to a loopback port, or
// runs whatever handler the test gives it (a hostile proxy, say).
class LoopbackProxy {
public:
    // Sends `reply` as it is, after `delayMs`, and hangs up.
    struct Refuse {
        std::string reply;
        int delayMs = 0;
    };
    // Answers 200 and relays bytes both ways between the client and 127.0.0.1:`port`.
    struct Tunnel {
        int port;
    };
    // Runs on the connection once its CONNECT head has been read and recorded.
    using Handler = std::function<void(LoopbackConnection&)>;

    explicit LoopbackProxy(Refuse refusal);
    explicit LoopbackProxy(Tunnel tunnel);
    explicit LoopbackProxy(Handler handler);

    int Port() const { return server_.Port(); }
    int Connections() const { return server_.Connections(); }
    // The CONNECT heads received so far, up to and including their empty line.
    std::vector<std::string> Heads();

private:
    void Serve(LoopbackConnection& c);

    Handler handler_;
    std::mutex mutex_;
    std::vector<std::string> heads_;
    LoopbackServer server_;  // last: its sessions stop before the rest goes
};

}  // namespace zandrel::test
