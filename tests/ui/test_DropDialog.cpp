// The session drop as the user does it: the real window, a real HTTPS service on 127.0.0.1,
// the confirmation and the outcome answered by pressing their buttons. Each case says what
// the service replies, what must arrive on the wire and what the user is told.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <string>

#include "httpsserver/HttpsServer.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/DropFixture.h"
#include "tests/support/MainWindowStart.h"
#include "ui/fMain.h"

using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::DialogAnswerer;
using zandrel::test::DropFields;
using zandrel::test::DropFixture;

namespace {

constexpr int kTimeoutMs = 3000;
const QString kWarning = QStringLiteral("Warnung");
const QString kInformation = QStringLiteral("Informationen");
constexpr char kFormContentType[] = "application/x-www-form-urlencoded; charset=utf-8";

ScriptedReply Json(int status, const std::string& body) {
    return ScriptedReply(status, body, {{"Content-Type", "application/json"}});
}

// A window against a real service with the three fields typed in. The start-up lookup sees
// 10.0.0.1, so the check mark shows only when the VPN address is that one; the lookup after a
// drop sees 10.0.0.2.
struct ServiceDrop {
    explicit ServiceDrop(const DropFields& fields = {})
        : drop(ScriptLookups(server), fields), window(drop.window.get()) {
        server.ClearRequests();
    }

    QList<DialogAnswerer::Seen> Drop(QStringList answers = {QStringLiteral("mbOK")}) const {
        return drop.Drop(std::move(answers));
    }

    std::vector<RecordedRequest> Posts() const {
        std::vector<RecordedRequest> posts;
        for (const RecordedRequest& r : server.Requests()) {
            if (r.method == "POST") posts.push_back(r);
        }
        return posts;
    }

    static MainWindowOptions ScriptLookups(HttpsServer& server) {
        server.Script("GET", "/myip",
                      {ScriptedReply(200, "10.0.0.1"), ScriptedReply(200, "10.0.0.2")});
        return MainWindowOptions{server.Url(), server.CaFile(), kTimeoutMs};
    }

    HttpsServer server;  // outlives the window
    DropFixture drop;
    TMain* const window;
};

// --- outcome messages -----------------------------------------------------------------------

// The window tells each outcome in its own dialog: one case per kind of outcome here, and the
// texts and charsets the service's refusal is read from (the whole table of statuses and
// "status-text" rules is test_DropOutcome's, against the service layer alone).

struct OutcomeCase {
    const char* name;
    ScriptedReply reply;
    const char* message;
    const QString* title;
};

class DropDialogTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(DropDialogTest, ShowsTheMessageThenLooksUpTheAddressAgain) {
    const OutcomeCase& c = GetParam();
    ServiceDrop f;
    f.server.Script("POST", "/vpn-sessions", {c.reply});

    const auto seen = f.Drop();

    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QString::fromUtf8(c.message));
    EXPECT_EQ(seen[0].title, *c.title);
    EXPECT_EQ(seen[0].buttons, QStringList{QStringLiteral("mbOK")});
    // The lookup follows once the message is closed, and its reply is shown.
    const auto requests = f.server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "GET");
    EXPECT_EQ(requests.back().path, "/myip");
    EXPECT_EQ(f.window->eExt->text(), QStringLiteral("10.0.0.2"));
    EXPECT_TRUE(f.window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropDialogTest,
    ::testing::Values(
        OutcomeCase{.name = "Ok",
                    .reply = ScriptedReply(200, ""),
                    .message = "VPN-address is available now!",
                    .title = &kInformation},
        OutcomeCase{.name = "RejectedWithStatusText",
                    .reply = ScriptedReply(401, R"({"status-text":"Go away"})",
                                           {{"WWW-Authenticate", "Basic realm=\"VPN\""}}),
                    .message = "Wrong password or username!",
                    .title = &kWarning},
        OutcomeCase{.name = "StatusTextWithLineBreakAfter",
                    .reply = Json(403, "{\"status-text\":\"Not your session\"}\n"),
                    .message = "Not your session",
                    .title = &kWarning},
        OutcomeCase{.name = "HtmlBody",
                    .reply = ScriptedReply(404, "<html><body>Not found</body></html>",
                                           {{"Content-Type", "text/html"}}),
                    .message = "Unkown error (404)",
                    .title = &kWarning},
        OutcomeCase{
            .name = "Latin1Body",
            .reply = ScriptedReply(403, "{\"status-text\":\"Sitzung gel\xF6scht\"}",
                                   {{"Content-Type", "application/json; charset=ISO-8859-1"}}),
            .message = "Sitzung gel\u00F6scht",
            .title = &kWarning},
        OutcomeCase{.name = "MarkupShownAsText",
                    .reply = Json(403, R"({"status-text":"<b>bold</b>"})"),
                    .message = "<b>bold</b>",
                    .title = &kWarning}),
    [](const auto& p) { return std::string(p.param.name); });

