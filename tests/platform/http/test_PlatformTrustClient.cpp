// The client where the system keeps its trust in settings of its own (macOS's keychains),
// given through the test seam as such a system gives it: only the roots the settings trust
// vouch for the service, never the CA file and directory OpenSSL has by default nor those the
// environment names; and the keychains' intermediates complete a chain the service sends
// incomplete, never acting as roots, never when denied. Real clients against a real HTTPS
// server on 127.0.0.1 whose certificate comes through an intermediate CA, all made at test
// time.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/http/PlatformTrustSeam.h"
#include "tests/support/CertificateChain.h"
#include "tests/support/NoReply.h"

namespace {

using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::http::PlatformCertificate;
using zandrel::http::PlatformCertificates;
using zandrel::http::ReadPlatformTrustFrom;
using zandrel::http::TrustConstraint;
using zandrel::http::TrustDomain;
using zandrel::test::CertificateChain;
using zandrel::test::ChainServer;
using Sends = ChainServer::Sends;

// The certificates a row's settings are for: the service's chain, and a root of another.
enum class Cert { Root, Intermediate, OtherRoot };

struct Setting {
    Cert of = Cert::Root;
    TrustDomain domain = TrustDomain::System;
    std::vector<TrustConstraint> constraints{};
};

const TrustConstraint kDeny{.result = TrustConstraint::Result::Deny};

class PlatformTrustClient : public ::testing::Test {
protected:
    void TearDown() override { ReadPlatformTrustFrom({}); }

    QByteArray DerOf(Cert cert) const {
        return cert == Cert::Root           ? chain.RootDer()
               : cert == Cert::Intermediate ? chain.IntermediateDer()
                                            : other.RootDer();
    }

    // From now on, the platform's trust is these settings, with these certificates in the
    // keychains.
    void TrustFromSettings(const std::vector<Setting>& settings,
                           const std::vector<Cert>& inKeychains = {}) {
        PlatformCertificates read;
        for (const Setting& s : settings) {
            read.withSettings.push_back(
                {.der = DerOf(s.of), .domain = s.domain, .constraints = s.constraints});
        }
        for (Cert cert : inKeychains) read.inKeychains.push_back(DerOf(cert));
        ReadPlatformTrustFrom([read] { return std::optional(read); });
    }

    // Whether a new client's lookup at `server` comes back; otherwise its failure must be the
    // handshake's, and the server must have seen nothing.
    static bool LooksUp(const ChainServer& server) {
        TNetHTTPClient client;
        std::optional<QString> answer;
        const auto failure = zandrel::test::NoReplyOf(
            [&] { answer = client.Get(server.Url("/myip"))->ContentAsString(); });
        if (failure) {
            EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::Tls) << failure->what();
            EXPECT_EQ(server.Requests(), 0);
            return false;
        }
        EXPECT_EQ(answer, QStringLiteral("10.0.0.7"));
        return true;
    }

    CertificateChain chain;  // the service's
    CertificateChain other;  // another CA's
};

// SSL_CERT_FILE and SSL_CERT_DIR name `root`, and OpenSSL's default paths are those, while
// the object lives.
class CaEnvironment {
public:
    explicit CaEnvironment(X509* root) {
        saved_[0] = qgetenv("SSL_CERT_FILE");
        saved_[1] = qgetenv("SSL_CERT_DIR");
        set_[0] = qEnvironmentVariableIsSet("SSL_CERT_FILE");
        set_[1] = qEnvironmentVariableIsSet("SSL_CERT_DIR");
        const QDir dir(directory_.path());
        const QString file = dir.filePath(QStringLiteral("ca.pem"));
        // Named by its subject's hash, as OpenSSL looks a CA up in a directory.
        const QString hashed = dir.filePath(
            QString::number(X509_subject_name_hash(root), 16).rightJustified(8, u'0') + ".0");
        for (const QString& path : {file, hashed}) {
            BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
            PEM_write_bio_X509(bio, root);
            BIO_free(bio);
        }
        qputenv("SSL_CERT_FILE", QFile::encodeName(file));
        qputenv("SSL_CERT_DIR", QFile::encodeName(directory_.path()));
    }
    ~CaEnvironment() {
        const char* names[] = {"SSL_CERT_FILE", "SSL_CERT_DIR"};
        for (int i = 0; i < 2; ++i) {
            if (set_[i]) {
                qputenv(names[i], saved_[i]);
            } else {
                qunsetenv(names[i]);
            }
        }
    }
    CaEnvironment(const CaEnvironment&) = delete;
    CaEnvironment& operator=(const CaEnvironment&) = delete;

private:
    QTemporaryDir directory_;
    QByteArray saved_[2];
    bool set_[2] = {false, false};
};

// Whether OpenSSL's default paths, as the environment sets them now, verify `chain`.
bool DefaultPathsVerify(const CertificateChain& chain) {
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* verification = X509_STORE_CTX_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, chain.Intermediate());
    const bool verified = store && verification && X509_STORE_set_default_paths(store) == 1 &&
                          X509_STORE_CTX_init(verification, store, chain.Leaf(), untrusted) == 1 &&
                          X509_verify_cert(verification) == 1;
    sk_X509_free(untrusted);
    X509_STORE_CTX_free(verification);
    X509_STORE_free(store);
    return verified;
}

