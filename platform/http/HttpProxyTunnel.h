#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

#include "platform/http/ExchangeLoop.h"
#include "platform/http/HttpWire.h"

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

// A host as it goes into "host:port": an IPv6 address in brackets.
QByteArray HostForPort(const QString& host);

// A socket descriptor of ours, closed when it goes unless handed on.
class OwnedSocket {
public:
    OwnedSocket() = default;
    explicit OwnedSocket(int fd) : fd_(fd) {}
    ~OwnedSocket();
    OwnedSocket(OwnedSocket&& other) noexcept : fd_(other.Release()) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept;

    bool Valid() const { return fd_ >= 0; }
    int Get() const { return fd_; }
    // Hands the descriptor on; this no longer closes it.
    int Release();
    void Reset();

private:
    int fd_ = -1;
};

// What a proxy answered when asked for a tunnel.
struct ProxyTunnel {
    OwnedSocket socket;                // open: the socket now leads to the target
    std::optional<WireReply> refusal;  // refused: the proxy's whole reply
    QByteArray reason;                 // the refusal's reason phrase, as the proxy wrote it
};

// Connects to `proxy` and asks it for a tunnel to `target` ("host:port"), all as a step of
// `attempt` and within its deadline. A refusal's body is read like any
// reply's, up to kMaxReplyBodyBytes. Throws ENetHTTPClientException when the proxy cannot be
// reached or gives no acceptable answer, and at the deadline.
ProxyTunnel OpenProxyTunnel(Attempt& attempt, const ProxyEndpoint& proxy, const QByteArray& target,
                            const QByteArray& userAgent);

}  // namespace zandrel::http
