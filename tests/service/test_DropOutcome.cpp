// What a session drop comes to, without a window: the service layer against a real HTTPS
// service on 127.0.0.1, on a QCoreApplication. Each case says what the service replies and
// which plain outcome the drop returns; the window's dialogs for them are tested with the
// window (test_DropDialog).
#include <gtest/gtest.h>

#include <QTimer>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "service/ServiceClient.h"
#include "tests/support/DropOutcomePrinter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProxyFixture.h"
#include "tests/support/UnreachableService.h"

using zandrel::ServerCredentials;
using zandrel::TNetHTTPClient;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::ScriptedReply;
using zandrel::service::AddressLookup;
using zandrel::service::DropOutcome;

namespace {

constexpr int kTimeoutMs = 3000;

ScriptedReply Json(int status, const std::string& body) {
    return ScriptedReply(status, body, {{"Content-Type", "application/json"}});
}

using Cause = zandrel::ENetHTTPClientException::Cause;
using zandrel::service::Failure;

DropOutcome Dropped() { return {.result = DropOutcome::Dropped, .status = 200}; }
// A refusal, with the reply's "status-text" when it holds one.
DropOutcome Refused(int status, std::optional<QString> text = std::nullopt) {
    return {.result = DropOutcome::Refused, .status = status, .statusText = std::move(text)};
}
// A refusal whose body cannot be decoded, so that nothing says why.
DropOutcome RefusedUndecodable(int status) {
    return {.result = DropOutcome::Refused,
            .status = status,
            .failure = Failure{.kind = Failure::Undecodable}};
}
DropOutcome WrongCredentials() { return {.result = DropOutcome::WrongCredentials, .status = 401}; }
DropOutcome NoConnection(Cause cause) {
    return {.result = DropOutcome::NoConnection,
            .failure = Failure{.kind = Failure::NoReply, .cause = cause}};
}
DropOutcome NotSent() {
    return {.result = DropOutcome::NotSent, .failure = Failure{.kind = Failure::NotSent}};
}

// The service's client as the window sets it up, answering a challenge with what the user
// typed.
struct ServiceClient {
    explicit ServiceClient(const QString& serviceUrl, const QString& caFile,
                           int timeoutMs = kTimeoutMs)
        : url(serviceUrl) {
        zandrel::service::SetUpServiceClient(net, url, caFile);
        net.ConnectionTimeout = net.SendTimeout = net.ResponseTimeout = timeoutMs;
        net.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
            return ServerCredentials{QStringLiteral("alice"), QStringLiteral("secret")};
        });
    }

    DropOutcome Drop() {
        return zandrel::service::DropSession(net, url, QStringLiteral("10.0.0.7"));
    }

    const QString url;
    TNetHTTPClient net;
};

// --- what the service's reply comes to ------------------------------------------------------

struct OutcomeCase {
    const char* name;
    ScriptedReply reply;
    DropOutcome outcome;
};

class DropOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(DropOutcomeTest, TheReplyComesToItsOutcome) {
    const OutcomeCase& c = GetParam();
    HttpsServer server;
    server.Script("POST", "/vpn-sessions", {c.reply});
    ServiceClient client(server.Url(), server.CaFile());