struct EnvironmentCase {
    const char* name;
    std::vector<Setting> settings;
    bool connects;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class OnlyThePlatformsRoots : public PlatformTrustClient,
                              public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(OnlyThePlatformsRoots, DecideNotTheCaFilesTheEnvironmentNames) {
    const EnvironmentCase& c = GetParam();
    const CaEnvironment environment(chain.Root());
    // The environment names a CA that vouches for the service, were it read.
    ASSERT_TRUE(DefaultPathsVerify(chain));
    TrustFromSettings(c.settings);
    const ChainServer server(chain, Sends::LeafAndIntermediate);
    EXPECT_EQ(LooksUp(server), c.connects);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnlyThePlatformsRoots,
    ::testing::Values(EnvironmentCase{.name = "the platform trusts another root",
                                      .settings = {{.of = Cert::OtherRoot}},
                                      .connects = false},
                      EnvironmentCase{
                          .name = "the platform trusts nothing", .settings = {}, .connects = false},
                      EnvironmentCase{.name = "the platform denies the root the environment names",
                                      .settings = {{.of = Cert::OtherRoot},
                                                   {.of = Cert::Root, .constraints = {kDeny}}},
                                      .connects = false},
                      EnvironmentCase{.name = "the platform trusts that root too",
                                      .settings = {{.of = Cert::Root}},
                                      .connects = true}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

struct ChainCase {
    const char* name;
    Sends sends;
    std::vector<Setting> settings;
    std::vector<Cert> inKeychains;
    bool extraCaRoot = false;  // the service's root given as the extra CA
    bool connects;
};

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class KeychainIntermediates : public PlatformTrustClient,
                              public ::testing::WithParamInterface<ChainCase> {};

TEST_P(KeychainIntermediates, CompleteTheServicesChainAsLinksNeverAsRoots) {
    const ChainCase& c = GetParam();
    TrustFromSettings(c.settings, c.inKeychains);
    const ChainServer server(chain, c.sends);
    TNetHTTPClient client;
    std::optional<QString> answer;
    if (c.extraCaRoot) {
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        const QString file = QDir(directory.path()).filePath(QStringLiteral("extra.pem"));
        BIO* bio = BIO_new_file(QFile::encodeName(file).constData(), "w");
        PEM_write_bio_X509(bio, chain.Root());
        BIO_free(bio);
        client.SetCaFile(file);
    }
    const auto failure = zandrel::test::NoReplyOf(
        [&] { answer = client.Get(server.Url("/myip"))->ContentAsString(); });
    if (c.connects) {
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(answer, QStringLiteral("10.0.0.7"));
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::Tls) << failure->what();
        EXPECT_EQ(server.Requests(), 0);
    }
}

const TrustConstraint kAsRoot{.result = TrustConstraint::Result::TrustAsRoot};

INSTANTIATE_TEST_SUITE_P(
    Table, KeychainIntermediates,
    ::testing::Values(
        ChainCase{.name = "the service sends its intermediate",
                  .sends = Sends::LeafAndIntermediate,
                  .settings = {{.of = Cert::Root}},
                  .inKeychains = {},
                  .connects = true},
        ChainCase{.name = "the service sends its certificate alone, the keychains hold the "
                          "intermediate",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::Root}},
                  .inKeychains = {Cert::Intermediate},
                  .connects = true},
        ChainCase{.name = "the service sends its certificate alone, no intermediate anywhere",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::Root}},
                  .inKeychains = {Cert::OtherRoot},
                  .connects = false},
        ChainCase{.name = "the keychains' intermediate is no root",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::OtherRoot}},
                  .inKeychains = {Cert::Intermediate},
                  .connects = false},
        ChainCase{.name = "the intermediate is no root, sent and in the keychains",
                  .sends = Sends::LeafAndIntermediate,
                  .settings = {{.of = Cert::OtherRoot}},
                  .inKeychains = {Cert::Intermediate},
                  .connects = false},
        ChainCase{.name = "a root in the keychains without trust settings is no root",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::OtherRoot}},
                  .inKeychains = {Cert::Root, Cert::Intermediate},
                  .connects = false},
        ChainCase{.name = "the keychains' intermediate denied by the user",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::Root},
                               {.of = Cert::Intermediate,
                                .domain = TrustDomain::User,
                                .constraints = {kDeny}}},
                  .inKeychains = {Cert::Intermediate},
                  .connects = false},
        ChainCase{.name = "an intermediate the service sends, denied by the administrator",
                  .sends = Sends::LeafAndIntermediate,
                  .settings = {{.of = Cert::Root},
                               {.of = Cert::Intermediate,
                                .domain = TrustDomain::Admin,
                                .constraints = {kDeny}}},
                  .inKeychains = {},
                  .connects = false},
        ChainCase{.name = "the intermediate trusted as a root, its root not",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::Intermediate, .constraints = {kAsRoot}}},
                  .inKeychains = {},
                  .connects = true},
        ChainCase{.name = "the extra CA completed by the keychains' intermediate",
                  .sends = Sends::Leaf,
                  .settings = {{.of = Cert::OtherRoot}},
                  .inKeychains = {Cert::Intermediate},
                  .extraCaRoot = true,
                  .connects = true}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
