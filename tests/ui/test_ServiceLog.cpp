// What the administrator reads with the log turned on: a clear cause for each way a lookup or
// a drop goes wrong, and never a secret, whatever is logged.
#include <gtest/gtest.h>

#include "httpsserver/HttpsServer.h"
#include "tests/support/DropFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UnreachableService.h"
#include "ui/fMain.h"

using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::DropFixture;
using zandrel::test::LogCapture;

namespace {

constexpr int kTimeoutMs = 3000;
const QString kPassword = QStringLiteral("Pa55-w0rd!");
const std::string kCookieValue = "cookie-value-that-is-a-secret";

// A window against `url` with the fields typed in; the drop is clicked and its message
// answered.
void DropThrough(const QString& url, const QString& caFile, const QString& password) {
    const DropFixture f(
        MainWindowOptions{url, caFile, kTimeoutMs},
        {.vpn = QStringLiteral("10.0.0.7"), .user = QStringLiteral("alice"), .password = password});
    EXPECT_EQ(f.Drop().size(), 1);
}

class SecretsNeverLogged : public ::testing::TestWithParam<AuthScheme> {};

TEST_P(SecretsNeverLogged, ADropWithCredentialsAndCookies) {
    HttpsServer server;
    server.Script("GET", "/myip",
                  {ScriptedReply(200, "10.0.0.1", {{"Set-Cookie", "sid=" + kCookieValue}})});
    server.RequireAuth("/vpn-sessions", GetParam(), "VPN", "alice", kPassword.toStdString());
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});

    LogCapture log;
    DropThrough(server.Url(), server.CaFile(), kPassword);
    const QString text = log.text();

    // What was on the wire, to look for in the log.
    QStringList secrets{kPassword, QString::fromStdString(kCookieValue),
                        QString::fromLatin1(("alice:" + kPassword).toUtf8().toBase64())};
    for (const RecordedRequest& request : server.Requests()) {
        const std::string authorization = request.Header("Authorization");
        if (!authorization.empty()) secrets << QString::fromStdString(authorization);
        const auto response = authorization.find("response=\"");
        if (response != std::string::npos)
            secrets << QString::fromStdString(authorization.substr(response + 10, 32));
        if (request.HasHeader("Cookie"))
            secrets << QString::fromStdString(request.Header("Cookie"));
    }
    ASSERT_GE(secrets.size(), 4) << "the drop carried no credentials or cookie";
    for (const QString& secret : secrets)
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << "\n" << text.toStdString();

    // And the log did say what happened.
    const char* scheme = GetParam() == AuthScheme::Basic ? "Basic" : "Digest";
    for (const QString& expected :
         {QStringLiteral("zandrel.http: POST %1 -> 401").arg(server.Url("/vpn-sessions")),
          QStringLiteral("challenge for the server: %1, realm \"VPN\"").arg(scheme),
          QStringLiteral("credentials offered, given by the credentials callback"),
          QStringLiteral("-> 200 in "), QStringLiteral("with credentials"),
          QStringLiteral("connection reused"), QStringLiteral("zandrel.service: drop: status 200")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BasicAndDigest, SecretsNeverLogged,
                         ::testing::Values(AuthScheme::Basic, AuthScheme::Digest));

// A realm beyond ASCII reads in the log as the service wrote it: in UTF-8, or in Latin-1 by
// HTTP's old rule for header bytes. Only the log reads it so: the Digest answer carries the
// header's own bytes, and the service accepts it.
struct RealmCase {
    const char* name;
    AuthScheme scheme;
    std::string realm;  // the challenge's bytes
};

class RealmReadable : public ::testing::TestWithParam<RealmCase> {};

TEST_P(RealmReadable, AsTheServiceWroteIt) {
    const RealmCase& c = GetParam();
    HttpsServer server;
    server.Script("GET", "/myip", {ScriptedReply(200, "10.0.0.1")});
    server.RequireAuth("/vpn-sessions", c.scheme, c.realm, "alice", kPassword.toStdString());
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});

    LogCapture log;
    DropThrough(server.Url(), server.CaFile(), kPassword);
    const QString text = log.text();
    for (const QString& expected :
         {u"realm \"Büro Zürich\""_qs, QStringLiteral("zandrel.service: drop: status 200")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealmReadable,
    ::testing::Values(
        RealmCase{
            .name = "Utf8Basic", .scheme = AuthScheme::Basic, .realm = "B\xC3\xBCro Z\xC3\xBCrich"},
        RealmCase{.name = "Utf8Digest",
                  .scheme = AuthScheme::Digest,
                  .realm = "B\xC3\xBCro Z\xC3\xBCrich"},
        // (The loopback service reads a Digest answer as UTF-8, so Latin-1 goes with Basic.)
        RealmCase{
            .name = "Latin1Basic", .scheme = AuthScheme::Basic, .realm = "B\xFCro Z\xFCrich"}),
    [](const auto& p) { return std::string(p.param.name); });

struct CauseCase {
    const char* what;
    std::function<void(HttpsServer&, QString& url, QString& caFile, QString& password)> set;
    QStringList expected;
};

const CauseCase kCauses[] = {
    {.what = "a wrong password",
     .set =
         [](HttpsServer& server, QString&, QString&, QString& password) {
             server.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "alice", "right");
             password = QStringLiteral("wrong");
         },
     .expected = {"POST", "-> 401", "not answered: these credentials were refused already",
                  "drop: status 401"}},
    {.what = "an untrusted certificate",
     .set = [](HttpsServer&, QString&, QString& caFile, QString&) { caFile.clear(); },
     .expected = {"GET", "/myip failed:", "SSL certificate problem",
                  "current address unknown: no reply"}},
    {.what = "a stopped service",
     .set = [](HttpsServer&, QString& url, QString&,
               QString&) { url = zandrel::test::UnreachableServiceUrl(); },
     .expected = {"https://127.0.0.1:1/myip failed:", "Couldn't connect to server",
                  "drop: no reply"}},
};

