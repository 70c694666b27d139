// The demo service that the run command starts in place of the organisation's service: what
// it answers the program's own client, what it logs, and the program that runs it.
#include <curl/curl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "demo/DemoService.h"
#include "platform/http/HttpClient.h"
#include "service/ServiceClient.h"
#include "service/ServiceEndpoints.h"
#include "tests/support/DropOutcomePrinter.h"

using zandrel::ServerCredentials;
using zandrel::TNetHTTPClient;
using zandrel::demo::DecodeForm;
using zandrel::demo::DemoOptions;
using zandrel::demo::DemoService;
using zandrel::httpsserver::AuthScheme;
using zandrel::service::DropOutcome;

namespace {

constexpr char kUser[] = "demo";
constexpr char kPassword[] = "demo-password";

// The program's own client, set up as the window sets it up, answering challenges with the
// given credentials (none: the challenge reaches the caller).
class Client {
public:
    Client(const QString& url, const QString& caFile,
           std::optional<ServerCredentials> credentials) {
        zandrel::service::SetUpServiceClient(net, url, caFile);
        net.ConnectionTimeout = net.SendTimeout = net.ResponseTimeout = 10000;
        if (credentials) {
            net.OnAuthEvent =
                zandrel::ServerCredentialsHandler([credentials] { return *credentials; });
        }
    }
    TNetHTTPClient net;
};

TEST(DemoFormDecoding, DecodesAsBrowsersEncode) {
    using Fields = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* body;
        Fields fields;
    } cases[] = {
        {.body = "mollyguard=1&redirect=0&vpn-ip-addr=10.20.0.7&format=json",
         .fields = {{"mollyguard", "1"},
                    {"redirect", "0"},
                    {"vpn-ip-addr", "10.20.0.7"},
                    {"format", "json"}}},
        {.body = "vpn-ip-addr=10.0.0.7+", .fields = {{"vpn-ip-addr", "10.0.0.7 "}}},
        {.body = "a%2Bb=%C3%A4%26%3D", .fields = {{"a+b", "\xC3\xA4&="}}},
        {.body = "a=b=c", .fields = {{"a", "b=c"}}},
        {.body = "bad=%zz%4%", .fields = {{"bad", "%zz%4%"}}},
        {.body = "&&flag&=v&", .fields = {{"flag", ""}, {"", "v"}}},
        {.body = "", .fields = {}},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeForm(c.body), c.fields) << c.body;
}

struct ExchangeCase {
    const char* name;
    bool drop;            // POST /vpn-sessions (else GET /myip)
    const char* address;  // the vpn-ip-addr sent
    bool withCredentials;
    const char* password;
    int status;
    const char* body;        // "" when not checked
    const char* loggedUser;  // in the log line of the last request
};

class DemoExchangeTest : public ::testing::TestWithParam<std::tuple<AuthScheme, ExchangeCase>> {};

