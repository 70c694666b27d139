#include "platform/http/PlatformTrustStore.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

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

// `certificate` as PEM, appended to `pem`.
void AppendPem(X509* certificate, QByteArray& pem) {
    BIO* bio = BIO_new(BIO_s_mem());
    char* data = nullptr;
    const bool written = bio && PEM_write_bio_X509(bio, certificate) == 1;
    const long length = written ? BIO_get_mem_data(bio, &data) : 0;
    if (length > 0) pem.append(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    ERR_clear_error();
}

}  // namespace

PlatformTrustStore::PlatformTrustStore(const PlatformTrust& trust) {
    for (const QByteArray& der : trust.anchors) {
        if (X509* certificate = Parse(der)) anchors_.emplace_back(certificate);
    }
    // Written back from what was parsed: only a whole certificate reaches libcurl.
    if (!anchors_.empty()) AppendPem(anchors_.front().get(), firstAnchorPem_);
    for (const QByteArray& der : trust.denied) {
        if (X509* certificate = Parse(der)) denied_.emplace_back(certificate);
    }
    for (const QByteArray& der : trust.intermediates) {
        Certificate certificate{Parse(der)};
        // Only a CA issues what a chain needs; a self-signed one could only end a chain, and a
        // root comes only from the settings.
        if (!certificate || X509_check_ca(certificate.get()) <= 0 ||
            X509_self_signed(certificate.get(), 0) == 1) {
            continue;
        }
        intermediates_.push_back(std::move(certificate));
    }
    ERR_clear_error();
}

void PlatformTrustStore::AddTo(SSL_CTX* context) const {
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (const Certificate& anchor : anchors_) {
        // The store may already hold it (shared between connections); that is fine.
        if (store) X509_STORE_add_cert(store, anchor.get());
    }
    ERR_clear_error();
    if (!denied_.empty() || !intermediates_.empty()) {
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

// OpenSSL's own verification, the intermediates offered beside the certificates the service
// sent, as untrusted ones are; then the chain it built, root included, must pass through no
// denied certificate.
int PlatformTrustStore::Verify(X509_STORE_CTX* verification, void* self) noexcept {
    const auto* store = static_cast<const PlatformTrustStore*>(self);
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(verification);
    STACK_OF(X509)* offered = nullptr;
    if (!store->intermediates_.empty()) {
        // The service's own first: they are what it means its chain to be.
        offered = sent ? sk_X509_dup(sent) : sk_X509_new_null();
        for (const Certificate& intermediate : store->intermediates_) {
            if (offered) sk_X509_push(offered, intermediate.get());
        }
        if (offered) X509_STORE_CTX_set0_untrusted(verification, offered);
    }
    const int verified = X509_verify_cert(verification);
    if (offered) {
        // The stack holds no references of its own; what the chain uses, it holds itself.
        X509_STORE_CTX_set0_untrusted(verification, sent);
        sk_X509_free(offered);
    }
    if (verified <= 0) return verified;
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
