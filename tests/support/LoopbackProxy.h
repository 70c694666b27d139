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

// A SOCKS 5 proxy on 127.0.0.1 (RFC 1928, with RFC 1929's user name and password when the client
// offers them): records what each client asked for, then relays to 127.0.0.1:`port` whatever
// destination was named.
class LoopbackSocksProxy {
public:
    struct Request {
        std::string methods;  // the authentication methods offered, one byte each
        std::string user;     // as sent with method 2; empty otherwise
        std::string password;
        std::string host;  // the destination: a name, or an address as text
        int port = 0;
    };

    explicit LoopbackSocksProxy(int port);

    int Port() const { return server_.Port(); }
    std::vector<Request> Requests();

private:
    void Serve(LoopbackConnection& c);

    int target_;
    std::mutex mutex_;
    std::vector<Request> requests_;
    LoopbackServer server_;  // last: its sessions stop before the rest goes
};

}  // namespace zandrel::test
