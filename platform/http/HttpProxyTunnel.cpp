#include "platform/http/HttpProxyTunnel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QScopeGuard>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/http/ConnectReplyReader.h"
#include "platform/http/CurlErrorBuffer.h"
#include "platform/http/HttpFailure.h"
#include "platform/http/HttpLog.h"
#include "platform/http/ProxyChoice.h"
#include "platform/http/ProxyUrl.h"
#include "platform/http/SocketSend.h"

namespace zandrel::http {
QByteArray HostForPort(const QString& host) {
    const QByteArray ascii = host.toLatin1();
    return host.contains(u':') ? "[" + ascii + "]" : ascii;
}

namespace {

// The socket of the connection to the proxy, from its birth to its hand-over. libcurl resolves
// the proxy's name and connects, on the loop and within the attempt's deadline like everything
// else, in a socket made here (closed on exec, as every descriptor of ours). libcurl 7.88 does
// not close a connect-only connection's socket itself when its handle leaves the multi handle:
// it hands it to the close callback, and that is where it becomes ours. Before, libcurl owns
// it: a socket of a try that lost (another address of the proxy's name) it may close without
// the callback, so nothing is taken before the connection is made.
struct ProxySocket {
    bool connected = false;      // libcurl made the connection and is done with it
    files::FileDescriptor ours;  // its socket, once libcurl let go of it

    static curl_socket_t Open(void*, curlsocktype purpose, curl_sockaddr* address) noexcept {
        if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
        files::FileDescriptor socket(
            ::socket(address->family, address->socktype, address->protocol));
        if (socket.get() < 0 || ::fcntl(socket.get(), F_SETFD, FD_CLOEXEC) != 0) {
            return CURL_SOCKET_BAD;
        }
        return socket.Release();
    }
    // libcurl's pre-request callback: the connection is up, and a connect-only transfer ends.
    static int Connected(void* self, char*, char*, int, int) noexcept {
        static_cast<ProxySocket*>(self)->connected = true;
        return CURL_PREREQFUNC_OK;
    }
    static int Close(void* self, curl_socket_t socket) noexcept {
        auto* proxySocket = static_cast<ProxySocket*>(self);
        if (proxySocket->connected && proxySocket->ours.get() < 0) {
            proxySocket->ours.Reset(socket);
            return 0;
        }
        return ::close(socket);
    }
};

files::FileDescriptor ConnectToProxy(Attempt& attempt, const ProxyEndpoint& proxy) {
    ProxySocket socket;
    CurlErrorBuffer error;
    // Made after what its callbacks and its error buffer use, so that it goes first.
    EasyHandle easy(curl_easy_init());
    if (!easy) attempt.Throw(FailureOf(Fault::OutOfMemory));
    CURL* e = easy.get();
    const QByteArray url =
        "http://" + HostForPort(proxy.host) + ':' + QByteArray::number(proxy.port) + '/';
    error.AttachTo(e);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // the proxy itself is reached directly
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl's own limit (300 s unless set) lies beyond any attempt's deadline: the loop's
    // clock is the only one that decides.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &ProxySocket::Open);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &ProxySocket::Connected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &socket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &ProxySocket::Close);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &socket);
    // The handle leaves the multi handle before Run returns, which hands the socket over.
    const CURLcode result = attempt.Run(e, std::nullopt);
    if (result != CURLE_OK) attempt.Throw(FailureOf(Fault::ProxyNotConnected, error.Words(result)));
    if (socket.ours.get() < 0) attempt.Throw(FailureOf(Fault::ProxyGaveNoSocket));
    return std::move(socket.ours);
}

// What the system says of the last call that failed.
QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool Retry() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

ProxyRoute::ProxyRoute(CURL* easy, const QUrl& url, QByteArray userAgent, Attempt& attempt)
    : easy_(easy), proxy_(ChooseProxy(url, attempt)), userAgent_(std::move(userAgent)) {
    // Everything the route needs is set here, whatever an earlier attempt left on the handle,
    // and libcurl never reads the proxy variables itself: it goes where the program decided.
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, nullptr);
    if (!proxy_) {
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // direct
        return;
    }
    if (proxy_->kind != ProxyKind::Http) {
        // SOCKS and HTTPS proxies are libcurl's to speak to: it is given the proxy as it was
        // read, and credentials from the proxy's URL go to that proxy alone.
        const QByteArray proxyUrl = LibcurlProxyUrl(*proxy_);
        if (curl_easy_setopt(easy_, CURLOPT_PROXY, proxyUrl.constData()) != CURLE_OK) {
            FailureOf(Fault::ProxyOptionUnavailable).Throw();
        }
        return;
    }
    target_ = HostForPort(url.host(QUrl::FullyEncoded)) + ':' + QByteArray::number(url.port(443));
    const QByteArray to =
        target_ + ':' + HostForPort(proxy_->host) + ':' + QByteArray::number(proxy_->port);
    connectTo_.reset(curl_slist_append(nullptr, to.constData()));
    if (!connectTo_) FailureOf(Fault::OutOfMemory).Throw();
    // A connection from an earlier attempt through the same proxy is reused as any other.
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_.get());
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &ProxyRoute::OpenSocket);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &ProxyRoute::AlreadyConnected);
}