TEST_P(DemoExchangeTest, AnswersAndLogs) {
    const auto& [scheme, c] = GetParam();
    std::mutex mutex;
    std::vector<std::string> log;
    DemoOptions options;
    options.auth = scheme;
    options.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    };
    DemoService service(options);
    Client client(service.Url(), service.CaFile(),
                  c.withCredentials
                      ? std::optional(ServerCredentials{QString::fromLatin1(kUser),
                                                        QString::fromUtf8(c.password)})
                      : std::nullopt);

    const zandrel::IHTTPResponsePtr reply =
        c.drop ? client.net.Post(service.Url() + QStringLiteral("/vpn-sessions"),
                                 zandrel::service::DropFormLines(QString::fromUtf8(c.address)))
               : client.net.Get(service.Url() + QStringLiteral("/myip"));

    EXPECT_EQ(reply->StatusCode(), c.status);
    if (*c.body) {
        EXPECT_EQ(reply->ContentAsString(), QString::fromUtf8(c.body));
    }
    if (c.status == 401) {
        const QString challenge = reply->HeaderValue(QStringLiteral("WWW-Authenticate"));
        EXPECT_TRUE(challenge.startsWith(scheme == AuthScheme::Basic
                                             ? QStringLiteral("Basic realm=")
                                             : QStringLiteral("Digest realm=")))
            << challenge.toStdString();
    }

    std::lock_guard lock(mutex);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(static_cast<int>(log.size()), service.Requests());
    const std::string last = log.back();
    const std::string expected = std::string("127.0.0.1 ") +
                                 (c.drop ? "POST /vpn-sessions " : "GET /myip ") +
                                 std::to_string(c.status) + " user=" + c.loggedUser + " tls=1";
    EXPECT_EQ(last.substr(0, expected.size()), expected);
    for (const std::string& line : log) {
        for (const char* password : {c.password, kPassword}) {
            if (*password) {
                EXPECT_EQ(line.find(password), std::string::npos) << line;
            }
        }
        EXPECT_EQ(line.find("ZGVtbzpkZW1vLXBhc3N3b3Jk"), std::string::npos)
            << line;  // demo:demo-password
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

const ExchangeCase kExchanges[] = {
    {.name = "MyIpAnswersTheCaller",
     .drop = false,
     .address = "",
     .withCredentials = false,
     .password = "",
     .status = 200,
     .body = "127.0.0.1",
     .loggedUser = "-"},
    {.name = "DropWithoutCredentialsIsChallenged",
     .drop = true,
     .address = "10.20.0.7",
     .withCredentials = false,
     .password = "",
     .status = 401,
     .body = "",
     .loggedUser = "-"},
    {.name = "WrongPasswordIsRefused",
     .drop = true,
     .address = "10.20.0.7",
     .withCredentials = true,
     .password = "not-it",
     .status = 401,
     .body = "",
     .loggedUser = "demo"},
    {.name = "KnownSessionIsDropped",
     .drop = true,
     .address = "10.20.0.7",
     .withCredentials = true,
     .password = kPassword,
     .status = 200,
     .body = "",
     .loggedUser = "demo"},
    {.name = "OwnAddressIsASession",
     .drop = true,
     .address = "127.0.0.1",
     .withCredentials = true,
     .password = kPassword,
     .status = 200,
     .body = "",
     .loggedUser = "demo"},
    {.name = "UnknownAddressIsRefused",
     .drop = true,
     .address = "10.20.0.9",
     .withCredentials = true,
     .password = kPassword,
     .status = 403,
     .body = R"({"status-text":"No VPN session for 10.20.0.9"})",
     .loggedUser = "demo"},
    {.name = "TypedTextComesBackDecodedAndEscaped",
     .drop = true,
     .address = "10.0.0.7 &ä\"",
     .withCredentials = true,
     .password = kPassword,
     .status = 403,
     .body = R"({"status-text":"No VPN session for 10.0.0.7 &ä\""})",
     .loggedUser = "demo"},
};

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoExchangeTest,
    ::testing::Combine(::testing::Values(AuthScheme::Basic, AuthScheme::Digest),
                       ::testing::ValuesIn(kExchanges)),
    [](const auto& p) {
        return std::string(std::get<0>(p.param) == AuthScheme::Basic ? "Basic_" : "Digest_") +
               std::get<1>(p.param).name;
    });

TEST(DemoService, DropAndLookupAsTheWindowDoesThem) {
    for (const AuthScheme scheme : {AuthScheme::Basic, AuthScheme::Digest}) {
        SCOPED_TRACE(scheme == AuthScheme::Basic ? "Basic" : "Digest");
        DemoOptions options;
        options.auth = scheme;
        DemoService service(options);
        Client client(
            service.Url(), service.CaFile(),
            ServerCredentials{QString::fromLatin1(kUser), QString::fromLatin1(kPassword)});

        EXPECT_EQ(
            zandrel::service::DropSession(client.net, service.Url(), QStringLiteral("10.20.0.7")),
            (DropOutcome{.result = DropOutcome::Dropped, .status = 200}));
        // Held credentials answer a fresh challenge (with Digest, a fresh nonce).
        EXPECT_EQ(
            zandrel::service::DropSession(client.net, service.Url(), QStringLiteral("10.20.0.8")),
            (DropOutcome{.result = DropOutcome::Refused,
                         .status = 403,
                         .statusText = QStringLiteral("No VPN session for 10.20.0.8")}));
        EXPECT_EQ(zandrel::service::FetchCurrentAddress(client.net, service.Url()).address,
                  QStringLiteral("127.0.0.1"));
        // Challenge, drop, drop with held credentials, lookup: one connection throughout.
        EXPECT_EQ(service.Handshakes(), 1);
    }
}

