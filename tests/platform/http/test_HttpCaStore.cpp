// A connection that stays open gives back its CA store once its peer is verified; later
// connections read the store afresh, still verify against it, and still refuse a server that
// no trusted CA vouches for. Where the system has no CA store at all, the extra CA alone
// verifies.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpCaStore.h"
#include "platform/http/HttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NoReply.h"
#include "tests/support/OwnMountNamespace.h"

namespace {

using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::ScriptedReply;

int StoreSize(X509_STORE* store) { return sk_X509_OBJECT_num(X509_STORE_get0_objects(store)); }
int StoreSize(SSL_CTX* context) { return StoreSize(SSL_CTX_get_cert_store(context)); }

// Every TLS context libcurl makes, kept alive by the test so it can be looked at after the
// transfer; the test server's CA is added to it, besides the system's, as the client does.
// Each verification of a peer notes how many certificates its store held.
struct ContextProbe {
    X509* ca = nullptr;
    std::vector<SSL_CTX*> contexts;
    std::vector<int> storeSizeAtVerification;

    ~ContextProbe() {
        for (SSL_CTX* context : contexts) SSL_CTX_free(context);
        X509_free(ca);
    }
};

int OnVerify(X509_STORE_CTX* verification, void* user) noexcept {
    static_cast<ContextProbe*>(user)->storeSizeAtVerification.push_back(
        StoreSize(X509_STORE_CTX_get0_store(verification)));
    return X509_verify_cert(verification);
}

CURLcode OnContext(CURL*, void* sslContext, void* user) noexcept {
    auto* probe = static_cast<ContextProbe*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), probe->ca);
    SSL_CTX_set_cert_verify_callback(context, &OnVerify, probe);
    SSL_CTX_up_ref(context);
    probe->contexts.push_back(context);
    return CURLE_OK;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

X509* ReadCa(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray pem = file.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return ca;
}

class HttpCaStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe.ca = ReadCa(server.CaFile());
        ASSERT_NE(probe.ca, nullptr);
        easy.reset(curl_easy_init());
        ASSERT_TRUE(easy);
        zandrel::http::DropCaStoreOnceVerified(easy.get());
        curl_easy_setopt(easy.get(), CURLOPT_SSL_CTX_FUNCTION, &OnContext);
        curl_easy_setopt(easy.get(), CURLOPT_SSL_CTX_DATA, &probe);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    }

    // One GET; on success, whether it opened a connection of its own.
    CURLcode Get(const HttpsServer& to, bool* newConnection = nullptr) {
        const QByteArray url = to.Url("/myip").toUtf8();
        curl_easy_setopt(easy.get(), CURLOPT_URL, url.constData());
        const CURLcode result = curl_easy_perform(easy.get());
        long connects = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_NUM_CONNECTS, &connects);
        if (newConnection) *newConnection = connects > 0;
        return result;
    }

    struct EasyDeleter {
        void operator()(CURL* e) const { curl_easy_cleanup(e); }
    };

    HttpsServer server;  // outlives the handle, so its connections close first
    ContextProbe probe;  // outlives the handle too: the handle's contexts go first
    std::unique_ptr<CURL, EasyDeleter> easy;
};

TEST_F(HttpCaStoreTest, AConnectionKeptOpenHoldsNoCaStoreAndStillServesTheNextRequest) {
    bool opened = false;
    ASSERT_EQ(Get(server, &opened), CURLE_OK);
    EXPECT_TRUE(opened);
    ASSERT_EQ(probe.contexts.size(), 1u);
    // The system's certificates and the test CA were there to verify the peer...
    ASSERT_EQ(probe.storeSizeAtVerification.size(), 1u);
    EXPECT_GT(probe.storeSizeAtVerification[0], 1);
    // ...and are gone from the connection that stays open.
    EXPECT_EQ(StoreSize(probe.contexts[0]), 0);

    ASSERT_EQ(Get(server, &opened), CURLE_OK);
    EXPECT_FALSE(opened);
    EXPECT_EQ(probe.contexts.size(), 1u);
    EXPECT_EQ(server.Handshakes(), 1);
}