// A refusal as long as a reply may be (1 MiB), of the text that is slowest to lay out:
// combining marks, on letters or alone. The dialog shows its beginning, cut between two
// characters as the reader sees them, and is answered at once.
struct LongRefusalCase {
    const char* name;
    QString cluster;  // repeated to fill the reply
    QString shown;
};

class LongRefusalTest : public ::testing::TestWithParam<LongRefusalCase> {};

TEST_P(LongRefusalTest, ShowsItsBeginningAndIsAnsweredAtOnce) {
    const LongRefusalCase& c = GetParam();
    constexpr qsizetype kReplyCap = 1024 * 1024;
    const std::string head = R"({"status-text":")";
    const std::string tail = R"("})";
    const std::string cluster = c.cluster.toStdString();
    std::string body = head;
    while (body.size() + cluster.size() + tail.size() <= kReplyCap) body += cluster;
    body += tail;
    ServiceDrop f;
    f.server.Script("POST", "/vpn-sessions", {Json(403, body)});

    const auto seen = f.Drop();

    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, kWarning);
    EXPECT_EQ(seen[0].message.size(), c.shown.size());
    EXPECT_TRUE(seen[0].message == c.shown) << "the dialog shows another text";
    EXPECT_EQ(f.window->eExt->text(), QStringLiteral("10.0.0.2"));  // and the lookup follows
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongRefusalTest,
    ::testing::Values(
        // 22 marks on each letter: 86 whole letters fit in 2,000 characters, the 87th crosses.
        LongRefusalCase{.name = "MarksOnLetters",
                        .cluster = u'a' + QString(22, QChar(0x0301)),
                        .shown = (u'a' + QString(22, QChar(0x0301))).repeated(86) + QChar(0x2026)},
        // Marks on nothing are one character as the reader sees it, longer than any bound.
        LongRefusalCase{.name = "MarksAlone",
                        .cluster = QString(1, QChar(0x0301)),
                        .shown = QString(QChar(0x2026))}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DropTest, UnreachableServiceReportsTheLostConnectionAsInformation) {
    const DropFixture f(zandrel::test::UnreachableOptions(kTimeoutMs));
    const auto seen = f.Drop();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QStringLiteral("The network connection was lost!"));
    EXPECT_EQ(seen[0].title, kInformation);
    EXPECT_TRUE(f.window->eExt->text().isEmpty());  // the lookup after it failed silently
}

// The user turned to another application while the drop ran: its outcome still stands on the
// window (a sheet on it on macOS), not on its own in the middle of the screen.
TEST(DropTest, AnOutcomeWhileAnotherApplicationIsActiveStandsOnTheWindow) {
    ServiceDrop f;
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "", {}, 300)});
    bool turnedAway = false;
    QTimer::singleShot(100, [&] {
        QApplication::setActiveWindow(nullptr);
        turnedAway = QApplication::activeWindow() == nullptr;
    });

    const auto seen = f.Drop();

    EXPECT_TRUE(turnedAway);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QStringLiteral("VPN-address is available now!"));
    EXPECT_EQ(seen[0].parent, QStringLiteral("TMain"));
}

// --- the request on the wire ----------------------------------------------------------------

struct WireCase {
    const char* name;
    const char* vpn;
    const char* body;
};

class DropWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(DropWireTest, SendsTheFormEncodedAddressAndLeavesTheFieldAsTyped) {
    const WireCase& c = GetParam();
    ServiceDrop f({.vpn = QString::fromUtf8(c.vpn)});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    f.Drop();

    const auto posts = f.Posts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].path, "/vpn-sessions");
    EXPECT_EQ(posts[0].body, c.body);
    EXPECT_EQ(posts[0].Header("Content-Type"), kFormContentType);
    EXPECT_EQ(posts[0].Header("User-Agent"), "Embarcadero URI Client/1.0");
    EXPECT_FALSE(posts[0].HasHeader("Authorization"));
    EXPECT_EQ(f.window->eVPN->text(), QString::fromUtf8(c.vpn));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DropWireTest,
    ::testing::Values(
        WireCase{.name = "Plain",
                 .vpn = "10.0.0.7",
                 .body = "mollyguard=1&redirect=0&vpn-ip-addr=10.0.0.7&format=json"},
        WireCase{.name = "TrailingBlank",
                 .vpn = "10.0.0.7 ",
                 .body = "mollyguard=1&redirect=0&vpn-ip-addr=10.0.0.7+&format=json"},
        WireCase{.name = "Umlaut",
                 .vpn = "\u00e4",
                 .body = "mollyguard=1&redirect=0&vpn-ip-addr=%C3%A4&format=json"},
        WireCase{
            .name = "Separators",
            .vpn = "1&format=x=y+%",
            .body = "mollyguard=1&redirect=0&vpn-ip-addr=1%26format%3Dx%3Dy%2B%25&format=json"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DropTest, ChallengeIsAnsweredWithTheTypedCredentialsAndTheSameBody) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.7"),
                   .user = QStringLiteral("alice"),
                   .password = QStringLiteral("s3cret ")});
    f.server.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "alice", "s3cret ");
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});

    const auto seen = f.Drop();

    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QStringLiteral("VPN-address is available now!"));
    const auto posts = f.Posts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_FALSE(posts[0].HasHeader("Authorization"));
    EXPECT_EQ(posts[1].Header("Authorization"),
              "Basic " + QByteArray("alice:s3cret ").toBase64().toStdString());
    EXPECT_EQ(posts[0].body, posts[1].body);
}