// A connection is closed after as many requests as the service was told to serve on it, and
// its last reply says so: a drop plus lookup, as the window makes them, takes a handshake per
// that many requests.
TEST(DemoService, ClosesAConnectionAfterItsRequests) {
    const struct {
        std::optional<int> perConnection;  // none: the default
        int handshakes;
    } cases[] = {
        {.perConnection = std::nullopt, .handshakes = 1},
        {.perConnection = 2, .handshakes = 2},
        {.perConnection = 1, .handshakes = 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perConnection.value_or(0));
        DemoOptions options;
        if (c.perConnection) options.requestsPerConnection = *c.perConnection;
        DemoService service(options);
        Client client(
            service.Url(), service.CaFile(),
            ServerCredentials{QString::fromLatin1(kUser), QString::fromLatin1(kPassword)});
        EXPECT_EQ(
            zandrel::service::DropSession(client.net, service.Url(), QStringLiteral("10.20.0.7")),
            (DropOutcome{.result = DropOutcome::Dropped, .status = 200}));
        const zandrel::IHTTPResponsePtr lookup =
            client.net.Get(service.Url() + QStringLiteral("/myip"));
        EXPECT_EQ(lookup->ContentAsString(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(lookup->HeaderValue(QStringLiteral("Connection")) == QStringLiteral("close"),
                  c.perConnection == 1);
        EXPECT_EQ(service.Handshakes(), c.handshakes);
    }
}

// One POST of a drop's form to the service, by libcurl with nothing of the program's own
// client in between, carrying exactly the Authorization header given (none when empty).
struct RawReply {
    long status = 0;
    std::string challenge;  // the WWW-Authenticate header
};

RawReply PostDrop(const DemoService& service, const std::string& path,
                  const std::string& authorization) {
    RawReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) return reply;
    const std::string url = service.Url().toStdString() + path;
    const std::string caFile = QFile::encodeName(service.CaFile()).toStdString();
    curl_slist* headers =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (!authorization.empty())
        headers = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    const auto onHeader = +[](char* data, size_t size, size_t count, void* out) -> size_t {
        const std::string line(data, size * count);
        constexpr char kName[] = "www-authenticate:";
        if (QByteArray::fromStdString(line).toLower().startsWith(kName))
            *static_cast<std::string*>(out) =
                QByteArray::fromStdString(line.substr(sizeof kName - 1)).trimmed().toStdString();
        return size * count;
    };
    const auto discard = +[](char*, size_t size, size_t count, void*) { return size * count; };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "vpn-ip-addr=10.20.0.7");
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.challenge);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

std::string NonceOf(const std::string& challenge) {
    static const QRegularExpression nonce(QStringLiteral("nonce=\"([^\"]*)\""));
    return nonce.match(QString::fromStdString(challenge)).captured(1).toStdString();
}

// An answer to a Digest challenge with qop "auth", worked out here as RFC 7616 says.
std::string DigestAnswer(const std::string& nonce, const std::string& nc, const std::string& uri) {
    const auto md5 = [](const std::string& text) {
        return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
            .toHex()
            .toStdString();
    };
    const std::string realm = "Zandrel demo service";
    const std::string cnonce = "0a4f113b";
    const std::string ha1 = md5(std::string(kUser) + ":" + realm + ":" + kPassword);
    const std::string ha2 = md5("POST:" + uri);
    const std::string response = md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    return "Digest username=\"" + std::string(kUser) + "\", realm=\"" + realm + "\", nonce=\"" +
           nonce + "\", uri=\"" + uri + "\", response=\"" + response +
           "\", algorithm=MD5, qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\"";
}

TEST(DemoService, ADigestAnswerCountsOnceAndForItsOwnRequest) {
    DemoOptions options;
    options.auth = AuthScheme::Digest;
    DemoService service(options);
    const std::string nonce = NonceOf(PostDrop(service, "/vpn-sessions", "").challenge);
    ASSERT_FALSE(nonce.empty());
    // Every challenge has a nonce of its own.
    EXPECT_NE(NonceOf(PostDrop(service, "/vpn-sessions", "").challenge), nonce);

    // In order, on one service: what each step sends and what it must get.
    const struct {
        const char* name;
        std::string nonce;
        const char* nc;
        const char* uri;  // what the answer was made for; it is always sent to /vpn-sessions
        long status;
    } steps[] = {
        {.name = "the first answer",
         .nonce = nonce,
         .nc = "00000001",
         .uri = "/vpn-sessions",
         .status = 200},
        {.name = "the same header again",
         .nonce = nonce,
         .nc = "00000001",
         .uri = "/vpn-sessions",
         .status = 401},
        {.name = "the next count with the same nonce",
         .nonce = nonce,
         .nc = "00000002",
         .uri = "/vpn-sessions",
         .status = 200},
        {.name = "a lower count",
         .nonce = nonce,
         .nc = "00000001",
         .uri = "/vpn-sessions",
         .status = 401},
        {.name = "made for another uri",
         .nonce = nonce,
         .nc = "00000003",
         .uri = "/vpn-sessions?other",
         .status = 401},
        {.name = "a nonce never handed out",
         .nonce = "00112233445566778899aabbccddeeff",
         .nc = "00000001",
         .uri = "/vpn-sessions",
         .status = 401},
        {.name = "the count not counted up by the refusals",
         .nonce = nonce,
         .nc = "00000003",
         .uri = "/vpn-sessions",
         .status = 200},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const RawReply reply =
            PostDrop(service, "/vpn-sessions", DigestAnswer(step.nonce, step.nc, step.uri));
        EXPECT_EQ(reply.status, step.status);
        // A refusal challenges afresh.
        if (step.status == 401) {
            EXPECT_FALSE(NonceOf(reply.challenge).empty());
        }
    }
}