ProxyRoute::~ProxyRoute() {
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, nullptr);
    curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, nullptr);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, nullptr);
}

const char* ProxyRoute::NameOf(Tunnel tunnel) {
    switch (tunnel) {
        case Tunnel::None:
            return "none";
        case Tunnel::Wanted:
            return "wanted";
        case Tunnel::Open:
            return "open";
        case Tunnel::HandedOn:
            return "handed on";
    }
    return "?";
}

void ProxyRoute::MoveTo(Tunnel next) noexcept {
    if (next == tunnel_) return;
    try {
        qCDebug(lcHttp).noquote().nospace()
            << "  tunnel " << NameOf(tunnel_) << " -> " << NameOf(next);
    } catch (...) {
        // The trace is not worth failing the move for; libcurl's callbacks call this.
    }
    tunnel_ = next;
}

curl_socket_t ProxyRoute::OpenSocket(void* self, curlsocktype purpose, curl_sockaddr*) noexcept {
    auto* route = static_cast<ProxyRoute*>(self);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    switch (route->tunnel_) {
        case Tunnel::Open:
            route->MoveTo(Tunnel::HandedOn);
            return route->socket_.Release();
        case Tunnel::None:
            // No socket: this transfer ends here, and runs again once the tunnel is open.
            route->MoveTo(Tunnel::Wanted);
            return CURL_SOCKET_BAD;
        case Tunnel::Wanted:
        case Tunnel::HandedOn:
            break;
    }
    return CURL_SOCKET_BAD;
}

int ProxyRoute::AlreadyConnected(void*, curl_socket_t, curlsocktype) noexcept {
    return CURL_SOCKOPT_ALREADY_CONNECTED;
}

CURLcode ProxyRoute::Run(Attempt& attempt, curl_off_t uploadSize, WireReply& reply) {
    MoveTo(Tunnel::None);
    CURLcode result = attempt.Run(easy_, uploadSize);
    if (result == CURLE_OK || tunnel_ != Tunnel::Wanted) return result;
    if (!OpenTunnel(attempt, reply)) return CURLE_OK;
    reply = WireReply{};
    const auto notTaken = qScopeGuard([this] { socket_.Reset(); });
    return attempt.Run(easy_, uploadSize);
}

bool ProxyRoute::OpenTunnel(Attempt& attempt, WireReply& reply) {
    files::FileDescriptor socket = ConnectToProxy(attempt, *proxy_);
    const int fd = socket.get();

    QByteArray request = "CONNECT " + target_ + " HTTP/1.1\r\nHost: " + target_ + "\r\n";
    if (!userAgent_.isEmpty()) request += "User-Agent: " + userAgent_ + "\r\n";
    if (!proxy_->authorization.isEmpty()) {
        request += "Proxy-Authorization: " + proxy_->authorization + "\r\n";
    }
    request += "Proxy-Connection: Keep-Alive\r\n\r\n";
    for (qsizetype sent = 0; sent < request.size();) {
        attempt.Wait(fd, Attempt::Ready::Write);
        const ssize_t n = SendWithoutSignal(fd, request.constData() + sent,
                                            static_cast<size_t>(request.size() - sent));
        if (n > 0) {
            sent += n;
        } else if (n < 0 && !Retry()) {
            attempt.Throw(FailureOf(Fault::ProxyNotWritten, SystemError()));
        }
    }

    ConnectReplyReader reader;
    for (;;) {
        // Every read waits on the loop, whose deadline holds however fast the proxy sends.
        attempt.Wait(fd, Attempt::Ready::Read);
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && Retry()) continue;
        if (n < 0) attempt.Throw(FailureOf(Fault::ProxyNotRead, SystemError()));
        const auto state = n == 0 ? reader.End() : reader.Feed(QByteArrayView(chunk, n));
        switch (state) {
            case ConnectReplyReader::State::Reading:
                continue;
            case ConnectReplyReader::State::Open:
                socket_ = std::move(socket);
                MoveTo(Tunnel::Open);
                return true;
            case ConnectReplyReader::State::Refused:
                reply = reader.TakeRefusal();
                return false;
            case ConnectReplyReader::State::Malformed:
                attempt.Throw(*reader.failure());
        }
    }
}

}  // namespace zandrel::http