TEST(DropTest, WrongPasswordEndsAfterTheSecondAttempt) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.7"),
                   .user = QStringLiteral("alice"),
                   .password = QStringLiteral("wrong")});
    f.server.RequireAuth("/vpn-sessions", AuthScheme::Digest, "VPN", "alice", "right");
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});

    const auto seen = f.Drop();

    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].message, QStringLiteral("Wrong password or username!"));
    EXPECT_EQ(seen[0].title, kWarning);
    EXPECT_EQ(f.Posts().size(), 2);
}

// --- the confirmation -----------------------------------------------------------------------

TEST(DropTest, OwnAddressAnsweredNoDoesNothingAtAll) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.1")});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ASSERT_TRUE(f.window->pOK->isVisible());

    const auto seen = f.Drop({QStringLiteral("mbNo")});

    ASSERT_EQ(seen.size(), 1);  // the question only: no message follows
    EXPECT_EQ(seen[0].title, QStringLiteral("Bestätigen"));
    EXPECT_EQ(seen[0].message, QStringLiteral("Do you want to terminate the current VPN session?"));
    // "Nein" is the default and stands rightmost, "Ja" to its left.
    EXPECT_EQ(seen[0].buttons, (QStringList{QStringLiteral("mbYes"), QStringLiteral("mbNo")}));
    EXPECT_TRUE(f.server.Requests().empty());  // no drop, no lookup
    EXPECT_EQ(f.window->eExt->text(), QStringLiteral("10.0.0.1"));
}

TEST(DropTest, OwnAddressAnsweredYesDropsAndLooksUp) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.1")});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});

    const auto seen = f.Drop({QStringLiteral("mbYes"), QStringLiteral("mbOK")});

    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].message, QStringLiteral("VPN-address is available now!"));
    EXPECT_EQ(f.Posts().size(), 1);
    EXPECT_EQ(f.window->eExt->text(), QStringLiteral("10.0.0.2"));
    EXPECT_FALSE(f.window->pOK->isVisible());  // the machine's address has changed
}

TEST(DropTest, AQuestionEndedWithoutAButtonDropsNothing) {
    // The application ends its event loops while the question is up (a quit that the dialog
    // cannot refuse): that ending is no Yes.
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.1")});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    ASSERT_TRUE(f.window->pOK->isVisible());
    const zandrel::test::DialogsExpected endedHere;
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!asked && QApplication::activeModalWidget()) {
            asked = true;
            QCoreApplication::exit(0);
        }
    });
    poll.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(10000);
    QTimer::singleShot(0, f.window, [&] { QTest::mouseClick(f.window->bGo, Qt::LeftButton); });
    const int code = QApplication::exec();

    EXPECT_TRUE(asked);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(f.server.Requests().empty());  // no drop, and no lookup
}

TEST(DropTest, OtherAddressIsDroppedWithoutAQuestion) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.7")});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    const auto seen = f.Drop();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, kInformation);
    EXPECT_EQ(f.Posts().size(), 1);
}

TEST(DropTest, ReturnAnswersTheQuestionWithNo) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.1")});
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    const zandrel::test::DialogsExpected answeredHere;
    QTimer::singleShot(50, [] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            QTest::keyClick(dialog, Qt::Key_Escape);  // ignored
            QTest::keyClick(dialog, Qt::Key_Return);  // the default: "Nein"
        }
    });
    QTest::mouseClick(f.window->bGo, Qt::LeftButton);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(f.server.Requests().empty());
}

TEST(DropTest, DropAndLookupShareOneTlsHandshake) {
    ServiceDrop f({.vpn = QStringLiteral("10.0.0.7")});
    f.server.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "alice", "secret");
    f.server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    const int before = f.server.Handshakes();
    f.Drop();
    EXPECT_EQ(f.server.Requests().size(), 3);  // two POST attempts and the lookup
    EXPECT_EQ(f.server.Handshakes(), before);  // all on the start-up lookup's connection
}

}  // namespace