// The program scripts/run starts: its start-up lines, its account and sessions from the
// command line, its log, and a clean stop on SIGTERM.
class DemoProgramTest : public ::testing::Test {
protected:
    // Starts the program and waits for its "Listening on" line; returns the URL, "" if none.
    QString Start(QProcess& process, const QStringList& arguments) {
        process.start(QStringLiteral(ZANDREL_DEMO_SERVICE), arguments);
        if (!process.waitForStarted(10000)) return {};
        static const QRegularExpression listening(
            QStringLiteral("^Listening on (https://127\\.0\\.0\\.1:\\d+)$"));
        while (process.waitForReadyRead(20000) || process.canReadLine()) {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                output += line + u'\n';
                if (const auto m = listening.match(line); m.hasMatch()) return m.captured(1);
            }
        }
        return {};
    }
    QTemporaryDir dir;
    QString output;
};

TEST_F(DemoProgramTest, ServesTheGivenAccountAndStopsCleanly) {
    ASSERT_TRUE(dir.isValid());
    const QString caFile = dir.filePath(QStringLiteral("ca.pem"));
    QProcess process;
    const QString url =
        Start(process,
              {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--ca-file"), caFile,
               QStringLiteral("--user"), QStringLiteral("alice"), QStringLiteral("--password"),
               QStringLiteral("s3cret-Pass"), QStringLiteral("--auth"), QStringLiteral("digest"),
               QStringLiteral("--session"), QStringLiteral("10.1.1.1")});
    ASSERT_FALSE(url.isEmpty()) << output.toStdString()
                                << process.readAllStandardError().toStdString();

    {
        // Trusting only the CA the program wrote.
        Client client(url, caFile,
                      ServerCredentials{QStringLiteral("alice"), QStringLiteral("s3cret-Pass")});
        EXPECT_EQ(zandrel::service::FetchCurrentAddress(client.net, url).address,
                  QStringLiteral("127.0.0.1"));
        EXPECT_EQ(zandrel::service::DropSession(client.net, url, QStringLiteral("10.1.1.1")),
                  (DropOutcome{.result = DropOutcome::Dropped, .status = 200}));
        // The defaults were replaced by the given session.
        EXPECT_EQ(zandrel::service::DropSession(client.net, url, QStringLiteral("10.20.0.7")),
                  (DropOutcome{.result = DropOutcome::Refused,
                               .status = 403,
                               .statusText = QStringLiteral("No VPN session for 10.20.0.7")}));
    }

    process.terminate();  // SIGTERM
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    output += QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(output.contains(QStringLiteral("GET /myip 200 user=- tls=1")))
        << output.toStdString();
    EXPECT_TRUE(
        output.contains(QStringLiteral("POST /vpn-sessions 401 user=- tls=1 vpn-ip-addr=10.1.1.1")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(
        QStringLiteral("POST /vpn-sessions 200 user=alice tls=1 vpn-ip-addr=10.1.1.1")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(
        QStringLiteral("Stopping on signal 15; served 5 requests, TLS handshakes: 1")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("s3cret-Pass"))) << output.toStdString();
}

// The CA file named in a shared sticky directory (mode 1777, owned by root), where a link may
// have been planted by another user: the program, run as an unprivileged user, follows a link
// only when it is its user's own or the directory owner's, and never writes through another's.
TEST_F(DemoProgramTest, WritesItsCaFileThroughNoLinkOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: to plant a link as one user and run the service as another";
    constexpr uid_t kRunner = 65534;   // runs the service (nobody)
    constexpr uid_t kPlanter = 65533;  // the neighbour who plants links
    ASSERT_TRUE(dir.isValid());
    const QByteArray shared = QFile::encodeName(dir.filePath(QStringLiteral("shared")));
    const QByteArray home = QFile::encodeName(dir.filePath(QStringLiteral("home")));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(shared.constData(), 0755), 0);
    ASSERT_EQ(::chmod(shared.constData(), 01777), 0);
    ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
    ASSERT_EQ(::chown(home.constData(), kRunner, kRunner), 0);

    const struct {
        const char* name;
        std::optional<uid_t> linkOwner;  // none: no link, the name is free
        bool written;
    } cases[] = {
        {.name = "another user's link", .linkOwner = kPlanter, .written = false},
        {.name = "the user's own link", .linkOwner = kRunner, .written = true},
        {.name = "the directory owner's link", .linkOwner = 0, .written = true},
        {.name = "no link", .linkOwner = std::nullopt, .written = true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        // The user's own file that a link points at.
        const QByteArray precious = home + "/precious-" + QByteArray::number(n);
        const QByteArray name = shared + "/ca-" + QByteArray::number(n) + ".pem";
        {
            QFile file(QFile::decodeName(precious));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("the user's own\n");
        }
        ASSERT_EQ(::chown(precious.constData(), kRunner, kRunner), 0);
        if (c.linkOwner) {
            ASSERT_EQ(::symlink(precious.constData(), name.constData()), 0);
            ASSERT_EQ(::lchown(name.constData(), *c.linkOwner, *c.linkOwner), 0);
        }

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
        process.setProcessEnvironment(environment);
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kRunner) != 0 || ::setuid(kRunner) != 0)
                ::_exit(126);
        });
        const QString url = Start(process, {QStringLiteral("--ca-file"), QFile::decodeName(name)});
        const QString written = QFile::decodeName(c.linkOwner ? precious : name);
        if (c.written) {
            EXPECT_FALSE(url.isEmpty())
                << output.toStdString() << process.readAllStandardError().toStdString();
            process.terminate();
            EXPECT_TRUE(process.waitForFinished(10000));
        } else {
            EXPECT_TRUE(url.isEmpty());
            // It has ended by now (Start read its output to the end), or ends soon.
            EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(10000));
            EXPECT_EQ(process.exitCode(), 1);
            EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                            .contains(QStringLiteral("cannot write the CA certificate")));
        }
        QFile result(written);
        ASSERT_TRUE(result.open(QIODevice::ReadOnly));
        const QByteArray content = result.readAll();
        EXPECT_EQ(content.startsWith("-----BEGIN CERTIFICATE-----"), c.written) << content.data();
        // A refused link stays as it was, and so does the file it points at.
        if (!c.written) {
            EXPECT_EQ(content, "the user's own\n");
            struct stat link {};
            ASSERT_EQ(::lstat(name.constData(), &link), 0);
            EXPECT_TRUE(S_ISLNK(link.st_mode));
        }
    }
}

