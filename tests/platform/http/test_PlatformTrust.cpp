// The platform's trust settings (macOS's keychains), given as plain values, decide which
// certificates verify a server: a table of settings for the CA of a real HTTPS server on
// 127.0.0.1, made at test time, each row checked twice, in what the settings come to and in a
// real handshake against the server with only those roots (no CA file or directory named).
// A deny wins over every trust, the extra CA's included; a wrong host name is still refused.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "httpsserver/ServerCertificates.h"
#include "platform/http/ClientTrust.h"
#include "platform/http/PlatformTrust.h"
#include "platform/http/PlatformTrustStore.h"
#include "tests/support/CertificateChain.h"

using zandrel::http::ChooseTrust;
using zandrel::http::PlatformCertificate;
using zandrel::http::PlatformCertificates;
using zandrel::http::PlatformTrust;
using zandrel::http::PlatformTrustStore;
using zandrel::http::TrustConstraint;
using zandrel::http::TrustDomain;
using zandrel::httpsserver::HttpsServer;
using Policy = TrustConstraint::Policy;
using Result = TrustConstraint::Result;

namespace {

QByteArray DerOf(const QString& pemFile) {
    QFile file(pemFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!certificate) return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    X509_free(certificate);
    return bytes;
}

// Which certificate a row's settings are for.
enum class Of { ServerCa, OtherCa };

struct Setting {
    Of of = Of::ServerCa;
    TrustDomain domain = TrustDomain::System;
    std::vector<TrustConstraint> constraints{};
};

// What the settings come to for the server's CA.
enum class Choice { Anchor, Denied, Neither };

struct TrustCase {
    const char* name;
    std::vector<Setting> settings;
    Choice choice;
    bool extraCa = false;                      // the server's CA also given as the extra CA
    bool wrongHost = false;                    // the server's certificate names another host
    bool connects = choice == Choice::Anchor;  // the handshake succeeds
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

const TrustConstraint kSslRoot{.policy = Policy::Ssl};
const TrustConstraint kDeny{.result = Result::Deny};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// How many certificates the connection's store held once its peer was verified: called by
// libcurl in place of the client's own pre-request callback, which would empty the store.
struct StoreCount {
    CURL* easy = nullptr;
    int certificates = -1;
};

// What libcurl says it did, its informational lines.
int NoteText(CURL*, curl_infotype type, char* data, size_t size, void* user) noexcept {
    if (type == CURLINFO_TEXT) static_cast<std::string*>(user)->append(data, size);
    return 0;
}

int CountStore(void* user, char*, char*, int, int) noexcept {
    auto* count = static_cast<StoreCount*>(user);
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(count->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info &&
        info->internals) {
        SSL_CTX* context = SSL_get_SSL_CTX(static_cast<SSL*>(info->internals));
        count->certificates =
            sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context)));
    }
    return CURL_PREREQFUNC_OK;
}

class PlatformTrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(PlatformTrustTest, DecidesTheRootsAndTheHandshake) {
    const TrustCase& c = GetParam();
    HttpsServer::Options options;
    if (c.wrongHost) options.certificateNames = {QStringLiteral("service.invalid")};
    HttpsServer server(options);
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const auto other = zandrel::httpsserver::ServerCertificates::Make(elsewhere.path());

    const QByteArray serverCa = DerOf(server.CaFile());
    const QByteArray otherCa = DerOf(other.caFile);
    ASSERT_FALSE(serverCa.isEmpty());
    ASSERT_FALSE(otherCa.isEmpty());
    std::vector<PlatformCertificate> certificates;
    for (const Setting& s : c.settings) {
        certificates.push_back({.der = s.of == Of::ServerCa ? serverCa : otherCa,
                                .domain = s.domain,
                                .constraints = s.constraints});
    }

    const PlatformTrust trust = ChooseTrust(certificates);
    const auto holds = [](const std::vector<QByteArray>& list, const QByteArray& der) {
        return std::count(list.begin(), list.end(), der);
    };
    EXPECT_EQ(holds(trust.anchors, serverCa), c.choice == Choice::Anchor ? 1 : 0);
    EXPECT_EQ(holds(trust.denied, serverCa), c.choice == Choice::Denied ? 1 : 0);
    EXPECT_EQ(holds(trust.anchors, serverCa) + holds(trust.denied, serverCa) +
                  holds(trust.anchors, otherCa) + holds(trust.denied, otherCa),
              static_cast<long>(trust.anchors.size() + trust.denied.size()));

