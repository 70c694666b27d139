// The window while it waits for its service: it keeps painting and its timers keep firing,
// but whatever the user types, clicks or closes meanwhile is discarded, not replayed later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "httpsserver/HttpsServer.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/MainWindowStart.h"
#include "ui/fMain.h"

using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::ScriptedReply;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Input as the window system delivers it: to the window, which passes it on to the control
// under the mouse or with the focus.
void Click(TMain& w, QWidget* control) {
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(&w, control->rect().center()));
}

void Key(TMain& w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(w.windowHandle(), key, modifiers);
}

void Type(TMain& w, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(w.windowHandle(), *c);
}

// The user's every way of acting on the window: keys into the focused field, Return and
// Escape, the shortcuts, clicks on another field and on every button, the close box and a
// close sent to the window, and the application told to quit.
void ActOnEveryControl(TMain& w) {
    Type(w, "abc");
    Key(w, Qt::Key_Backspace);
    Key(w, Qt::Key_Return);
    Key(w, Qt::Key_Escape);
    Key(w, Qt::Key_W, Qt::ControlModifier);
    Key(w, Qt::Key_Q, Qt::ControlModifier);
    Click(w, w.ePass);
    Type(w, "xyz");
    Click(w, w.bGo);
    Click(w, w.bReload);
    Click(w, w.bCancel);
    w.windowHandle()->close();
    QCloseEvent close;
    QApplication::sendEvent(&w, &close);
    EXPECT_FALSE(close.isAccepted());
    QCoreApplication::quit();
}

TEST(InputDuringAnExchange, IsDiscardedWhileTheWindowPaintsAndStaysOpen) {
    HttpsServer server;
    server.Script("GET", "/myip",
                  {ScriptedReply(200, "10.0.0.1"), ScriptedReply(200, "10.0.0.2", {}, 800)});
    TMain window(MainWindowOptions{server.Url(), server.CaFile(), 10000});
    int closeHandlerRuns = 0;
    QObject::connect(&window, &TMain::OnClose, [&](TCloseAction&) { ++closeHandlerRuns; });
    ASSERT_TRUE(zandrel::test::ShowActive(window));
    // A drop could go: all three fields are filled in.
    zandrel::test::Type(window.eVPN, QStringLiteral("10.0.0.7"));
    zandrel::test::Type(window.eUser, QStringLiteral("alice"));
    zandrel::test::Type(window.ePass, QStringLiteral("secret"));
    ASSERT_TRUE(window.bGo->isEnabled());
    server.ClearRequests();

    // Were a drop to start, its message would be answered here rather than hang the test.
    zandrel::test::DialogAnswerer answerer(QStringList(3, QStringLiteral("mbOK")));
    PaintCounter painted(&window);
    bool acted = false;
    int paintsBefore = 0;
    QTimer::singleShot(100, &window, [&] {
        acted = true;
        ActOnEveryControl(window);
        paintsBefore = painted.paints;
        window.update();  // and the window is drawn again meanwhile
    });
    window.eVPN->setFocus(Qt::MouseFocusReason);
    window.pReloadClick();
    const int paintsDuring = painted.paints - paintsBefore;
    QApplication::processEvents();  // nothing held back comes out now

    EXPECT_TRUE(acted);
    EXPECT_GT(paintsDuring, 0);
    EXPECT_EQ(window.eExt->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(window.eVPN->text(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(window.ePass->text(), QStringLiteral("secret"));
    EXPECT_EQ(QApplication::focusWidget(), window.eVPN);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(closeHandlerRuns, 0);
    EXPECT_TRUE(answerer.seen.isEmpty());     // no drop was started
    ASSERT_EQ(server.Requests().size(), 1u);  // the lookup alone
    EXPECT_EQ(server.Requests()[0].method, "GET");

    // Once the exchange is over, input arrives again.
    Type(window, "9");
    EXPECT_EQ(window.eVPN->text(), QStringLiteral("10.0.0.79"));
    Click(window, window.eUser);
    EXPECT_EQ(QApplication::focusWidget(), window.eUser);
}

// Only code can start a drop while an exchange runs (a timer, say): it is not sent, and the
// window shows nothing for it; least of all a lost connection.
TEST(ADropStartedMeanwhile, IsNotSentAndShowsNoMessage) {
    HttpsServer server;
    server.Script("GET", "/myip",
                  {ScriptedReply(200, "10.0.0.1"), ScriptedReply(200, "10.0.0.2", {}, 800)});
    server.Script("POST", "/vpn-sessions", {ScriptedReply(200, "")});
    TMain window(MainWindowOptions{server.Url(), server.CaFile(), 10000});
    ASSERT_TRUE(zandrel::test::ShowActive(window));
    zandrel::test::Type(window.eVPN, QStringLiteral("10.0.0.7"));
    zandrel::test::Type(window.eUser, QStringLiteral("alice"));
    zandrel::test::Type(window.ePass, QStringLiteral("secret"));
    server.ClearRequests();

    // A message would come up in the middle of the exchange, where the window takes no input
    // to answer it: it is counted and put away, so that the test ends either way.
    int messages = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&messages] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++messages;
            modal->hide();
        }
    });
    watch.start(10);
    bool ran = false;
    QTimer::singleShot(100, &window, [&] {
        ran = true;
        window.bGoClick();
    });
    window.pReloadClick();
    QApplication::processEvents();

    EXPECT_TRUE(ran);
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(window.eExt->text(), QStringLiteral("10.0.0.2"));
    ASSERT_EQ(server.Requests().size(), 1u);  // the lookup alone
    EXPECT_EQ(server.Requests()[0].method, "GET");
}

}  // namespace
