// The demo service that the run command starts in place of the organisation's service: what
// it answers the program's own client, what it logs, and the program that runs it.
#include <gtest/gtest.h>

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
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == AuthScheme::Basic ? "Basic_" : "Digest_") +
               std::get<1>(info.param).name;
    });

TEST(DemoService, DropAndLookupAsTheWindowDoesThem) {
    DemoService service{DemoOptions{}};
    Client client(service.Url(), service.CaFile(),
                  ServerCredentials{QString::fromLatin1(kUser), QString::fromLatin1(kPassword)});

    EXPECT_EQ(zandrel::service::DropSession(client.net, service.Url(), QStringLiteral("10.20.0.7")),
              (DropOutcome{DropOutcome::Dropped, {}}));
    EXPECT_EQ(zandrel::service::DropSession(client.net, service.Url(), QStringLiteral("10.20.0.8")),
              (DropOutcome{DropOutcome::Refused, QStringLiteral("No VPN session for 10.20.0.8")}));
    EXPECT_EQ(zandrel::service::FetchCurrentAddress(client.net, service.Url()),
              QStringLiteral("127.0.0.1"));
    // Challenge, drop, drop with held credentials, lookup: one connection throughout.
    EXPECT_EQ(service.Handshakes(), 1);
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
        EXPECT_EQ(zandrel::service::FetchCurrentAddress(client.net, url),
                  QStringLiteral("127.0.0.1"));
        EXPECT_EQ(zandrel::service::DropSession(client.net, url, QStringLiteral("10.1.1.1")),
                  (DropOutcome{DropOutcome::Dropped, {}}));
        // The defaults were replaced by the given session.
        EXPECT_EQ(
            zandrel::service::DropSession(client.net, url, QStringLiteral("10.20.0.7")),
            (DropOutcome{DropOutcome::Refused, QStringLiteral("No VPN session for 10.20.0.7")}));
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
