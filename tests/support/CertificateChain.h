#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

#include "tests/support/LoopbackServer.h"

namespace zandrel::test {

// The first certificate of a PEM file, as DER; empty when there is none.
QByteArray DerOfPemFile(const QString& path);

// When the server certificate of a chain is valid: now, or only in the past or the future.
enum class LeafValidity { Current, Expired, NotYetValid };

// A chain of three links made at test time: a root CA, an intermediate CA it issued, and a
// server certificate for 127.0.0.1 the intermediate issued. Every chain has names of its own.
class CertificateChain {
public:
    // Throws std::runtime_error when OpenSSL fails.
    explicit CertificateChain(LeafValidity leaf = LeafValidity::Current);
    ~CertificateChain();
    CertificateChain(const CertificateChain&) = delete;
    CertificateChain& operator=(const CertificateChain&) = delete;

    QByteArray RootDer() const;
    QByteArray IntermediateDer() const;
    QByteArray LeafDer() const;
    X509* Root() const { return root_; }
    X509* Intermediate() const { return intermediate_; }
    X509* Leaf() const { return leaf_; }
    EVP_PKEY* LeafKey() const { return leafKey_; }

private:
    EVP_PKEY* rootKey_ = nullptr;
    EVP_PKEY* intermediateKey_ = nullptr;
    EVP_PKEY* leafKey_ = nullptr;
    X509* root_ = nullptr;
    X509* intermediate_ = nullptr;
    X509* leaf_ = nullptr;
};

// An HTTPS server on 127.0.0.1 that presents `chain`'s server certificate, alone or followed
// by the intermediate, and answers every request on a connection of its own with 200 and the
// body 10.0.0.7.
class ChainServer {
public:
    enum class Sends { Leaf, LeafAndIntermediate };
    ChainServer(const CertificateChain& chain, Sends sends);
    ~ChainServer();
    ChainServer(const ChainServer&) = delete;
    ChainServer& operator=(const ChainServer&) = delete;

    QString Url(const char* path) const;
    // Requests answered, that is, that came through a handshake the client accepted.
    int Requests() const { return requests_; }

private:
    SSL_CTX* context_ = nullptr;
    std::atomic<int> requests_{0};
    std::unique_ptr<LoopbackServer> server_;
};

}  // namespace zandrel::test