class CausesLogged : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CausesLogged, EachFailureSaysWhy) {
    const CauseCase& c = GetParam();
    HttpsServer server;
    server.Script("GET", "/myip", {ScriptedReply(200, "10.0.0.1")});
    QString url = server.Url();
    QString caFile = server.CaFile();
    QString password = kPassword;
    c.set(server, url, caFile, password);

    LogCapture log;
    DropThrough(url, caFile, password);
    const QString text = log.text();
    for (const QString& expected : c.expected)
        EXPECT_TRUE(text.contains(expected)) << c.what << ": " << expected.toStdString() << "\n"
                                             << text.toStdString();
    EXPECT_FALSE(text.contains(password)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, CausesLogged, ::testing::ValuesIn(kCauses));

// Text the service wrote (a body, a charset name quoted by an exception) reaches the log with
// its control characters escaped: it cannot forge a line of its own, nor send an escape
// sequence to the administrator's terminal.
struct ForeignTextCase {
    const char* name;
    ScriptedReply lookup;  // the start-up lookup's reply
    ScriptedReply drop;    // the drop's reply
    const char* raw;       // never in the log
    const char* escaped;   // in the log instead
};

class ForeignTextEscaped : public ::testing::TestWithParam<ForeignTextCase> {};

TEST_P(ForeignTextEscaped, NoControlCharacterFromOutsideReachesTheLog) {
    const ForeignTextCase& c = GetParam();
    HttpsServer server;
    server.Script("GET", "/myip", {c.lookup});
    server.Script("POST", "/vpn-sessions", {c.drop});

    LogCapture log;
    DropThrough(server.Url(), server.CaFile(), kPassword);
    const QString text = log.text();

    EXPECT_FALSE(text.contains(QString::fromUtf8(c.raw))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.escaped))) << text.toStdString();
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("zandrel.http: forged"))) << line.toStdString();
        for (const QChar ch : line) {
            const char16_t u = ch.unicode();
            EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F))
                << c.name << ": control character " << unsigned(u) << " in "
                << QString(line).toStdString();
        }
    }
}

