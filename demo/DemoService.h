#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"

namespace zandrel::demo {

struct DemoOptions {
    // The port on 127.0.0.1; 0 picks a free one.
    int port = 0;
    // The one account the service accepts on "/vpn-sessions".
    std::string user = "demo";
    std::string password = "demo-password";
    httpsserver::AuthScheme auth = httpsserver::AuthScheme::Basic;
    // The addresses that have a VPN session. Dropping one leaves it in place, so that every
    // try goes the same way.
    std::vector<std::string> sessions{"127.0.0.1", "10.20.0.7"};
    // Each request must have arrived whole within this time, or its connection is cut, so that
    // a client trickling its request in cannot hold one of the few workers for good.
    std::chrono::milliseconds requestDeadline{10000};
    // How long a connection may wait to send the first byte of a request, and how long it may
    // last: a client that connects and says nothing, or trickles requests down one kept-alive
    // connection, does not keep its thread.
    std::chrono::milliseconds idleWait{2000};
    std::chrono::milliseconds connectionLife{30000};
    // How many requests one connection serves before the service closes it; 1 closes every
    // connection after its reply (with "Connection: close"), as a service that keeps none open.
    int requestsPerConnection = 100;
    // The most connections served at once; 0: the server library's own count.
    int workers = 0;
    // Given one line (without line break) per request; called from the server's threads.
    std::function<void(const std::string& line)> log{};
};

// The fields of an application/x-www-form-urlencoded body, in order, as the WHATWG URL
// Standard parses them: "+" is a space, "%" and two hex digits a byte, a malformed "%" stays.
std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view body);

// A stand-in for the organisation's network service, to try the program without it:
// "/myip" answers the caller's address, "/vpn-sessions" drops a session for the demo account.
class DemoService {
public:
    explicit DemoService(DemoOptions options);

    int Port() const { return server_.Port(); }
    QString Url() const { return server_.Url(); }
    // The PEM file of the throwaway CA; it is deleted when the service stops.
    QString CaFile() const { return server_.CaFile(); }
    int Handshakes() const { return server_.Handshakes(); }
    int CutConnections() const { return server_.CutConnections(); }
    int Requests() const { return requests_; }

private:
    DemoOptions options_;
    std::atomic<int> requests_{0};
    std::atomic<bool> ready_{false};
    // Last, so that it stops taking requests before the rest of the service goes.
    httpsserver::HttpsServer server_;
};

}  // namespace zandrel::demo
