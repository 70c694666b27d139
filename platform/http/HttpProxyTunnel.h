#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

#include "platform/files/FileDescriptor.h"
#include "platform/http/Attempt.h"
#include "platform/http/CurlHandles.h"
#include "platform/http/HttpWire.h"
#include "platform/http/ProxyEndpoint.h"

namespace zandrel::http {

// A host as it goes into "host:port": an IPv6 address in brackets.
QByteArray HostForPort(const QString& host);

// How one attempt reaches the service. Direct, or through a SOCKS or HTTPS proxy, libcurl is
// told exactly that (CURLOPT_PROXY, and CURLOPT_NOPROXY empty so that it reads no variable of
// its own) and runs the attempt alone. Through a plain HTTP proxy the tunnel is opened here, as a
// step of the same attempt and under its deadline, since libcurl reads and drops the body of a
// proxy's refusal and would answer the proxy's challenges and redirects as the service's.
//
// libcurl is pointed at the proxy's address for the service's (CURLOPT_CONNECT_TO) and asks
// the route for the socket of each new connection. A connection tunnelled by an earlier attempt
// is reused as any other. When libcurl wants a new one while no tunnel is open, it is told
// there is none, and the transfer stops; the route then opens the tunnel and runs the attempt
// again from the start, libcurl taking the tunnelled socket as already connected, or hands
// back the proxy's refusal as the attempt's reply.
class ProxyRoute {
public:
    // Chooses the route for `url` (ChooseProxy, within `attempt`) and sets `easy` up for it,
    // every proxy option afresh. The route's callbacks leave the handle with the route. Throws
    // as ChooseProxy does: ENetHTTPClientException (ProxyUnusable) when the proxy variable names
    // a proxy the program cannot use, and as the attempt does at its deadline.
    ProxyRoute(CURL* easy, const QUrl& url, QByteArray userAgent, Attempt& attempt);
    ~ProxyRoute();
    ProxyRoute(const ProxyRoute&) = delete;
    ProxyRoute& operator=(const ProxyRoute&) = delete;

    // Runs the attempt's transfer on this route and gives libcurl's result. The proxy's
    // refusal to open the tunnel becomes `reply` (fromProxy set), with CURLE_OK. Throws as
    // Attempt::Run does, and ENetHTTPClientException when the proxy cannot be reached or gives
    // no acceptable answer (its reply is read up to the bounds of ConnectReplyReader).
    CURLcode Run(Attempt& attempt, curl_off_t uploadSize, WireReply& reply);

private:
    // Where the tunnel of this attempt stands.
    enum class Tunnel {
        None,      // none opened: libcurl reuses a tunnelled connection, or asks for none
        Wanted,    // libcurl asked for a new connection while none was open
        Open,      // open to the service, waiting for libcurl to ask for it (socket_)
        HandedOn,  // libcurl took it, and closes it when done with the connection
    };

    // The one place the tunnel's state changes, each move traced at debug level.
    void MoveTo(Tunnel next) noexcept;
    static const char* NameOf(Tunnel tunnel);

    // Opens the tunnel to the service: true when it is open, false when the proxy refused
    // (its whole reply in `reply`).
    bool OpenTunnel(Attempt& attempt, WireReply& reply);

    static curl_socket_t OpenSocket(void* self, curlsocktype purpose,
                                    curl_sockaddr* address) noexcept;
    static int AlreadyConnected(void* self, curl_socket_t socket, curlsocktype purpose) noexcept;

    CURL* easy_;
    std::optional<ProxyEndpoint> proxy_;
    QByteArray target_;  // "host:port" of the service
    QByteArray userAgent_;
    HeaderLines connectTo_;
    Tunnel tunnel_ = Tunnel::None;
    files::FileDescriptor socket_;
};

}  // namespace zandrel::http