const ScriptedReply kDropped(200, "");
const ScriptedReply kPlainLookup(200, "10.0.0.1");

INSTANTIATE_TEST_SUITE_P(
    Table, ForeignTextEscaped,
    ::testing::Values(
        ForeignTextCase{.name = "ForgedLine",
                        .lookup = ScriptedReply(200, "10.0.0.7\nzandrel.http: forged"),
                        .drop = kDropped,
                        .raw = "10.0.0.7\nzandrel.http: forged",
                        .escaped = "body 10.0.0.7\\nzandrel.http: forged"},
        ForeignTextCase{.name = "ClearScreen",
                        .lookup = ScriptedReply(200, "\x1b[2J"),
                        .drop = kDropped,
                        .raw = "\x1b[2J",
                        .escaped = "body \\x1b[2J"},
        ForeignTextCase{.name = "WindowTitle",
                        .lookup = ScriptedReply(200, "\x1b]0;x\x07"),
                        .drop = kDropped,
                        .raw = "\x1b]0;x\x07",
                        .escaped = "body \\x1b]0;x\\x07"},
        ForeignTextCase{.name = "RightToLeftOverride",
                        .lookup = ScriptedReply(200, "invoice\u202Egnp.exe"),
                        .drop = kDropped,
                        .raw = "\u202E",
                        .escaped = "body invoice\\u202egnp.exe"},
        ForeignTextCase{.name = "CharsetNameOfTheLookup",
                        .lookup = ScriptedReply(200, "10.0.0.7",
                                                {{"Content-Type", "text/plain; charset=x\x1b[2J"}}),
                        .drop = kDropped,
                        .raw = "\x1b[2J",
                        .escaped = "current address unknown: the reply cannot be decoded: "
                                   "Unsupported charset: x\\x1b[2J"},
        ForeignTextCase{
            .name = "CharsetNameOfTheDrop",
            .lookup = kPlainLookup,
            .drop = ScriptedReply(403, "{}",
                                  {{"Content-Type", "application/json; charset=x\x1b[1m\x07"}}),
            .raw = "\x1b[1m\x07",
            .escaped = "drop: the reply cannot be decoded: Unsupported charset: x\\x1b[1m\\x07"},
        // A header's bytes read as UTF-8 where they are, else as Latin-1, and never shown as
        // one character per UTF-8 byte nor as replacement characters.
        ForeignTextCase{
            .name = "CharsetNameInUtf8",
            .lookup = ScriptedReply(
                200, "10.0.0.7", {{"Content-Type", "text/plain; charset=z\xC3\xBCrich//TRANSLIT"}}),
            .drop = kDropped,
            .raw = "z\xC3\x83\xC2\xBCrich",
            .escaped = "the reply cannot be decoded: Unsupported charset: z\xC3\xBCrich//TRANSLIT"},
        ForeignTextCase{
            .name = "CharsetNameInLatin1",
            .lookup = ScriptedReply(200, "10.0.0.7",
                                    {{"Content-Type", "text/plain; charset=x-z\xFCrich"}}),
            .drop = kDropped,
            .raw = "x-z\xEF\xBF\xBDrich",
            .escaped = "the reply cannot be decoded: Unsupported charset: x-z\xC3\xBCrich"}),
    [](const auto& p) { return std::string(p.param.name); });

// Text from outside as long as a reply or a header line may be is one log line of bounded
// length: its first characters, escaped, and the size of the rest. (A drop's long refusal is
// logged by the service layer, tested in test_DropOutcome without a window.)
struct LongTextCase {
    const char* name;
    std::function<void(HttpsServer&)> script;
    QStringList logged;  // lines, whole
};