    EXPECT_EQ(client.Drop(), c.outcome);
    EXPECT_FALSE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropOutcomeTest,
    ::testing::Values(
        // 200 is a drop, whatever its body says.
        OutcomeCase{.name = "Ok", .reply = ScriptedReply(200, ""), .outcome = Dropped()},
        OutcomeCase{.name = "OkWithInvalidBody",
                    .reply = ScriptedReply(200, "{not json"),
                    .outcome = Dropped()},
        OutcomeCase{.name = "OkIgnoresStatusText",
                    .reply = Json(200, R"({"status-text":"odd"})"),
                    .outcome = Dropped()},
        // 401, after the typed credentials were tried, is the credentials' fault, whatever the
        // body says.
        OutcomeCase{.name = "RejectedWithStatusText",
                    .reply = ScriptedReply(401, R"({"status-text":"Go away"})",
                                           {{"WWW-Authenticate", "Basic realm=\"VPN\""}}),
                    .outcome = WrongCredentials()},
        OutcomeCase{.name = "RejectedWithoutAChallenge",
                    .reply = Json(401, R"({"status-text":"Go away"})"),
                    .outcome = WrongCredentials()},
        // Any other status is a refusal, explained by "status-text" when the body has it.
        OutcomeCase{.name = "StatusTextWithLineBreakAfter",
                    .reply = Json(403, "{\"status-text\":\"Not your session\"}\n"),
                    .outcome = Refused(403, QStringLiteral("Not your session"))},
        OutcomeCase{.name = "HtmlBody",
                    .reply = ScriptedReply(404, "<html><body>Not found</body></html>",
                                           {{"Content-Type", "text/html"}}),
                    .outcome = Refused(404)},
        OutcomeCase{.name = "NoContentIsNoSuccess",
                    .reply = ScriptedReply(204, ""),
                    .outcome = Refused(204)},
        OutcomeCase{.name = "ServerError",
                    .reply = ScriptedReply(500, "Internal Server Error"),
                    .outcome = Refused(500)},
        OutcomeCase{.name = "NumberText",
                    .reply = Json(403, R"({"status-text":17})"),
                    .outcome = Refused(403, QStringLiteral("17"))},
        OutcomeCase{.name = "NumberTextAsWritten",
                    .reply = Json(403, R"({"status-text":10.50})"),
                    .outcome = Refused(403, QStringLiteral("10.50"))},
        OutcomeCase{.name = "TrueText",
                    .reply = Json(403, R"({"status-text":true})"),
                    .outcome = Refused(403, QStringLiteral("true"))},
        OutcomeCase{.name = "NullText",
                    .reply = Json(403, R"({"status-text":null})"),
                    .outcome = Refused(403)},
        OutcomeCase{.name = "ObjectText",
                    .reply = Json(403, R"({"status-text":{"a":1}})"),
                    .outcome = Refused(403)},
        OutcomeCase{.name = "ArrayText",
                    .reply = Json(403, R"({"status-text":["a"]})"),
                    .outcome = Refused(403)},
        OutcomeCase{.name = "EmptyText",
                    .reply = Json(403, R"({"status-text":""})"),
                    .outcome = Refused(403, QString())},
        OutcomeCase{.name = "OtherCase",
                    .reply = Json(403, R"({"Status-Text":"x"})"),
                    .outcome = Refused(403)},
        OutcomeCase{.name = "FirstOfRepeated",
                    .reply = Json(403, R"({"status-text":"one","status-text":"two"})"),
                    .outcome = Refused(403, QStringLiteral("one"))},
        OutcomeCase{.name = "EscapesResolved",
                    .reply = Json(409, R"({"status-text":"caf\u00e9 \"x\"\/y"})"),
                    .outcome = Refused(409, QStringLiteral("caf\u00e9 \"x\"/y"))},
        OutcomeCase{.name = "TopLevelArray",
                    .reply = Json(403, R"([{"status-text":"x"}])"),
                    .outcome = Refused(403)},
        OutcomeCase{
            .name = "TopLevelString", .reply = Json(403, R"("x")"), .outcome = Refused(403)},
        OutcomeCase{.name = "TopLevelNumber", .reply = Json(403, "17"), .outcome = Refused(403)},
        OutcomeCase{.name = "TwoValues",
                    .reply = Json(403, R"({"status-text":"a"}{})"),
                    .outcome = Refused(403)},
        OutcomeCase{.name = "MarkupKeptAsText",
                    .reply = Json(403, R"({"status-text":"<b>bold</b>"})"),
                    .outcome = Refused(403, QStringLiteral("<b>bold</b>"))},
        // The body is read in its charset; one that cannot be read leaves the fallback.
        OutcomeCase{
            .name = "Latin1Body",
            .reply = ScriptedReply(403, "{\"status-text\":\"Sitzung gel\xF6scht\"}",
                                   {{"Content-Type", "application/json; charset=ISO-8859-1"}}),
            .outcome = Refused(403, QStringLiteral("Sitzung gel\u00F6scht"))},
        OutcomeCase{
            .name = "UndecodableBody",
            .reply = ScriptedReply(403, R"({"status-text":"x"})",
                                   {{"Content-Type", "application/json; charset=x-unknown"}}),
            .outcome = RefusedUndecodable(403)},
        // Over 1 MiB is no reply at all.
        OutcomeCase{.name = "OversizedReply",
                    .reply = ScriptedReply(200, std::string(1024 * 1024 + 1, ' ')),
                    .outcome = NoConnection(Cause::ReplyTooLarge)}),
    [](const auto& p) { return std::string(p.param.name); });

