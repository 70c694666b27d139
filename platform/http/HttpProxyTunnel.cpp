#include "platform/http/HttpProxyTunnel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <cerrno>
#include <cstdlib>

namespace zandrel::http {
namespace {

using Clock = std::chrono::steady_clock;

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

// Waits until the socket is ready for `events`, painting meanwhile; false at the deadline.
bool WaitFor(int socket, short events, Clock::time_point deadline) {
    const bool hasApplication = QCoreApplication::instance() != nullptr;
    for (;;) {
        pollfd entry{socket, events, 0};
        if (::poll(&entry, 1, 10) > 0) return true;
        if (Clock::now() >= deadline) return false;
        if (hasApplication) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Reads the proxy's reply into a buffer as it arrives.
class Reader {
public:
    Reader(int socket, Clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

    QByteArray buffer;
    bool timedOut = false;

    // Adds what arrives next; false at the end of the stream, on an error or at the deadline.
    bool More() {
        for (;;) {
            if (!WaitFor(socket_, POLLIN, deadline_)) {
                timedOut = true;
                return false;
            }
            char chunk[16384];
            const ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<qsizetype>(n));
                return true;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            return false;
        }
    }
    // Up to and including the next CRLF, taken off the buffer; nullopt when none comes within
    // `limit` bytes.
    std::optional<QByteArray> Line(qsizetype limit) {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n");
            if (end >= 0) {
                QByteArray line = buffer.left(end);
                buffer.remove(0, end + 2);
                return line;
            }
            if (buffer.size() > limit || !More()) return std::nullopt;
        }
    }
    bool Fill(qsizetype count) {
        while (buffer.size() < count) {
            if (!More()) return false;
        }
        return true;
    }

private:
    int socket_;
    Clock::time_point deadline_;
};

constexpr qsizetype kMaxHeadLineBytes = 64 * 1024;
constexpr int kMaxHeadLines = 200;

// The status line and headers of one reply; nullopt when they are not well formed.
std::optional<WireReply> ReadHead(Reader& reader) {
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] ([1-9][0-9][0-9])"));
    const auto first = reader.Line(kMaxHeadLineBytes);
    if (!first) return std::nullopt;
    const auto match = statusLine.match(QString::fromLatin1(*first));
    if (!match.hasMatch()) return std::nullopt;
    WireReply reply;
    reply.status = match.captured(1).toInt();
    for (int lines = 0;; ++lines) {
        const auto line = reader.Line(kMaxHeadLineBytes);
        if (!line || lines == kMaxHeadLines) return std::nullopt;
        if (line->isEmpty()) return reply;
        const qsizetype colon = line->indexOf(':');
        if (colon <= 0) continue;
        reply.headers.append({line->left(colon).trimmed(), line->mid(colon + 1).trimmed()});
    }
}

QByteArray HeaderValue(const WireReply& reply, const char* name) {
    for (const auto& [key, value] : reply.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// The body of a refusal, framed as HTTP/1.1 frames it; false when it is broken or too long.
bool ReadBody(Reader& reader, WireReply& reply) {
    if (HeaderValue(reply, "Transfer-Encoding").toLower().contains("chunked")) {
        for (;;) {
            const auto sizeLine = reader.Line(kMaxHeadLineBytes);
            if (!sizeLine) return false;
            bool ok = false;
            const qlonglong size = sizeLine->split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > kMaxReplyBodyBytes - reply.body.size()) return false;
            if (size == 0) break;
            if (!reader.Fill(size + 2)) return false;
            reply.body.append(reader.buffer.left(size));
            reader.buffer.remove(0, size + 2);
        }
        for (;;) {  // trailers, up to the empty line
            const auto trailer = reader.Line(kMaxHeadLineBytes);
            if (!trailer) return false;
            if (trailer->isEmpty()) return true;
        }
    }
    const QByteArray length = HeaderValue(reply, "Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        const qlonglong size = length.toLongLong(&ok);
        if (!ok || size < 0 || size > kMaxReplyBodyBytes || !reader.Fill(size)) return false;
        reply.body = reader.buffer.left(size);
        return true;
    }
    // No framing: the body ends when the proxy closes the connection.
    while (reader.buffer.size() <= kMaxReplyBodyBytes) {
        if (!reader.More()) {
            if (reader.timedOut) return false;
            reply.body = reader.buffer;
            return true;
        }
    }
    return false;
}

bool SendAll(int socket, const QByteArray& data, Clock::time_point deadline) {
    qsizetype sent = 0;
    while (sent < data.size()) {
        if (!WaitFor(socket, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(socket, data.constData() + sent,
                                 static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
    }
    return true;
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

TunnelOutcome OpenProxyTunnel(int socket, const sockaddr* address, socklen_t addressLength,
                              const QByteArray& target, const QByteArray& userAgent,
                              Clock::time_point deadline, WireReply& refusal) {
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) {
        return TunnelOutcome::Failed;
    }
    if (::connect(socket, address, addressLength) != 0) {
        if (errno != EINPROGRESS) return TunnelOutcome::Failed;
        if (!WaitFor(socket, POLLOUT, deadline)) return TunnelOutcome::TimedOut;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            return TunnelOutcome::Failed;
        }
    }

    QByteArray request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!userAgent.isEmpty()) request += "User-Agent: " + userAgent + "\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n\r\n";
    if (!SendAll(socket, request, deadline)) {
        return Clock::now() >= deadline ? TunnelOutcome::TimedOut : TunnelOutcome::Failed;
    }

    Reader reader(socket, deadline);
    const auto failed = [&reader] {
        return reader.timedOut ? TunnelOutcome::TimedOut : TunnelOutcome::Failed;
    };
    for (;;) {
        std::optional<WireReply> reply = ReadHead(reader);
        if (!reply) return failed();
        if (reply->status < 200) continue;  // an interim reply; the real one follows
        if (reply->status < 300) {
            // The TLS handshake has not begun, so nothing may follow the proxy's reply yet.
            return reader.buffer.isEmpty() ? TunnelOutcome::Open : TunnelOutcome::Failed;
        }
        if (!ReadBody(reader, *reply)) return failed();
        refusal = std::move(*reply);
        return TunnelOutcome::Refused;
    }
}

}  // namespace zandrel::http
