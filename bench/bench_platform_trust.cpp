// What the platform's trust costs beyond the system's own calls, for a system domain of 150
// roots as macOS has: once per run, choosing what the settings come to (ChooseTrust) and
// parsing the result for OpenSSL (PlatformTrustStore); and once per new connection, what the
// TLS context is given: the roots parsed once added by the context callback, and the one root
// libcurl parses from its blob after the ClientHello; beside what giving libcurl every root as
// its blob would cost. The system's calls themselves cannot run here; test_PlatformTrust_darwin
// counts them (3 lists, 1 keychain search, 2 calls per root).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <string>
#include <vector>

#include "platform/http/PlatformTrust.h"
#include "platform/http/PlatformTrustStore.h"

namespace {

using zandrel::http::PlatformCertificates;
using zandrel::http::PlatformTrustStore;
using zandrel::http::TrustConstraint;
using zandrel::http::TrustDomain;

constexpr int kRoots = 150;
constexpr int kIntermediates = 10;

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A CA certificate, self-signed where issuer is null.
X509* MakeCa(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuerKey) {
    X509* c = X509_new();
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), 0);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, X509_get_subject_name(issuer ? issuer : c));
    AddExtension(c, issuer ? issuer : c, NID_basic_constraints, "critical,CA:TRUE");
    X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
    return c;
}

QByteArray Der(X509* certificate) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// The keychains of a Mac, as plain values: 150 roots in the system's domain, a few of them
// with settings of the administrator's or the user's (three denials among them), and a few
// intermediates without settings in the keychains.
struct Keychains {
    PlatformCertificates read;
    std::vector<X509*> roots;  // parsed once, as the context callback used to add them

    Keychains() {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        for (int i = 0; i < kRoots; ++i) {
            roots.push_back(MakeCa(key, "Root " + std::to_string(i), nullptr, nullptr));
            read.withSettings.push_back(
                {.der = Der(roots.back()), .domain = TrustDomain::System, .constraints = {}});
        }
        const TrustConstraint ssl{.policy = TrustConstraint::Policy::Ssl};
        const TrustConstraint deny{.result = TrustConstraint::Result::Deny};
        for (int i = 0; i < 5; ++i) {
            read.withSettings.push_back({.der = read.withSettings[i].der,
                                         .domain = TrustDomain::Admin,
                                         .constraints = {ssl}});
        }
        for (int i = 5; i < 8; ++i) {
            read.withSettings.push_back({.der = read.withSettings[i].der,
                                         .domain = TrustDomain::User,
                                         .constraints = {deny}});
        }
        for (int i = 0; i < kIntermediates; ++i) {
            X509* intermediate = MakeCa(key, "Intermediate " + std::to_string(i),
                                        roots[static_cast<size_t>(i)], key);
            read.inKeychains.push_back(Der(intermediate));
            X509_free(intermediate);
        }
        EVP_PKEY_free(key);
    }
    ~Keychains() {
        for (X509* root : roots) X509_free(root);
    }
};

const Keychains& TheKeychains() {
    static const Keychains keychains;
    return keychains;
}

// Once per run: what the settings come to.
void ChooseTrust(benchmark::State& state) {
    const PlatformCertificates& read = TheKeychains().read;
    for (auto _ : state) benchmark::DoNotOptimize(zandrel::http::ChooseTrust(read));
}
BENCHMARK(ChooseTrust)->Unit(benchmark::kMicrosecond);

// Once per run: the same, and parsed for OpenSSL.
void ChooseAndParseTrust(benchmark::State& state) {
    const PlatformCertificates& read = TheKeychains().read;
    for (auto _ : state) {
        const PlatformTrustStore store(zandrel::http::ChooseTrust(read));
        benchmark::DoNotOptimize(store.FirstAnchorPem().size());
    }
    state.counters["roots"] =
        static_cast<double>(PlatformTrustStore(zandrel::http::ChooseTrust(read)).Anchors());
}
BENCHMARK(ChooseAndParseTrust)->Unit(benchmark::kMicrosecond);

// libcurl loading a blob into a store, as it does after the ClientHello.
void LoadBlob(X509_STORE* store, const QByteArray& pem) {
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        if (X509* c = sk_X509_INFO_value(infos, i)->x509) X509_STORE_add_cert(store, c);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    BIO_free(bio);
}

// What every new connection costs anyway, its TLS context: the figures below include it.
void NewContext(benchmark::State& state) {
    for (auto _ : state) SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
}
BENCHMARK(NewContext)->Unit(benchmark::kMicrosecond);

// Once per new connection, as the client does it: the roots parsed once added to the new
// context's store, then the one root of the blob loaded.
void RootsForAConnection(benchmark::State& state) {
    const PlatformTrustStore trust(zandrel::http::ChooseTrust(TheKeychains().read));
    for (auto _ : state) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        trust.AddTo(context);
        LoadBlob(SSL_CTX_get_cert_store(context), trust.FirstAnchorPem());
        SSL_CTX_free(context);
    }
}
BENCHMARK(RootsForAConnection)->Unit(benchmark::kMicrosecond);

// The way not taken: every root in the blob, parsed again for each new connection.
void EveryRootInTheBlobForAConnection(benchmark::State& state) {
    QByteArray pem;
    for (X509* root : TheKeychains().roots) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, root);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        pem.append(data, static_cast<qsizetype>(length));
        BIO_free(bio);
    }
    for (auto _ : state) {
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        LoadBlob(SSL_CTX_get_cert_store(context), pem);
        SSL_CTX_free(context);
    }
}
BENCHMARK(EveryRootInTheBlobForAConnection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
