#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/http/PlatformTrust.h"

namespace zandrel::http {

// The platform's trust in OpenSSL's terms, parsed once for the run: the trusted certificates as
// PEM, which libcurl is given as its one CA source and loads into each TLS context's store
// itself; and, hooked into each context's verification, the intermediates offered to OpenSSL
// beside those the service sends, so that it can complete a chain the service sends
// incomplete, and a check after OpenSSL's own verification that refuses any chain through a
// denied certificate, whatever else may vouch for it (another root, the extra CA). An
// intermediate is never put in the store: there it would be a root (libcurl has OpenSSL accept
// a chain that ends at any certificate of the store).
class PlatformTrustStore {
public:
    PlatformTrustStore() = default;
    // Certificates that do not parse are left out.
    explicit PlatformTrustStore(const PlatformTrust& trust);

    std::size_t Anchors() const { return anchors_; }
    // The roots, PEM, one after another; empty for none.
    const QByteArray& AnchorsPem() const { return anchorsPem_; }
    std::size_t Intermediates() const { return intermediates_.size(); }
    // Whether there is anything to hook into a context.
    bool Checks() const { return !denied_.empty() || !intermediates_.empty(); }

    // Has `context`'s verification build chains with the intermediates too and refuse chains
    // through a denied certificate. The store must outlive every verification in the context.
    void AddTo(SSL_CTX* context) const;

private:
    struct X509Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Certificate = std::unique_ptr<X509, X509Free>;

    static int Verify(X509_STORE_CTX* verification, void* self) noexcept;
    bool IsDenied(X509* certificate) const;

    std::size_t anchors_ = 0;
    QByteArray anchorsPem_;
    std::vector<Certificate> denied_;
    std::vector<Certificate> intermediates_;  // CA certificates, none self-signed
};

}  // namespace zandrel::http
