/*
 * Creates a CA and a server certificate with OpenSSL and writes them out as PEM files. Each
 * certificate goes through the same steps: a fresh key, the basic fields, the extensions, then the
 * signature, which must come last because it covers all the rest. The CA is finished first, since
 * the server certificate takes its issuer name and key identifier from it. A failed check throws,
 * and the owning pointers free whatever was built so far.
 */
#include "httpsserver/ServerCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace zandrel::httpsserver {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Server certificate: ") + what);
}

PkeyPtr NewKey() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

// The value is in OpenSSL's configuration syntax. The context gives "hash" the subject's public
// key and "keyid" the issuer's identifier, so both certificates must already hold these.
// X509_add_ext stores a copy, so the extension is freed here before the result is checked, and a
// throw leaks nothing.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

// issuer null: self-signed.
X509Ptr NewCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer) {
    X509Ptr certificate(X509_new());
    Check(certificate != nullptr, "allocation");
    X509* c = certificate.get();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    Check(X509_set_version(c, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    // Starting an hour in the past tolerates a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 2 * 24 * 3600);
    Check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate copies its own subject, so the name must be filled in before this.
    Check(X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1, "issuer");
    return certificate;
}

void Sign(X509* certificate, EVP_PKEY* key) {
    // X509_sign returns the signature's length, not 1, on success.
    Check(X509_sign(certificate, key, EVP_sha256()) > 0, "signing");
}

void WritePem(const QString& path, const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_file(QFile::encodeName(path).constData(), "w"));
    Check(bio != nullptr, "opening a file");
    Check(write(bio.get()) == 1, "writing a file");
}

}  // namespace

ServerCertificates ServerCertificates::Make(const QString& directory,
                                            const QStringList& serverNames) {
    // Every CA made here gets a name of its own, so a client that trusts one never mistakes
    // another for it.
    const long serial = static_cast<long>(QRandomGenerator::global()->bounded(1 << 30)) + 1;
    const std::string caName = "Zandrel Test CA " + std::to_string(serial);
    PkeyPtr caKey = NewKey();
    X509Ptr ca = NewCertificate(caKey.get(), caName.c_str(), serial, nullptr);
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Needed before the server certificate's authority key identifier, which is copied from this
    // one.
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    Sign(ca.get(), caKey.get());

    PkeyPtr serverKey = NewKey();
    // The serial is at most 2^30, so adding 1 fits even a 32-bit long and keeps the two serials
    // under this issuer distinct.
    X509Ptr server = NewCertificate(serverKey.get(), "Zandrel Test Service", serial + 1, ca.get());
    QStringList altNames;
    for (const QString& name : serverNames) {
        static const QRegularExpression address(QStringLiteral(R"(^[0-9.]+$|:)"));
        altNames << (address.match(name).hasMatch() ? QStringLiteral("IP:")
                                                    : QStringLiteral("DNS:")) +
                        name;
    }
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!altNames.isEmpty()) {
        AddExtension(server.get(), ca.get(), NID_subject_alt_name,
                     altNames.join(u',').toStdString());
    }
    // The CA's key signs here and is never written out, so nothing more can be issued once this
    // returns.
    Sign(server.get(), caKey.get());

    const QDir dir(directory);
    ServerCertificates files{dir.filePath(QStringLiteral("ca.pem")),
                             dir.filePath(QStringLiteral("server.pem")),
                             dir.filePath(QStringLiteral("server.key"))};
    WritePem(files.caFile, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    WritePem(files.certFile, [&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
    WritePem(files.keyFile, [&](BIO* b) {
        // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
        return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

}  // namespace zandrel::httpsserver
