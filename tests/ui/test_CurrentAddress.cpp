// The current-address lookup as the window does it, against a real HTTPS service on
// 127.0.0.1: what the service replies, what the window sends, what it then shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QTimer>
#include <optional>

#include "httpsserver/HttpsServer.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;

namespace {

using zandrel::test::ShowExposed;
using zandrel::test::UnreachableOptions;

constexpr int kTimeoutMs = 3000;
constexpr char kStartupAddress[] = "10.0.0.1";
constexpr char kUserAgent[] = "Embarcadero URI Client/1.0";

// "user:password" for Basic credentials on the wire, "" for none.
std::vector<std::string> WireAuth(const HttpsServer& server) {
    std::vector<std::string> result;
    for (const RecordedRequest& r : server.Requests()) {
        const std::string header = r.Header("Authorization");
        result.push_back(
            header.rfind("Basic ", 0) == 0
                ? QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6))).toStdString()
                : header);
    }
    return result;
}

struct LookupCase {
    const char* name;
    std::vector<ScriptedReply>
        replies;            // to the reload, after the start-up lookup got kStartupAddress
    const char* user = "";  // typed in eUser and ePass; nothing by default
    const char* password = "";
    const char* vpn;
    const char* shown;              // eExt afterwards
    bool recomputed;                // the indicator was recomputed (the lookup returned True)
    std::vector<std::string> wire;  // credentials of each reload request
};

class CurrentAddressTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(CurrentAddressTest, ReloadShowsTheReply) {
    const LookupCase& c = GetParam();
    HttpsServer server;
    std::vector<ScriptedReply> replies{ScriptedReply(200, kStartupAddress)};
    replies.insert(replies.end(), c.replies.begin(), c.replies.end());
    server.Script("GET", "/myip", replies);

    TMain window(MainWindowOptions{server.Url(), server.CaFile(), kTimeoutMs});
    ASSERT_TRUE(ShowExposed(window));
    EXPECT_EQ(window.eExt->text(), QString::fromLatin1(kStartupAddress));
    window.eVPN->setText(QString::fromUtf8(c.vpn));
    window.eUser->setText(QString::fromUtf8(c.user));
    window.ePass->setText(QString::fromUtf8(c.password));
    server.ClearRequests();

    // Put the indicator in the state a recomputation would not leave, to see whether one ran.
    const bool fresh = window.IsSameIP4(QString::fromUtf8(c.shown), window.eVPN->text());
    window.pOK->setVisible(!fresh);
    window.pNOK->setVisible(fresh);

    QTest::mouseClick(window.bReload, Qt::LeftButton);

    EXPECT_EQ(window.eExt->text(), QString::fromUtf8(c.shown));
    EXPECT_EQ(window.pOK->isVisible(), c.recomputed ? fresh : !fresh);
    EXPECT_NE(window.pOK->isVisible(), window.pNOK->isVisible());
    EXPECT_EQ(WireAuth(server), c.wire);
    for (const RecordedRequest& r : server.Requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, "/myip");
        EXPECT_EQ(r.Header("User-Agent"), kUserAgent);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nothing is ever shown
}

