#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

#include "platform/http/HttpTransport.h"

namespace zandrel::http {

// A plain HTTP proxy, as the environment names it.
struct ProxyEndpoint {
    QString host;
    int port = 0;
};

// The plain HTTP proxy that libcurl would take from the environment for this HTTPS URL
// (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; none for a host NO_PROXY exempts). nullopt
// when there is none, and also whenever the case is one libcurl is better left to decide and
// handle on its own: a SOCKS or HTTPS proxy, credentials in the proxy's URL, an exemption
// list that might name the host.
std::optional<ProxyEndpoint> EnvironmentProxyFor(const QUrl& url);

enum class TunnelOutcome {
    Open,      // the proxy answered 2xx; the socket now leads to the target
    Refused,   // the proxy answered with another status; that reply is handed back whole
    Failed,    // no connection, or no well-formed reply
    TimedOut,  // the deadline came first
};

// Connects `socket` (new, of the address's family) to the proxy's `address` and asks it for a
// tunnel to `target` ("host:port"). The application keeps painting meanwhile. A refusal's body
// is read like any reply's: up to kMaxReplyBodyBytes; a longer one fails.
TunnelOutcome OpenProxyTunnel(int socket, const sockaddr* address, socklen_t addressLength,
                              const QByteArray& target, const QByteArray& userAgent,
                              std::chrono::steady_clock::time_point deadline, WireReply& refusal);

}  // namespace zandrel::http
