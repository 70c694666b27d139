#include "tests/support/CertificateChain.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QRandomGenerator>
#include <stdexcept>
#include <string>

namespace zandrel::test {
namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Certificate chain: ") + what);
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

// Issued by `issuer` with `issuerKey`, or self-signed when issuer is null; valid from an hour
// ago for two days, or for a day that ended an hour ago or begins in one.
X509* Issue(EVP_PKEY* key, const std::string& name, long serial, X509* issuer, EVP_PKEY* issuerKey,
            bool ca, LeafValidity validity = LeafValidity::Current) {
    X509* c = X509_new();
    Check(c != nullptr, "allocation");
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    constexpr long kHour = 3600;
    const long from = validity == LeafValidity::Expired       ? -25 * kHour
                      : validity == LeafValidity::NotYetValid ? kHour
                                                              : -kHour;
    const long to = validity == LeafValidity::Current ? 48 * kHour : from + 24 * kHour;
    X509_gmtime_adj(X509_getm_notBefore(c), from);
    X509_gmtime_adj(X509_getm_notAfter(c), to);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, X509_get_subject_name(issuer ? issuer : c));
    X509* signer = issuer ? issuer : c;
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    if (ca) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    Check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return c;
}

QByteArray Der(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    if (length <= 0) return {};
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

QByteArray DerOfPemFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate) return {};
    const QByteArray bytes = Der(certificate);
    X509_free(certificate);
    return bytes;
}

CertificateChain::CertificateChain(LeafValidity leaf) {
    const long serial = static_cast<long>(QRandomGenerator::global()->bounded(1 << 30)) + 1;
    const std::string tag = std::to_string(serial);
    rootKey_ = EVP_EC_gen("P-256");
    intermediateKey_ = EVP_EC_gen("P-256");
    leafKey_ = EVP_EC_gen("P-256");
    Check(rootKey_ && intermediateKey_ && leafKey_, "key generation");
    root_ = Issue(rootKey_, "Zandrel Test Root " + tag, serial, nullptr, nullptr, true);
    intermediate_ = Issue(intermediateKey_, "Zandrel Test Intermediate " + tag, serial + 1, root_,
                          rootKey_, true);
    leaf_ = Issue(leafKey_, "Zandrel Test Service " + tag, serial + 2, intermediate_,
                  intermediateKey_, false, leaf);
}

CertificateChain::~CertificateChain() {
    X509_free(leaf_);
    X509_free(intermediate_);
    X509_free(root_);
    EVP_PKEY_free(leafKey_);
    EVP_PKEY_free(intermediateKey_);
    EVP_PKEY_free(rootKey_);
}

QByteArray CertificateChain::RootDer() const { return Der(root_); }
QByteArray CertificateChain::IntermediateDer() const { return Der(intermediate_); }
QByteArray CertificateChain::LeafDer() const { return Der(leaf_); }

ChainServer::ChainServer(const CertificateChain& chain, Sends sends) {
    context_ = SSL_CTX_new(TLS_server_method());
    Check(context_ != nullptr, "server context");
    Check(SSL_CTX_use_certificate(context_, chain.Leaf()) == 1 &&
              SSL_CTX_use_PrivateKey(context_, chain.LeafKey()) == 1,
          "server certificate");
    if (sends == Sends::LeafAndIntermediate) {
        Check(SSL_CTX_add1_chain_cert(context_, chain.Intermediate()) == 1, "server chain");
    }
    server_ = std::make_unique<LoopbackServer>([this](LoopbackConnection& connection) {
        if (!connection.Handshake(context_)) return;
        if (connection.ReadHead().empty()) return;
        ++requests_;
        connection.Write(
            "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n10.0.0.7");
    });
}

ChainServer::~ChainServer() {
    server_.reset();
    SSL_CTX_free(context_);
}

QString ChainServer::Url(const char* path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_->Port()).arg(QLatin1String(path));
}

}  // namespace zandrel::test