// --- no reply at all ------------------------------------------------------------------------

TEST(DropWithoutReply, AnUnreachableServiceIsNoConnection) {
    ServiceClient client(zandrel::test::UnreachableServiceUrl(), QString());
    EXPECT_EQ(client.Drop(), NoConnection(Cause::NoConnection));
}

TEST(DropWithoutReply, AnUntrustedCertificateIsNoConnection) {
    HttpsServer server;
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ServiceClient client(server.Url(), QString());
    EXPECT_EQ(client.Drop(), NoConnection(Cause::Tls));
}

TEST(DropWithoutReply, AReplyThatNeverComesIsNoConnection) {
    HttpsServer server;
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "", {}, 5000)});
    ServiceClient client(server.Url(), server.CaFile(), 500);
    EXPECT_EQ(client.Drop(), NoConnection(Cause::TimedOut));
}

// --- a request while another one runs -------------------------------------------------------

TEST(WhileAnotherRequestRuns, ADropIsNotSentAndALookupNotAskedNeitherTakenForNoReply) {
    HttpsServer server;
    server.Script("GET", "/myip", {ScriptedReply(200, "10.0.0.1", {}, 600)});
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ServiceClient client(server.Url(), server.CaFile());
    zandrel::test::LogCapture log;
    std::optional<DropOutcome> drop;
    std::optional<AddressLookup> lookup;
    // Code run by the event loop while the lookup waits for its reply.
    QTimer::singleShot(100, [&] {
        drop = client.Drop();
        lookup = zandrel::service::FetchCurrentAddress(client.net, client.url);
    });
    EXPECT_EQ(zandrel::service::FetchCurrentAddress(client.net, client.url),
              (AddressLookup{.address = QStringLiteral("10.0.0.1"), .status = 200}));

    EXPECT_EQ(drop, NotSent());
    EXPECT_EQ(lookup, AddressLookup{.failure = Failure{.kind = Failure::NotSent}});
    ASSERT_EQ(server.Requests().size(), 1u);  // the first lookup alone
    EXPECT_EQ(server.Requests()[0].method, "GET");
    // The caller's mistake is not the network's: the client logs no request as failed.
    EXPECT_FALSE(log.text().contains(QStringLiteral("failed"))) << log.text().toStdString();
}

// --- through a proxy -------------------------------------------------------------------------

// A proxy that wants its own login refuses the tunnel; its answer is what the drop tells, also
// when its URL carries a user name and password: the proxy's "status-text", not the status.
TEST(DropThroughAProxy, ItsRefusalTellsTheProxysOwnText) {
    zandrel::test::SavedProxyVariables saved;
    HttpsServer server;
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    const std::string body = R"({"status-text":"Proxy login needed"})";
    zandrel::test::LoopbackProxy proxy(zandrel::test::LoopbackProxy::Refuse{
        .reply = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                 "Proxy-Authenticate: Basic realm=\"Gateway\"\r\n"
                 "Content-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body});
    for (const char* url : {"http://127.0.0.1:%1", "http://jdoe:wrong@127.0.0.1:%1"}) {
        SCOPED_TRACE(url);
        qputenv("https_proxy", QString::fromLatin1(url).arg(proxy.Port()).toLatin1());
        ServiceClient client(server.Url(), server.CaFile());
        EXPECT_EQ(client.Drop(), Refused(407, QStringLiteral("Proxy login needed")));
    }
    EXPECT_TRUE(server.Requests().empty());
}

// --- what the log keeps of a long refusal ----------------------------------------------------

// A JSON reply of up to 1 MiB, the most a reply may be, whose "status-text" is `piece`
// repeated as often as it fits.
std::string RefusalOf1MiB(const std::string& piece) {
    const std::string head = R"({"status-text":")";
    const std::string tail = R"("})";
    std::string body = head;
    while (body.size() + piece.size() + tail.size() <= 1024 * 1024) body += piece;
    return body + tail;
}

