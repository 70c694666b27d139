// The extra CA file the program is given, with real handshakes: it vouches for the chains it
// issued, in their time and for their names, and nothing else; it is trusted besides the
// system's CA directory, never instead of it, on every connection of a client; and a file that
// gives no certificate (missing, empty, no certificate in it, or one that does not parse) fails
// the first request and every one after with a local cause, named in the log, nothing sent.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <optional>
#include <string>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "tests/support/CertificateChain.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/NoReply.h"
#include "tests/support/OwnMountNamespace.h"

using zandrel::TNetHTTPClient;
using zandrel::httpsserver::HttpsServer;
using zandrel::test::CertificateChain;
using zandrel::test::ChainServer;
using zandrel::test::LeafValidity;
using zandrel::test::LoopbackConnection;
using zandrel::test::LoopbackServer;
using zandrel::test::InsideOwnMountNamespace;
using zandrel::test::NoReplyOf;
using zandrel::test::OwnMountNamespaceRefused;
using zandrel::test::RunInOwnMountNamespace;
using zandrel::test::TlsServerContext;
using Cause = zandrel::ENetHTTPClientException::Cause;

namespace {

bool WritePem(const QString& path, X509* certificate) {
    BIO* bio = BIO_new_file(QFile::encodeName(path).constData(), "w");
    const bool written = bio && PEM_write_bio_X509(bio, certificate) == 1;
    BIO_free(bio);
    return written;
}

QByteArray ContentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct BadFile {
    const char* name;
    std::optional<std::string> content;  // none: there is no such file
    bool seenAtSetUp = true;             // else only by the parse, after the first ClientHello
};

void PrintTo(const BadFile& c, std::ostream* out) { *out << c.name; }

class BadExtraCaFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadExtraCaFile, FailsEveryRequestWithItsCauseAndName) {
    const BadFile& c = GetParam();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString path = QDir(directory.path()).filePath(QStringLiteral("extra-ca.pem"));
    if (c.content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content->data(), static_cast<qint64>(c.content->size()));
    }
    TlsServerContext tls;
    std::atomic<int> requests{0};
    LoopbackServer server([&](LoopbackConnection& connection) {
        if (!connection.Handshake(tls.get()) || connection.ReadHead().empty()) return;
        ++requests;
        connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n10.0.0.7");
    });
    zandrel::test::LogCapture log;
    TNetHTTPClient client;
    client.SetCaFile(path);
    const QString named = QStringLiteral("No CA certificate could be read from ") + path;
    for (int request = 1; request <= 2; ++request) {
        SCOPED_TRACE(request);
        const auto failure = NoReplyOf(
            [&] { client.Get(QStringLiteral("https://127.0.0.1:%1/myip").arg(server.Port())); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), Cause::LocalFault) << failure->what();
        EXPECT_EQ(log.text().count(named), request) << log.text().toStdString();
    }
    EXPECT_EQ(requests.load(), 0);
    // Named before anything went out, where looking at the file shows it.
    if (c.seenAtSetUp) {
        EXPECT_EQ(server.Connections(), 0);
    }
}

constexpr char kBlockThatDoesNotParse[] =
    "-----BEGIN CERTIFICATE-----\n"
    "bm90IGEgY2VydGlmaWNhdGUsIHRob3VnaCBpdCBzYXlzIHNv\n"
    "-----END CERTIFICATE-----\n";