TEST_F(HttpCaStoreTest, ANewConnectionReadsTheStoreAfreshAndVerifiesAgainstIt) {
    // The service ends the first connection; the next request needs a handshake of its own, a
    // full one, with no session to resume.
    curl_easy_setopt(easy.get(), CURLOPT_SSL_SESSIONID_CACHE, 0L);
    server.Script("GET", "/myip",
                  {{200, "10.0.0.7", {{"Connection", "close"}}}, {200, "10.0.0.7"}});
    ASSERT_EQ(Get(server), CURLE_OK);
    bool opened = false;
    ASSERT_EQ(Get(server, &opened), CURLE_OK);
    EXPECT_TRUE(opened);
    EXPECT_EQ(server.Handshakes(), 2);
    ASSERT_EQ(probe.contexts.size(), 2u);
    ASSERT_EQ(probe.storeSizeAtVerification.size(), 2u);
    EXPECT_GT(probe.storeSizeAtVerification[1], 1);
    EXPECT_EQ(probe.storeSizeAtVerification[1], probe.storeSizeAtVerification[0]);
    EXPECT_EQ(StoreSize(probe.contexts[1]), 0);
}

TEST_F(HttpCaStoreTest, AServerNoTrustedCaVouchesForIsStillRefused) {
    ASSERT_EQ(Get(server), CURLE_OK);
    HttpsServer stranger;  // a CA of its own, which nobody added
    stranger.Script("GET", "/myip", {{200, "10.0.0.7"}});
    EXPECT_EQ(Get(stranger), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(stranger.Requests().empty());
    // The first server, still trusted, on a connection that needs no new handshake.
    EXPECT_EQ(Get(server), CURLE_OK);
}

// Without any system store (a container, a minimal system: neither the CA directory nor the
// bundle libcurl was built with), the CA the program is given still verifies its service, a
// CA nobody gave is refused, host names are still checked, and the log says why. Run for
// real: the test runs itself again in a mount namespace of its own, where an empty file
// system hides /etc/ssl; that takes root, as CI is.
constexpr char kInsideEmptyEtcSsl[] = "ZANDREL_TEST_INSIDE_EMPTY_ETC_SSL";

int LinesWith(const QString& log, const QString& part) {
    int count = 0;
    for (const QString& line : log.split(u'\n')) count += line.contains(part) ? 1 : 0;
    return count;
}

void CheckWithoutSystemStore() {
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral("/etc/ssl/certs")));
    zandrel::test::LogCapture log;
    HttpsServer server;
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    zandrel::TNetHTTPClient client;
    client.SetCaFile(server.CaFile());
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));

    HttpsServer stranger;  // a CA of its own, which nobody gave
    stranger.Script("GET", "/myip", {{200, "10.0.0.7"}});
    EXPECT_EQ(zandrel::test::NoReplyOf([&] { client.Get(stranger.Url("/myip")); }).value().cause(),
              zandrel::ENetHTTPClientException::Cause::Tls);
    EXPECT_TRUE(stranger.Requests().empty());
    // Said once per client, and why.
    EXPECT_EQ(LinesWith(log.text(), QStringLiteral("No system CA store here")), 1)
        << log.text().toStdString();
    EXPECT_EQ(LinesWith(log.text(), QStringLiteral("verifying against the extra CA file alone")),
              1);

    HttpsServer elsewhere(HttpsServer::Options{{QStringLiteral("service.invalid")}});
    elsewhere.Script("GET", "/myip", {{200, "10.0.0.7"}});
    zandrel::TNetHTTPClient checkingNames;
    checkingNames.SetCaFile(elsewhere.CaFile());
    EXPECT_EQ(zandrel::test::NoReplyOf([&] { checkingNames.Get(elsewhere.Url("/myip")); })
                  .value()
                  .cause(),
              zandrel::ENetHTTPClientException::Cause::Tls);
    EXPECT_TRUE(elsewhere.Requests().empty());

    zandrel::TNetHTTPClient trustingNothing;
    EXPECT_EQ(
        zandrel::test::NoReplyOf([&] { trustingNothing.Get(server.Url("/myip")); }).value().cause(),
        zandrel::ENetHTTPClientException::Cause::Tls);
    EXPECT_EQ(LinesWith(log.text(), QStringLiteral("no CA is trusted")), 1);
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(HttpWithoutSystemCaStore, TheExtraCaAloneVerifies) {
    if (zandrel::test::InsideOwnMountNamespace(kInsideEmptyEtcSsl)) {
        CheckWithoutSystemStore();
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root may hide /etc/ssl in a mount namespace";
    const QString hide = QStringLiteral("mount -t tmpfs tmpfs /etc/ssl");
    if (const auto why = zandrel::test::OwnMountNamespaceRefused(hide)) {
        GTEST_SKIP() << "cannot hide /etc/ssl in a mount namespace here: " << *why;
    }
    zandrel::test::RunInOwnMountNamespace(hide, kInsideEmptyEtcSsl,
                                          QStringLiteral("HttpWithoutSystemCaStore.*"));
}

}  // namespace
