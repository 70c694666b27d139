#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "platform/http/SocketSend.h"

namespace zandrel::test {

TlsServerContext::TlsServerContext(int minVersion, int maxVersion, int securityLevel) {
    if (!directory_.isValid()) throw std::runtime_error("TlsServerContext: no temporary directory");
    certificates_ = httpsserver::ServerCertificates::Make(directory_.path());
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_) throw std::runtime_error("TlsServerContext: no SSL_CTX");
    if (securityLevel >= 0) {
        SSL_CTX_set_security_level(context_, securityLevel);
        SSL_CTX_set_cipher_list(context_, "DEFAULT:@SECLEVEL=0");
    }
    SSL_CTX_set_min_proto_version(context_, minVersion);
    SSL_CTX_set_max_proto_version(context_, maxVersion);
    const QByteArray cert = QFile::encodeName(certificates_.certFile);
    const QByteArray key = QFile::encodeName(certificates_.keyFile);
    if (SSL_CTX_use_certificate_chain_file(context_, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, key.constData(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context_);
        throw std::runtime_error("TlsServerContext: certificate not usable");
    }
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(context_); }

LoopbackConnection::LoopbackConnection(int socket, const std::function<bool(int)>& wait)
    : socket_(socket), wait_(wait) {}

LoopbackConnection::~LoopbackConnection() {
    if (ssl_) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ERR_clear_error();
}

bool LoopbackConnection::Handshake(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    if (!ssl_ || SSL_set_fd(ssl_, socket_) != 1) return false;
    const bool ok = SSL_accept(ssl_) == 1;
    ERR_clear_error();
    return ok;
}

int LoopbackConnection::ReadSome(char* buffer, int size) {
    if (ssl_) {
        const int n = SSL_read(ssl_, buffer, size);
        if (n <= 0) ERR_clear_error();
        return n;
    }
    return static_cast<int>(::recv(socket_, buffer, static_cast<size_t>(size), 0));
}

std::string LoopbackConnection::ReadHead() {
    for (;;) {
        const size_t end = pending_.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = pending_.substr(0, end + 4);
            pending_.erase(0, end + 4);
            return head;
        }
        char buffer[4096];
        const int n = ReadSome(buffer, sizeof buffer);
        if (n <= 0) return {};
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

std::string LoopbackConnection::Read(size_t count) {
    while (pending_.size() < count) {
        char buffer[4096];
        const int n = ReadSome(buffer, sizeof buffer);
        if (n <= 0) break;
        pending_.append(buffer, static_cast<size_t>(n));
    }
    std::string data = pending_.substr(0, count);
    pending_.erase(0, data.size());
    return data;
}

bool LoopbackConnection::Write(const std::string& data) {
    size_t written = 0;
    while (written < data.size()) {
        const int chunk = static_cast<int>(data.size() - written);
        const int n = ssl_ ? SSL_write(ssl_, data.data() + written, chunk)
                           : static_cast<int>(http::SendWithoutSignal(
                                 socket_, data.data() + written, static_cast<size_t>(chunk)));
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

LoopbackServer::LoopbackServer(Session session) : session_(std::move(session)) {
    // A client that hangs up mid-reply must not kill the test process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) throw std::runtime_error("LoopbackServer: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("LoopbackServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Wakes every blocked accept, read and write.
        ::shutdown(listener_, SHUT_RDWR);
        for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
    }
    stopping_.notify_all();
    acceptor_.join();
    for (std::thread& t : sessions_) t.join();
    for (int socket : sockets_) ::close(socket);
    ::close(listener_);
}

bool LoopbackServer::Wait(int ms) {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

void LoopbackServer::Accept() {
    for (;;) {
        const int socket = ::accept(listener_, nullptr, nullptr);
        std::lock_guard lock(mutex_);
        if (stopped_) {
            if (socket >= 0) ::close(socket);
            return;
        }
        if (socket < 0) continue;
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++accepted_;
        sockets_.push_back(socket);
        sessions_.emplace_back([this, socket] {
            LoopbackConnection connection(socket, [this](int ms) { return Wait(ms); });
            session_(connection);
            ::shutdown(socket, SHUT_RDWR);
        });
    }
}

}  // namespace zandrel::test
