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
// itself; and a check after OpenSSL's own verification, hooked into each context, that refuses
// any chain through a denied certificate, whatever else may vouch for it (another root, the
// extra CA).
class PlatformTrustStore {
public:
    PlatformTrustStore() = default;
    // Certificates that do not parse are left out.
    explicit PlatformTrustStore(const PlatformTrust& trust);

    std::size_t Anchors() const { return anchors_; }
    // The roots, PEM, one after another; empty for none.
    const QByteArray& AnchorsPem() const { return anchorsPem_; }
    // Whether there is a check to hook into a context.
    bool Checks() const { return !denied_.empty(); }

    // Has `context`'s verification refuse chains through a denied certificate. The store must
    // outlive every verification in the context.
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
};

}  // namespace zandrel::http
