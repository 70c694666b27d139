#pragma once

#include <openssl/ssl.h>

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httpsserver/ServerCertificates.h"

namespace zandrel::test {

// A server certificate for 127.0.0.1 and the CA that issued it, in an OpenSSL server context
// whose TLS versions the test chooses.
class TlsServerContext {
public:
    // minVersion and maxVersion as OpenSSL names them (TLS1_VERSION ... TLS1_3_VERSION).
    // securityLevel 0 lets the oldest versions and ciphers through. Throws when OpenSSL fails.
    explicit TlsServerContext(int minVersion = TLS1_2_VERSION, int maxVersion = 0,
                              int securityLevel = -1);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    SSL_CTX* get() const { return context_; }
    QString CaFile() const { return certificates_.caFile; }

private:
    QTemporaryDir directory_;
    httpsserver::ServerCertificates certificates_;
    SSL_CTX* context_ = nullptr;
};

// One accepted connection, plain or (after Handshake) TLS.
class LoopbackConnection {
public:
    LoopbackConnection(int socket, const std::function<bool(int)>& wait);
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // Completes the server side of a TLS handshake; false when it fails.
    bool Handshake(SSL_CTX* context);
    // Whether that handshake resumed a TLS session the client kept from an earlier one.
    bool Resumed() const { return ssl_ && SSL_session_reused(ssl_) == 1; }
    // The head of the next request (up to and including the empty line); "" at the end.
    std::string ReadHead();
    // Exactly `count` bytes, or fewer at the end.
    std::string Read(size_t count);
    bool Write(const std::string& data);
    // Waits, cut short when the server stops; false when it stopped.
    bool Wait(int ms) { return wait_(ms); }
    // The plain socket, for a session that relays raw bytes once nothing is pending.
    int Socket() const { return socket_; }
    bool Pending() const { return !pending_.empty(); }

private:
    int ReadSome(char* buffer, int size);

    int socket_;
    SSL* ssl_ = nullptr;
    std::string pending_;
    std::function<bool(int)> wait_;
};

// A TCP server on 127.0.0.1 for exchanges the scripted HTTPS server cannot make: a slow TLS
// handshake, an old TLS version, NTLM's handshake, a proxy. Every accepted connection runs
// `session` on a thread of its own; the destructor stops them all.
class LoopbackServer {
public:
    using Session = std::function<void(LoopbackConnection&)>;
    explicit LoopbackServer(Session session);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    // Connections accepted so far.
    int Connections() const { return accepted_; }

private:
    void Accept();
    bool Wait(int ms);

    Session session_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::vector<int> sockets_;
    std::vector<std::thread> sessions_;
};

}  // namespace zandrel::test