TEST_F(DemoProgramTest, RefusesATakenPortAndBadArguments) {
    DemoService taken{DemoOptions{}};
    const struct {
        QStringList arguments;
        int exitCode;
        const char* error;
    } cases[] = {
        {.arguments = {QStringLiteral("--port"), QString::number(taken.Port())},
         .exitCode = 1,
         .error = "is the port taken?"},
        {.arguments = {QStringLiteral("--auth"), QStringLiteral("ntlm")},
         .exitCode = 2,
         .error = "--auth is basic or digest"},
        {.arguments = {QStringLiteral("--port"), QStringLiteral("80x")},
         .exitCode = 2,
         .error = "not a port: 80x"},
        {.arguments = {QStringLiteral("--requests-per-connection"), QStringLiteral("0")},
         .exitCode = 2,
         .error = "not a count of requests: 0"},
        {.arguments = {QStringLiteral("--user")},
         .exitCode = 2,
         .error = "missing value after --user"},
    };
    for (const auto& c : cases) {
        QProcess process;
        process.start(QStringLiteral(ZANDREL_DEMO_SERVICE), c.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.error;
        EXPECT_TRUE(
            QString::fromUtf8(process.readAllStandardError()).contains(QString::fromUtf8(c.error)))
            << c.error;
    }
}

}  // namespace