INSTANTIATE_TEST_SUITE_P(
    Table, BadExtraCaFile,
    ::testing::Values(
        BadFile{.name = "missing", .content = std::nullopt},
        BadFile{.name = "empty", .content = ""},
        BadFile{.name = "text", .content = "not a certificate\n"},
        BadFile{.name = "key",
                .content = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"},
        BadFile{.name = "unterminated",
                .content = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n"},
        // Read as a certificate at set-up; its parse, after the ClientHello, fails.
        BadFile{.name = "unparsable", .content = kBlockThatDoesNotParse, .seenAtSetUp = false}),
    [](const auto& row) { return std::string(row.param.name); });

struct VouchCase {
    const char* name;
    LeafValidity validity = LeafValidity::Current;
    bool ownRoot = true;  // the extra CA is the service's root, else another chain's
    const char* host = "127.0.0.1";
    bool connects;
};

void PrintTo(const VouchCase& c, std::ostream* out) { *out << c.name; }

class ExtraCaVouches : public ::testing::TestWithParam<VouchCase> {};

TEST_P(ExtraCaVouches, ForItsOwnChainsInTheirTimeAndNames) {
    const VouchCase& c = GetParam();
    const CertificateChain chain(c.validity);
    const CertificateChain other;
    const ChainServer server(chain, ChainServer::Sends::LeafAndIntermediate);
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString file = QDir(directory.path()).filePath(QStringLiteral("extra-ca.pem"));
    ASSERT_TRUE(WritePem(file, c.ownRoot ? chain.Root() : other.Root()));
    TNetHTTPClient client;
    client.SetCaFile(file);
    const QString url =
        server.Url("/myip").replace(QStringLiteral("127.0.0.1"), QString::fromLatin1(c.host));
    std::optional<QString> answer;
    const auto failure = NoReplyOf([&] { answer = client.Get(url)->ContentAsString(); });
    if (c.connects) {
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(answer, QStringLiteral("10.0.0.7"));
        EXPECT_EQ(server.Requests(), 1);
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), Cause::Tls) << failure->what();
        EXPECT_EQ(server.Requests(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtraCaVouches,
    ::testing::Values(
        VouchCase{.name = "its_own_chain", .connects = true},
        VouchCase{.name = "expired", .validity = LeafValidity::Expired, .connects = false},
        VouchCase{
            .name = "not_yet_valid", .validity = LeafValidity::NotYetValid, .connects = false},
        VouchCase{.name = "another_ca", .ownRoot = false, .connects = false},
        VouchCase{.name = "another_host", .host = "localhost", .connects = false}),
    [](const auto& row) { return std::string(row.param.name); });

// Beside the system's CA directory: a service the directory vouches for and one the extra CA
// vouches for are both trusted, on a connection of its own each, the later ones verified
// against what the client kept from the first; a service neither vouches for is refused. Run
// for real: the test runs itself again in a mount namespace of its own, where the system's
// directory is an empty file system that holds one test CA under its hashed name; that takes
// root, as CI is.
constexpr char kInsideTestDirectory[] = "ZANDREL_TEST_INSIDE_TEST_CA_DIRECTORY";
constexpr char kSystemDirectory[] = "/etc/ssl/certs";

// The name OpenSSL looks a CA up by in a hashed directory.
QString HashedName(const QString& caFile) {
    const QByteArray pem = ContentOf(caFile);
    BIO* bio = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    X509* ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!ca) return {};
    const unsigned long hash =
        X509_NAME_hash_ex(X509_get_subject_name(ca), nullptr, nullptr, nullptr);
    X509_free(ca);
    return QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'));
}

void CheckBesidesTheSystemDirectory() {
    HttpsServer::Options closing;
    closing.requestsPerConnection = 1;  // every request on a connection of its own
    HttpsServer system(closing);
    HttpsServer extra(closing);
    HttpsServer stranger(closing);
    for (HttpsServer* server : {&system, &extra, &stranger}) {
        server->Script("GET", "/myip", {{200, "10.0.0.7"}});
    }
    const QString hashed = HashedName(system.CaFile());
    ASSERT_FALSE(hashed.isEmpty());
    QFile installed(QDir(QString::fromLatin1(kSystemDirectory)).filePath(hashed));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(ContentOf(system.CaFile()));
    installed.close();

    const auto answers = [](TNetHTTPClient& client, const HttpsServer& server) {
        std::optional<QString> answer;
        const auto failure =
            NoReplyOf([&] { answer = client.Get(server.Url("/myip"))->ContentAsString(); });
        if (failure) {
            EXPECT_EQ(failure->cause(), Cause::Tls) << failure->what();
        }
        return answer == QStringLiteral("10.0.0.7");
    };
    TNetHTTPClient withExtraCa;
    withExtraCa.SetCaFile(extra.CaFile());
    EXPECT_TRUE(answers(withExtraCa, extra));
    EXPECT_TRUE(answers(withExtraCa, system));
    EXPECT_TRUE(answers(withExtraCa, extra));
    EXPECT_FALSE(answers(withExtraCa, stranger));
    EXPECT_TRUE(answers(withExtraCa, system));

    TNetHTTPClient systemOnly;
    EXPECT_TRUE(answers(systemOnly, system));
    EXPECT_FALSE(answers(systemOnly, extra));
    EXPECT_FALSE(answers(systemOnly, stranger));
    EXPECT_TRUE(stranger.Requests().empty());
    EXPECT_EQ(extra.Requests().size(), 2u);
    EXPECT_EQ(system.Requests().size(), 3u);
}

TEST(ExtraCaBesidesTheSystemDirectory, BothVouchNeitherForAStranger) {
    if (InsideOwnMountNamespace(kInsideTestDirectory)) {
        CheckBesidesTheSystemDirectory();
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may replace /etc/ssl/certs in a mount namespace";
    if (!QFileInfo(QString::fromLatin1(kSystemDirectory)).isDir()) {
        GTEST_SKIP() << "the system has no CA directory to stand in for";
    }
    const QString replace =
        QStringLiteral("mount -t tmpfs tmpfs ") + QLatin1String(kSystemDirectory);
    if (const auto why = OwnMountNamespaceRefused(replace)) {
        GTEST_SKIP() << "cannot replace /etc/ssl/certs in a mount namespace here: " << *why;
    }
    RunInOwnMountNamespace(replace, kInsideTestDirectory,
                           QStringLiteral("ExtraCaBesidesTheSystemDirectory.*"));
}

}  // namespace