struct LongRefusalCase {
    const char* name;
    bool fromProxy;     // written by a plain proxy, which anyone on the cleartext hop can be
    std::string piece;  // the status-text's unit, repeated to fill the reply
    QString logged;     // the refusal's line, whole
};

class LongRefusal : public ::testing::TestWithParam<LongRefusalCase> {};

// The user is told the whole text; the log keeps one line of bounded length: its first 2,000
// characters and the size of the rest.
TEST_P(LongRefusal, IsOneBoundedLogLine) {
    const LongRefusalCase& c = GetParam();
    zandrel::test::SavedProxyVariables saved;
    HttpsServer server;
    const std::string body = RefusalOf1MiB(c.piece);
    server.Script("POST", "/vpn-sessions", {Json(403, body)});
    std::optional<zandrel::test::LoopbackProxy> proxy;
    if (c.fromProxy) {
        proxy.emplace(zandrel::test::LoopbackProxy::Refuse{
            .reply = "HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r\n"
                     "Content-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body});
        qputenv("https_proxy", QByteArray("http://127.0.0.1:") + QByteArray::number(proxy->Port()));
    }
    ServiceClient client(server.Url(), server.CaFile());

    zandrel::test::LogCapture log;
    EXPECT_EQ(client.Drop(),
              Refused(403, QString::fromStdString(body.substr(16, body.size() - 18))));
    EXPECT_TRUE(log.lines().contains(c.logged)) << log.text().left(3000).toStdString();
    for (const QString& line : log.lines())
        EXPECT_LE(line.size(), 2200) << line.left(300).toStdString();
    EXPECT_EQ(server.Requests().empty(), c.fromProxy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongRefusal,
    ::testing::Values(LongRefusalCase{.name = "PlainText",
                                      .fromProxy = false,
                                      .piece = "x",
                                      .logged = "zandrel.service: drop: refused: " +
                                                QString(2000, u'x') + u"… (1046558 more bytes)"_qs},
                      LongRefusalCase{.name = "CombiningMarks",
                                      .fromProxy = false,
                                      .piece = "\xCC\x80",
                                      .logged = "zandrel.service: drop: refused: " +
                                                QString(2000, QChar(0x0300)) +
                                                u"… (1044558 more bytes)"_qs},
                      LongRefusalCase{.name = "FromAPlainProxy",
                                      .fromProxy = true,
                                      .piece = "Denied. ",
                                      .logged = "zandrel.service: drop: refused: " +
                                                QStringLiteral("Denied. ").repeated(250) +
                                                u"… (1046552 more bytes)"_qs}),
    [](const auto& p) { return std::string(p.param.name); });

// --- credentials ----------------------------------------------------------------------------

TEST(DropWithCredentials, TheTypedCredentialsAnswerTheChallenge) {
    HttpsServer server;
    server.RequireAuth("/vpn-sessions", zandrel::httpsserver::AuthScheme::Digest, "VPN", "alice",
                       "secret");
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ServiceClient client(server.Url(), server.CaFile());
    EXPECT_EQ(client.Drop(), Dropped());
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(DropWithCredentials, CredentialsTheServiceRefusesAreWrongCredentials) {
    HttpsServer server;
    server.RequireAuth("/vpn-sessions", zandrel::httpsserver::AuthScheme::Basic, "VPN", "alice",
                       "right");
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ServiceClient client(server.Url(), server.CaFile());
    EXPECT_EQ(client.Drop(), WrongCredentials());
    EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