    // The handshake, with those roots alone, as the client gives them where the system keeps
    // its trust in settings.
    zandrel::http::TrustSources sources{.system = zandrel::http::SystemCaStore::TrustSettings,
                                        .platform = std::make_shared<PlatformTrustStore>(trust),
                                        .extraCas = {}};
    if (c.extraCa) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(serverCa.constData());
        sources.extraCas.emplace_back(d2i_X509(nullptr, &bytes, serverCa.size()));
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_TRUE(easy);
    ASSERT_TRUE(zandrel::http::GiveTrust(easy.get(), sources));
    StoreCount count{.easy = easy.get()};
    curl_easy_setopt(easy.get(), CURLOPT_PREREQFUNCTION, &CountStore);
    curl_easy_setopt(easy.get(), CURLOPT_PREREQDATA, &count);
    const QByteArray url = server.Url("/myip").toUtf8();
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    std::string said;
    curl_easy_setopt(easy.get(), CURLOPT_DEBUGFUNCTION, &NoteText);
    curl_easy_setopt(easy.get(), CURLOPT_DEBUGDATA, &said);
    curl_easy_setopt(easy.get(), CURLOPT_VERBOSE, 1L);
    const CURLcode result = curl_easy_perform(easy.get());
    // libcurl named no CA file or directory, its own or the system's, and loaded the roots it
    // was given: so a libcurl built to fall back on OpenSSL's default paths where it is given
    // no CA at all does not fall back. Given no root at all, it refuses the handshake.
    EXPECT_EQ(said.find("CAfile:"), std::string::npos) << said;
    EXPECT_EQ(said.find("CApath:"), std::string::npos) << said;
    const bool anyRoot = sources.platform->Anchors() + sources.extraCas.size() > 0;
    EXPECT_NE(said.find(anyRoot ? "successfully imported CA certificate blob"
                                : "error importing CA certificate blob"),
              std::string::npos)
        << said;
    if (c.connects) {
        // libcurl read no CA file of its own: the store held the platform's roots and the
        // extra CA, nothing else.
        EXPECT_EQ(count.certificates,
                  static_cast<int>(sources.platform->Anchors() + sources.extraCas.size()));
    }
    if (c.connects) {
        EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
        EXPECT_EQ(server.Requests().size(), 1u);
    } else {
        EXPECT_EQ(result, anyRoot ? CURLE_PEER_FAILED_VERIFICATION : CURLE_SSL_CACERT_BADFILE)
            << curl_easy_strerror(result);
        EXPECT_TRUE(server.Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlatformTrustTest,
    ::testing::Values(
        TrustCase{.name = "a system root, no constraints",
                  .settings = {{.domain = TrustDomain::System}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "trusted for SSL",
                  .settings = {{.constraints = {kSslRoot}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "trusted as a root, result given",
                  .settings = {{.constraints = {{.result = Result::TrustAsRoot}}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "trusted for another policy only",
                  .settings = {{.constraints = {{.policy = Policy::Other}}}},
                  .choice = Choice::Neither},
        TrustCase{.name = "no settings for it, another CA trusted",
                  .settings = {{.of = Of::OtherCa}},
                  .choice = Choice::Neither},
        TrustCase{.name = "nothing at all", .settings = {}, .choice = Choice::Neither},
        TrustCase{.name = "the user denies a system root",
                  .settings = {{.domain = TrustDomain::System},
                               {.domain = TrustDomain::User, .constraints = {kDeny}}},
                  .choice = Choice::Denied},
        TrustCase{.name = "the admin denies, the user trusts",
                  .settings = {{.domain = TrustDomain::User, .constraints = {kSslRoot}},
                               {.domain = TrustDomain::Admin, .constraints = {kDeny}}},
                  .choice = Choice::Denied},
        TrustCase{.name = "the system denies, the admin trusts",
                  .settings = {{.domain = TrustDomain::Admin},
                               {.domain = TrustDomain::System, .constraints = {kDeny}}},
                  .choice = Choice::Denied},
        TrustCase{.name = "a root the admin installed",
                  .settings = {{.domain = TrustDomain::Admin, .constraints = {kSslRoot}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "the user leaves it unspecified, the system trusts",
                  .settings = {{.domain = TrustDomain::User,
                                .constraints = {{.result = Result::Unspecified}}},
                               {.domain = TrustDomain::System}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "unspecified alone",
                  .settings = {{.constraints = {{.result = Result::Unspecified}}}},
                  .choice = Choice::Neither},
        TrustCase{.name = "trusted for one host name",
                  .settings = {{.constraints = {{.policy = Policy::Ssl,
                                                 .policyString = QStringLiteral("127.0.0.1")}}}},
                  .choice = Choice::Neither},
        TrustCase{.name = "denied for one host name",
                  .settings = {{.domain = TrustDomain::System},
                               {.domain = TrustDomain::User,
                                .constraints = {{.policy = Policy::Ssl,
                                                 .policyString = QStringLiteral("other.example"),
                                                 .result = Result::Deny}}}},
                  .choice = Choice::Denied},
        TrustCase{.name = "trusted for one application",
                  .settings = {{.constraints = {{.forApplication = true}}}},
                  .choice = Choice::Neither},
        TrustCase{.name = "trusted for some key uses",
                  .settings = {{.constraints = {{.keyUsage = 0x1u}}}},
                  .choice = Choice::Neither},
        TrustCase{.name = "trusted for any key use",
                  .settings = {{.constraints = {{.keyUsage = 0xffffffffu}}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "an invalid constraint, then a trust",
                  .settings = {{.constraints = {{.result = Result::Invalid}, kSslRoot}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "the first constraint that applies decides",
                  .settings = {{.constraints = {kSslRoot, kDeny}}},
                  .choice = Choice::Anchor},
        TrustCase{.name = "a deny after a trust for another policy",
                  .settings = {{.constraints = {{.policy = Policy::Other}, kDeny}}},
                  .choice = Choice::Denied},
        TrustCase{.name = "the extra CA besides the platform's roots",
                  .settings = {{.of = Of::OtherCa}},
                  .choice = Choice::Neither,
                  .extraCa = true,
                  .connects = true},
        TrustCase{.name = "a deny wins over the extra CA",
                  .settings = {{.constraints = {kDeny}}},
                  .choice = Choice::Denied,
                  .extraCa = true,
                  .connects = false},
        TrustCase{.name = "a trusted root, the wrong host",
                  .settings = {{.domain = TrustDomain::System}},
                  .choice = Choice::Anchor,
                  .wrongHost = true,
                  .connects = false}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A certificate whose bytes do not parse is no root.
TEST(PlatformTrustStoreTest, BytesThatAreNoCertificateAreLeftOut) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const auto made = zandrel::httpsserver::ServerCertificates::Make(directory.path());
    const QByteArray ca = DerOf(made.caFile);
    const PlatformTrustStore store(
        PlatformTrust{.anchors = {ca, QByteArray("not a certificate"), ca + QByteArray(1, '\0'),
                                  ca.left(ca.size() / 2)},
                      .denied = {}});
    EXPECT_EQ(store.Anchors(), 1u);
}

// Of the keychains' certificates, those the settings neither deny nor trust as roots are
// offered as intermediates, each once, in the keychains' order.
struct IntermediatesCase {
    const char* name;
    std::vector<PlatformCertificate> withSettings;
    std::vector<QByteArray> inKeychains;
    std::vector<QByteArray> intermediates;
};

void PrintTo(const IntermediatesCase& c, std::ostream* out) { *out << c.name; }

class IntermediatesTest : public ::testing::TestWithParam<IntermediatesCase> {};

TEST_P(IntermediatesTest, AreTheKeychainsCertificatesNeitherRootsNorDenied) {
    const IntermediatesCase& c = GetParam();
    const PlatformTrust trust = ChooseTrust(
        PlatformCertificates{.withSettings = c.withSettings, .inKeychains = c.inKeychains});
    EXPECT_EQ(trust.intermediates, c.intermediates);
}

const QByteArray kA("certificate A");
const QByteArray kB("certificate B");

INSTANTIATE_TEST_SUITE_P(
    Table, IntermediatesTest,
    ::testing::Values(
        IntermediatesCase{.name = "without settings",
                          .withSettings = {},
                          .inKeychains = {kA},
                          .intermediates = {kA}},
        IntermediatesCase{.name = "trusted as a root",
                          .withSettings = {{.der = kA}},
                          .inKeychains = {kA, kB},
                          .intermediates = {kB}},
        IntermediatesCase{.name = "denied",
                          .withSettings = {{.der = kA, .constraints = {kDeny}}},
                          .inKeychains = {kA},
                          .intermediates = {}},
        IntermediatesCase{
            .name = "trusted by the system, denied by the user",
            .withSettings = {{.der = kA},
                             {.der = kA, .domain = TrustDomain::User, .constraints = {kDeny}}},
            .inKeychains = {kA},
            .intermediates = {}},
        IntermediatesCase{
            .name = "settings that decide nothing",
            .withSettings = {{.der = kA, .constraints = {{.result = Result::Unspecified}}}},
            .inKeychains = {kA},
            .intermediates = {kA}},
        IntermediatesCase{.name = "in two keychains",
                          .withSettings = {},
                          .inKeychains = {kB, kA, kB},
                          .intermediates = {kB, kA}},
        IntermediatesCase{.name = "empty bytes",
                          .withSettings = {},
                          .inKeychains = {QByteArray()},
                          .intermediates = {}}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Only a CA certificate that is not self-signed can be a link of a chain: a server's
// certificate, a root and bytes that are no certificate are left out.
TEST(PlatformTrustStoreTest, OnlyCaCertificatesThatAreNoRootsServeAsIntermediates) {
    const zandrel::test::CertificateChain chain;
    const PlatformTrustStore store(
        PlatformTrust{.anchors = {},
                      .denied = {},
                      .intermediates = {chain.LeafDer(), chain.RootDer(), chain.IntermediateDer(),
                                        QByteArray("not a certificate")}});
    EXPECT_EQ(store.Intermediates(), 1u);
    EXPECT_FALSE(store.Empty());
}

}  // namespace
