#include "platform/http/PlatformTrustStore.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

namespace zandrel::http {
namespace {

X509* Parse(const QByteArray& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    // The whole of it must be the certificate: trailing bytes mean it is not one.
    X509* certificate = d2i_X509(nullptr, &bytes, der.size());
    if (certificate &&
        bytes != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
        X509_free(certificate);
        certificate = nullptr;
    }
    ERR_clear_error();
    return certificate;
}

// `certificate` as PEM, appended to `pem`; false when OpenSSL cannot write it.
bool AppendPem(X509* certificate, QByteArray& pem) {
    BIO* bio = BIO_new(BIO_s_mem());
    char* data = nullptr;
    const bool written = bio && PEM_write_bio_X509(bio, certificate) == 1;
    const long length = written ? BIO_get_mem_data(bio, &data) : 0;
    if (length > 0) pem.append(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    ERR_clear_error();
    return length > 0;
}

}  // namespace

PlatformTrustStore::PlatformTrustStore(const PlatformTrust& trust) {
    for (const QByteArray& der : trust.anchors) {
        // Written back from what was parsed: only a whole certificate reaches libcurl.
        if (const Certificate certificate{Parse(der)}; certificate) {
            if (AppendPem(certificate.get(), anchorsPem_)) ++anchors_;
        }
    }
    for (const QByteArray& der : trust.denied) {
        if (X509* certificate = Parse(der)) denied_.emplace_back(certificate);
    }
}

void PlatformTrustStore::AddTo(SSL_CTX* context) const {
    if (!denied_.empty()) {
        SSL_CTX_set_cert_verify_callback(context, &PlatformTrustStore::Verify,
                                         const_cast<PlatformTrustStore*>(this));
    }
}

bool PlatformTrustStore::IsDenied(X509* certificate) const {
    for (const Certificate& denied : denied_) {
        if (X509_cmp(certificate, denied.get()) == 0) return true;
    }
    return false;
}

// OpenSSL's own verification first, unchanged; then the chain it built, root included, must
// pass through no denied certificate.
int PlatformTrustStore::Verify(X509_STORE_CTX* verification, void* self) noexcept {
    const int verified = X509_verify_cert(verification);
    if (verified <= 0) return verified;
    const auto* store = static_cast<const PlatformTrustStore*>(self);
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(verification);
    for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
        X509* certificate = sk_X509_value(chain, i);
        if (store->IsDenied(certificate)) {
            X509_STORE_CTX_set_current_cert(verification, certificate);
            X509_STORE_CTX_set_error_depth(verification, i);
            X509_STORE_CTX_set_error(verification, X509_V_ERR_CERT_REJECTED);
            return 0;
        }
    }
    return verified;
}

}  // namespace zandrel::http
