#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/http/PlatformTrust.h"

namespace zandrel::http {

// The platform's trust in OpenSSL's terms, parsed once for a client and given to each TLS
// context libcurl makes for it: the trusted certificates as roots of its store, and a check
// after OpenSSL's own verification that refuses any chain through a denied certificate, what
// else may vouch for it (another root, the extra CA).
class PlatformTrustStore {
public:
    PlatformTrustStore() = default;
    // Certificates that do not parse are left out.
    explicit PlatformTrustStore(const PlatformTrust& trust);

    std::size_t Anchors() const { return anchors_.size(); }
    bool Empty() const { return anchors_.empty() && denied_.empty(); }

    // Adds the roots to `context`'s store and, when any certificate is denied, has the
    // context's verification refuse chains through one. The store must outlive every
    // verification in the context.
    void AddTo(SSL_CTX* context) const;

private:
    struct X509Free {
        void operator()(X509* certificate) const { X509_free(certificate); }
    };
    using Certificate = std::unique_ptr<X509, X509Free>;

    static int Verify(X509_STORE_CTX* verification, void* self) noexcept;
    bool IsDenied(X509* certificate) const;

    std::vector<Certificate> anchors_;
    std::vector<Certificate> denied_;
};

}  // namespace zandrel::http