class LongTextBounded : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongTextBounded, OneShortLine) {
    const LongTextCase& c = GetParam();
    HttpsServer server;
    server.Script("GET", "/myip", {kPlainLookup});
    server.Script("POST", "/vpn-sessions", {kDropped});
    c.script(server);

    LogCapture log;
    DropThrough(server.Url(), server.CaFile(), kPassword);
    for (const QString& line : c.logged)
        EXPECT_TRUE(log.lines().contains(line)) << line.left(200).toStdString() << "\n"
                                                << log.text().left(20000).toStdString();
    for (const QString& line : log.lines())
        EXPECT_LE(line.size(), 2200) << line.left(300).toStdString();
}

// A reply whose header `name` is `value` followed by 60,000 times `filler`.
ScriptedReply WithLongHeader(int status, const std::string& name, const std::string& value,
                             char filler) {
    return ScriptedReply(status, "{}", {{name, value + std::string(60000, filler)}});
}

const QString kRefusedRedirect =
    QStringLiteral("Redirect to a location that is not HTTPS refused: http://example.invalid/") +
    QString(1927, u'l') + u"… (58073 more bytes)"_qs;
const QString kUnsupportedCharset =
    QStringLiteral("Unsupported charset: ") + QString(1979, u'c') + u"… (58021 more bytes)"_qs;

INSTANTIATE_TEST_SUITE_P(
    Table, LongTextBounded,
    ::testing::Values(
        LongTextCase{.name = "LookupBodyOf1MiB",
                     .script =
                         [](HttpsServer& server) {
                             server.Script("GET", "/myip",
                                           {ScriptedReply(200, std::string(1024 * 1024, '7'))});
                         },
                     .logged = {"zandrel.service: current address: status 200 body " +
                                QString(64, u'7') + u"… (1048512 more bytes)"_qs}},
        LongTextCase{.name = "RealmOf60KiB",
                     .script =
                         [](HttpsServer& server) {
                             server.RequireAuth("/vpn-sessions", AuthScheme::Basic,
                                                std::string(60000, 'r'), "alice",
                                                kPassword.toStdString());
                         },
                     .logged = {"zandrel.http:   challenge for the server: Basic, realm \"" +
                                QString(2000, u'r') + u"… (58000 more bytes)\""_qs}},
        // Exception texts that quote what came with a reply: a location, a charset's name.
        LongTextCase{.name = "RefusedRedirectOf60KiB",
                     .script =
                         [](HttpsServer& server) {
                             const ScriptedReply reply =
                                 WithLongHeader(302, "Location", "http://example.invalid/", 'l');
                             server.Script("GET", "/myip", {reply});
                             server.Script("POST", "/vpn-sessions", {reply});
                         },
                     .logged = {"zandrel.service: current address unknown: no reply (NotHttps): " +
                                    kRefusedRedirect,
                                "zandrel.service: drop: no reply (NotHttps): " + kRefusedRedirect}},
        LongTextCase{.name = "CharsetNameOf60KiB",
                     .script =
                         [](HttpsServer& server) {
                             const ScriptedReply reply = WithLongHeader(
                                 403, "Content-Type", "application/json; charset=", 'c');
                             server.Script("GET", "/myip", {reply});
                             server.Script("POST", "/vpn-sessions", {reply});
                         },
                     .logged = {"zandrel.service: current address unknown: the reply cannot be "
                                "decoded: " +
                                    kUnsupportedCharset,
                                "zandrel.service: drop: the reply cannot be decoded: " +
                                    kUnsupportedCharset}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ServiceLogOff, NothingIsLoggedUnlessAskedFor) {
    LogCapture log{QString()};  // the program's defaults
    DropThrough(zandrel::test::UnreachableServiceUrl(), QString(), kPassword);
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

}  // namespace
