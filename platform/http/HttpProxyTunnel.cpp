#include "platform/http/HttpProxyTunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/http/ConnectReplyReader.h"
#include "platform/http/CurlHandles.h"
#include "platform/http/SocketSend.h"

namespace zandrel::http {
namespace {

// A variable set to nothing counts as unset, as libcurl reads the environment.
QByteArray Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

// True when NO_PROXY might exempt the host from the proxy. libcurl decides exemptions itself
// whenever this says yes, so this errs towards yes: only a list that certainly does not name
// the host leaves the tunnel to us.
bool MayBeExempt(const QString& host, const QByteArray& noProxy) {
    if (noProxy.isEmpty()) return false;
    const QByteArray ascii = host.toLatin1();
    unsigned char address[sizeof(in6_addr)];
    const bool ipHost = ::inet_pton(AF_INET, ascii.constData(), address) == 1 ||
                        ::inet_pton(AF_INET6, ascii.constData(), address) == 1;
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList entries = QString::fromLatin1(noProxy).split(separators, Qt::SkipEmptyParts);
    for (QString entry : entries) {
        if (entry.contains(u'*') || entry.contains(u'/')) return true;
        while (entry.endsWith(u'.')) entry.chop(1);
        while (entry.startsWith(u'.')) entry.remove(0, 1);
        if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
        if (entry.isEmpty()) continue;
        if (entry.compare(host, Qt::CaseInsensitive) == 0) return true;
        if (!ipHost && host.endsWith(u'.' + entry, Qt::CaseInsensitive)) return true;
    }
    return false;
}

}  // namespace

std::optional<ProxyEndpoint> EnvironmentProxyFor(const QUrl& url) {
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) return std::nullopt;
    // libcurl's order: the scheme's own variable in lower case, then in upper case, then
    // all_proxy and ALL_PROXY. NO_PROXY is read as no_proxy first.
    QByteArray noProxy = Environment("no_proxy");
    if (noProxy.isEmpty()) noProxy = Environment("NO_PROXY");
    if (MayBeExempt(url.host(QUrl::FullyEncoded), noProxy)) return std::nullopt;
    QByteArray proxy;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        proxy = Environment(name);
        if (!proxy.isEmpty()) break;
    }
    if (proxy.isEmpty()) return std::nullopt;
    // A proxy named without a scheme is an HTTP proxy; its port defaults to 1080.
    if (!proxy.contains("://")) proxy.prepend("http://");
    const QUrl parsed(QString::fromLatin1(proxy), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().compare(u"http", Qt::CaseInsensitive) != 0 ||
        parsed.host().isEmpty() || !parsed.userInfo().isEmpty()) {
        return std::nullopt;
    }
    return ProxyEndpoint{parsed.host(QUrl::FullyEncoded), parsed.port(1080)};
}

QByteArray HostForPort(const QString& host) {
    const QByteArray ascii = host.toLatin1();
    return host.contains(u':') ? "[" + ascii + "]" : ascii;
}

OwnedSocket::~OwnedSocket() { Reset(); }

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int OwnedSocket::Release() { return std::exchange(fd_, -1); }

void OwnedSocket::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

using Cause = ENetHTTPClientException::Cause;

[[noreturn]] void Fail(Cause cause, const QString& message) {
    throw ENetHTTPClientException(cause, message.toStdString());
}

// libcurl resolves the proxy's name and connects to it, on the loop and within the attempt's
// deadline like everything else; the socket it connected then becomes ours.
OwnedSocket ConnectToProxy(Attempt& attempt, const ProxyEndpoint& proxy) {
    EasyHandle easy(curl_easy_init());
    if (!easy) Fail(Cause::LocalFault, QStringLiteral("Out of memory"));
    CURL* e = easy.get();
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url =
        "http://" + HostForPort(proxy.host) + ':' + QByteArray::number(proxy.port) + '/';
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");  // the proxy itself is reached directly
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl's own limit (300 s unless set) lies beyond any attempt's deadline: the loop's
    // clock is the only one that decides.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX));
    // Taken over while libcurl still holds the connection: a copy of our own, which outlives
    // libcurl's handle and its socket.
    OwnedSocket own;
    const auto takeOver = [&](CURLcode result) {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (result == CURLE_OK &&
            curl_easy_getinfo(e, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
            socket != CURL_SOCKET_BAD) {
            own = OwnedSocket(::fcntl(socket, F_DUPFD_CLOEXEC, 0));
        }
    };
    const CURLcode result = attempt.Run(e, std::nullopt, takeOver);
    if (result != CURLE_OK) {
        Fail(Cause::ProxyUnreachable,
             QStringLiteral("Could not connect to the proxy: %1")
                 .arg(QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(result))));
    }
    if (!own.Valid()) {
        Fail(Cause::ProxyUnreachable, QStringLiteral("Could not connect to the proxy: no socket"));
    }
    return own;
}

QString SystemError(const char* what) {
    return QStringLiteral("%1 the proxy failed: %2")
        .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool Retry() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

ProxyTunnel OpenProxyTunnel(Attempt& attempt, const ProxyEndpoint& proxy, const QByteArray& target,
                            const QByteArray& userAgent) {
    OwnedSocket socket = ConnectToProxy(attempt, proxy);
    const int fd = socket.Get();

    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!userAgent.isEmpty()) request += "User-Agent: " + userAgent + "\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n\r\n";
    for (qsizetype sent = 0; sent < request.size();) {
        attempt.Wait(fd, Attempt::Ready::Write);
        const ssize_t n = SendWithoutSignal(fd, request.constData() + sent,
                                            static_cast<size_t>(request.size() - sent));
        if (n > 0) {
            sent += n;
        } else if (n < 0 && !Retry()) {
            Fail(Cause::ProxyUnreachable, SystemError("Writing to"));
        }
    }

    ConnectReplyReader reader;
    for (;;) {
        // Every read waits on the loop, whose deadline holds however fast the proxy sends.
        attempt.Wait(fd, Attempt::Ready::Read);
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && Retry()) continue;
        if (n < 0) Fail(Cause::ProxyUnreachable, SystemError("Reading from"));
        const auto state = n == 0 ? reader.End() : reader.Feed(QByteArrayView(chunk, n));
        switch (state) {
            case ConnectReplyReader::State::Reading:
                continue;
            case ConnectReplyReader::State::Open:
                return ProxyTunnel{std::move(socket), std::nullopt, {}};
            case ConnectReplyReader::State::Refused:
                return ProxyTunnel{OwnedSocket(), reader.TakeRefusal(), reader.Reason()};
            case ConnectReplyReader::State::Malformed:
                Fail(Cause::ProxyMalformed,
                     QStringLiteral("The proxy gave no acceptable answer to the tunnel request: %1")
                         .arg(reader.Problem()));
        }
    }
}

}  // namespace zandrel::http
