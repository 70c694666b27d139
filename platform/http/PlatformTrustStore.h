#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/http/PlatformTrust.h"

namespace zandrel::http {

// The platform's trust in OpenSSL's terms, parsed once for the run (parsing some 150 roots is
// what costs, bench/bench_platform_trust) and given to each TLS context libcurl makes: the
// trusted certificates as roots of its store; the intermediates offered to OpenSSL beside those
// the service sends, so that it can complete a chain the service sends incomplete; and a check
// after OpenSSL's own verification that refuses any chain through a denied certificate,
// whatever else may vouch for it (another root, the extra CA). An intermediate is never put in
// the store: there it would be a root (libcurl has OpenSSL accept a chain that ends at any
// certificate of the store).
class PlatformTrustStore {
public:
    PlatformTrustStore() = default;
    // Certificates that do not parse are left out.
    explicit PlatformTrustStore(const PlatformTrust& trust);

    std::size_t Anchors() const { return anchors_.size(); }
    // The first root as PEM, empty when there is none.
    const QByteArray& FirstAnchorPem() const { return firstAnchorPem_; }
    std::size_t Intermediates() const { return intermediates_.size(); }
    bool Empty() const { return anchors_.empty() && denied_.empty() && intermediates_.empty(); }

    // Adds the roots to `context`'s store, and has its verification build chains with the
    // intermediates too and refuse chains through a denied certificate. The store must outlive
    // every verification in the context.
    void AddTo(SSL_CTX* context) const;

private:
    struct X509Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Certificate = std::unique_ptr<X509, X509Free>;

    static int Verify(X509_STORE_CTX* verification, void* self) noexcept;
    bool IsDenied(X509* certificate) const;

    std::vector<Certificate> anchors_;
    QByteArray firstAnchorPem_;
    std::vector<Certificate> denied_;
    std::vector<Certificate> intermediates_;  // CA certificates, none self-signed
};

}  // namespace zandrel::http