ScriptedReply Challenge(const char* body = "Authorization required") {
    return ScriptedReply(401, body, {{"WWW-Authenticate", "Basic realm=\"Zandrel VPN\""}});
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentAddressTest,
    ::testing::Values(
        LookupCase{.name = "SameAddressShowsCheckMark",
                   .replies = {ScriptedReply(200, "10.0.0.7")},
                   .vpn = "10.0.0.7",
                   .shown = "10.0.0.7",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "OtherAddressShowsExclamationMark",
                   .replies = {ScriptedReply(200, "10.0.0.8")},
                   .vpn = "10.0.0.7",
                   .shown = "10.0.0.8",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "EmptyBodyKeepsTheFieldButRecomputes",
                   .replies = {ScriptedReply(200, "")},
                   .vpn = "10.0.0.1",
                   .shown = kStartupAddress,
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "ErrorPageIsShown",
                   .replies = {ScriptedReply(500, "Internal Server Error")},
                   .vpn = "10.0.0.7",
                   .shown = "Internal Server Error",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "TrailingLineBreakStaysAndNeverMatches",
                   .replies = {ScriptedReply(200, "10.0.0.7\n")},
                   .vpn = "10.0.0.7",
                   .shown = "10.0.0.7\n",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "Latin1IsDecoded",
                   .replies = {ScriptedReply(200, "caf\xE9",
                                             {{"Content-Type", "text/plain; charset=ISO-8859-1"}})},
                   .vpn = "10.0.0.7",
                   .shown = "caf\u00E9",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "UnknownCharsetChangesNothing",
                   .replies = {ScriptedReply(200, "10.0.0.7",
                                             {{"Content-Type", "text/plain; charset=x-unknown"}})},
                   .vpn = "10.0.0.7",
                   .shown = kStartupAddress,
                   .recomputed = false,
                   .wire = {""}},
        LookupCase{.name = "TimeOutChangesNothing",
                   .replies = {ScriptedReply(200, "10.0.0.7", {}, 2 * kTimeoutMs + 2000)},
                   .vpn = "10.0.0.7",
                   .shown = kStartupAddress,
                   .recomputed = false,
                   .wire = {""}},
        // Over 1 MiB: like no reply at all.
        LookupCase{.name = "OversizedReplyChangesNothing",
                   .replies = {ScriptedReply(200, std::string(1024 * 1024 + 1, '7'))},
                   .vpn = "10.0.0.7",
                   .shown = kStartupAddress,
                   .recomputed = false,
                   .wire = {""}},
        LookupCase{.name = "ChallengeWithNothingTypedIsNotRepeated",
                   .replies = {Challenge()},
                   .vpn = "10.0.0.7",
                   .shown = "Authorization required",
                   .recomputed = true,
                   .wire = {""}},
        LookupCase{.name = "ChallengeWithEmptyPasswordIsRepeatedOnce",
                   .replies = {Challenge()},
                   .user = "jdoe",
                   .password = "",
                   .vpn = "10.0.0.7",
                   .shown = "Authorization required",
                   .recomputed = true,
                   .wire = {"", "jdoe:"}},
        LookupCase{.name = "ChallengeAnsweredWithTheTypedCredentials",
                   .replies = {Challenge(), ScriptedReply(200, "10.0.0.7")},
                   .user = "jdoe",
                   .password = "s3cret ",
                   .vpn = "10.0.0.7",
                   .shown = "10.0.0.7",
                   .recomputed = true,
                   .wire = {"", "jdoe:s3cret "}},
        LookupCase{.name = "ProxyChallengeIsNeverAnswered",
                   .replies = {ScriptedReply(407, "proxy",
                                             {{"Proxy-Authenticate", "Basic realm=\"Gateway\""}})},
                   .user = "jdoe",
                   .password = "secret",
                   .vpn = "10.0.0.7",
                   .shown = "proxy",
                   .recomputed = true,
                   .wire = {""}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CurrentAddress, AnUnreachableServiceChangesNothingAndShowsNothing) {
    TMain window(UnreachableOptions(kTimeoutMs));
    ASSERT_TRUE(ShowExposed(window));
    const QString before = window.eExt->text();
    window.pReloadClick();
    EXPECT_EQ(window.eExt->text(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(CurrentAddress, AServiceWithAnUntrustedCertificateChangesNothing) {
    HttpsServer server;
    server.Script("GET", "/myip", {ScriptedReply(200, "10.0.0.7")});
    TMain window(MainWindowOptions{server.Url(), QString(), kTimeoutMs});  // the system's CAs only
    EXPECT_TRUE(window.eExt->text().isEmpty());
    EXPECT_TRUE(server.Requests().empty());
}

TEST(CurrentAddress, ADropAndALookupCostOneHandshakeWithStartUp) {
    HttpsServer server;
    server.Script("GET", "/myip", {ScriptedReply(200, "10.0.0.1")});
    server.RequireAuth("/vpn-sessions", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "{\"status-text\":\"ok\"}")});

    TMain window(MainWindowOptions{server.Url(), server.CaFile(), kTimeoutMs});
    ASSERT_TRUE(ShowExposed(window));
    window.eVPN->setText(QStringLiteral("10.0.0.9"));
    window.eUser->setText(QStringLiteral("jdoe"));
    window.ePass->setText(QStringLiteral("secret"));
    zandrel::test::DialogAnswerer answerer({QStringLiteral("mbOK")});
    QTest::mouseClick(window.bGo, Qt::LeftButton);

    std::vector<std::string> methods;
    for (const RecordedRequest& r : server.Requests()) methods.push_back(r.method + " " + r.path);
    EXPECT_EQ(methods, (std::vector<std::string>{"GET /myip", "POST /vpn-sessions",
                                                 "POST /vpn-sessions", "GET /myip"}));
    EXPECT_EQ(server.Handshakes(), 1);
}

TEST(CurrentAddress, InputAndCloseRequestsDuringALookupAreDiscarded) {
    HttpsServer server;
    server.Script("GET", "/myip",
                  {ScriptedReply(200, "10.0.0.1"), ScriptedReply(200, "10.0.0.2", {}, 600)});
    TMain window(MainWindowOptions{server.Url(), server.CaFile(), kTimeoutMs});
    ASSERT_TRUE(ShowExposed(window));
    int closes = 0;
    QObject::connect(&window, &TMain::OnClose, [&closes](TCloseAction&) { ++closes; });

    bool during = false;
    QTimer::singleShot(100, [&] {
        during = true;
        QTest::keyClicks(window.eVPN, QStringLiteral("10.9"));
        QTest::keyClick(&window, Qt::Key_Escape);
        QCloseEvent close;
        QApplication::sendEvent(&window, &close);
    });
    window.pReloadClick();
    QApplication::processEvents();

    EXPECT_TRUE(during);
    EXPECT_EQ(window.eExt->text(), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(window.eVPN->text().isEmpty());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closes, 0);
}

}  // namespace
