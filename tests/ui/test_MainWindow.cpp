// The window's core: the derived state follows every change of the texts, the address
// comparison, the keyboard roles, and every way of closing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "httpsserver/HttpsServer.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/IdleMemory.h"
#include "tests/support/MainWindowStart.h"
#include "tests/support/WindowShow.h"
#include "ui/fMain.h"

namespace {

using zandrel::test::ShowActive;
using zandrel::test::UnreachableOptions;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TMain>(UnreachableOptions());
        ASSERT_TRUE(ShowActive(*window));
    }

    bool ShowsCheckMark() const {
        // Exactly one of the two indicators shows, always.
        EXPECT_NE(window->pOK->isVisible(), window->pNOK->isVisible());
        return window->pOK->isVisible();
    }

    std::unique_ptr<TMain> window;
};

// --- the address comparison ----------------------------------------------------------------

// The comparison's own table is in test_SameIP4; the window hands its texts over in order.

TEST(IndicatorTest, ComparesTheCurrentAddressAsIP1AndTheVpnAddressAsIP2) {
    // A part that does not convert is -1 in IP1 and -2 in IP2, so the order shows.
    struct Case {
        const char* current;
        const char* vpn;
        bool checkMark;
    };
    for (const Case& c : {Case{.current = "1.2.3.x", .vpn = "1.2.3.-1", .checkMark = true},
                          Case{.current = "1.2.3.-1", .vpn = "1.2.3.x", .checkMark = false},
                          Case{.current = "1.2.3.-2", .vpn = "1.2.3.x", .checkMark = true},
                          Case{.current = "1.2.3.x", .vpn = "1.2.3.-2", .checkMark = false}}) {
        TMain window(UnreachableOptions());
        window.eExt->setText(QString::fromUtf8(c.current));
        window.eVPN->setText(QString::fromUtf8(c.vpn));
        EXPECT_EQ(window.pOK->isVisibleTo(&window), c.checkMark) << c.current << " / " << c.vpn;
        EXPECT_NE(window.pOK->isVisibleTo(&window), window.pNOK->isVisibleTo(&window));
    }
}

TEST(ServiceClientTest, TheWindowsClientGivesUpOnEveryPhaseAfterSixtySeconds) {
    MainWindowOptions options;  // the build's defaults, but no real service
    options.serviceUrl = zandrel::test::UnreachableServiceUrl();
    options.caFile.clear();
    const TMain window(options);
    EXPECT_EQ(window.MyNet->ConnectionTimeout, 60000);
    EXPECT_EQ(window.MyNet->SendTimeout, 60000);
    EXPECT_EQ(window.MyNet->ResponseTimeout, 60000);
}

// --- derived state --------------------------------------------------------------------------

TEST_F(MainWindowTest, StartsWithEmptyFieldsDropDisabledAndExclamationMark) {
    EXPECT_TRUE(window->eVPN->text().isEmpty());
    EXPECT_TRUE(window->eUser->text().isEmpty());
    EXPECT_TRUE(window->ePass->text().isEmpty());
    EXPECT_TRUE(window->eExt->text().isEmpty());
    EXPECT_FALSE(window->bGo->isEnabled());
    EXPECT_FALSE(ShowsCheckMark());
}

TEST_F(MainWindowTest, DropButtonFollowsEveryKeystrokeOfEachField) {
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
    QTest::keyClicks(window->eUser, QStringLiteral("alice"));
    EXPECT_FALSE(window->bGo->isEnabled());
    QTest::keyClicks(window->ePass, QStringLiteral("s"));
    EXPECT_TRUE(window->bGo->isEnabled());

    // Deleting the last character of any one field disables the button at once.
    for (TEdit* field : {window->eVPN, window->eUser, window->ePass}) {
        const QString before = field->text();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_FALSE(window->bGo->isEnabled()) << field->objectName().toStdString();
        QTest::keyClicks(field, before.left(1));
        EXPECT_TRUE(window->bGo->isEnabled()) << field->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, PasteAndCutRecomputeTheDropButton) {
    QTest::keyClicks(window->eUser, QStringLiteral("alice"));
    QTest::keyClicks(window->ePass, QStringLiteral("secret"));
    QApplication::clipboard()->setText(QStringLiteral("10.0.0.7"));
    window->eVPN->setFocus();
    QTest::keyClick(window->eVPN, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->eVPN->text(), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(window->bGo->isEnabled());

    window->eVPN->selectAll();
    QTest::keyClick(window->eVPN, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(window->eVPN->text().isEmpty());
    EXPECT_FALSE(window->bGo->isEnabled());
}

TEST_F(MainWindowTest, ABlankCountsAsText) {
    QTest::keyClicks(window->eVPN, QStringLiteral(" "));
    QTest::keyClicks(window->eUser, QStringLiteral(" "));
    QTest::keyClicks(window->ePass, QStringLiteral(" "));
    EXPECT_TRUE(window->bGo->isEnabled());
}

TEST_F(MainWindowTest, IndicatorSwitchesAtTheKeystrokeThatCompletesTheAddress) {
    window->eExt->setText(QStringLiteral("10.0.0.7"));
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0."));
    EXPECT_FALSE(ShowsCheckMark());
    QTest::keyClicks(window->eVPN, QStringLiteral("7"));
    EXPECT_TRUE(ShowsCheckMark());
    QTest::keyClicks(window->eVPN, QStringLiteral("7"));
    EXPECT_FALSE(ShowsCheckMark());
    QTest::keyClick(window->eVPN, Qt::Key_Backspace);
    EXPECT_TRUE(ShowsCheckMark());

    // A new current address switches the indicator too.
    window->eExt->setText(QStringLiteral("10.0.0.8"));
    EXPECT_FALSE(ShowsCheckMark());
}

TEST_F(MainWindowTest, AssigningTheSameTextRunsNoHandlerAndADifferentOneRunsBoth) {
    for (TEdit* field : {window->eVPN, window->eUser, window->ePass, window->eExt}) {
        QSignalSpy tracking(field, &TEdit::OnChangeTracking);
        QSignalSpy change(field, &TEdit::OnChange);
        field->setText(QString());
        EXPECT_EQ(tracking.count() + change.count(), 0) << field->objectName().toStdString();
        field->setText(QStringLiteral("10.0.0.7"));
        EXPECT_EQ(tracking.count(), 1) << field->objectName().toStdString();
        EXPECT_EQ(change.count(), 1) << field->objectName().toStdString();
        field->setText(QStringLiteral("10.0.0.7"));
        EXPECT_EQ(tracking.count() + change.count(), 2) << field->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, TypingCommitsOnReturnOrLeavingTheField) {
    QSignalSpy change(window->eVPN, &TEdit::OnChange);
    window->eVPN->setFocus();
    QTest::keyClicks(window->eVPN, QStringLiteral("10"));
    EXPECT_EQ(change.count(), 0);
    QTest::keyClick(window->eVPN, Qt::Key_Return);  // the drop button is disabled
    EXPECT_EQ(change.count(), 1);
    window->eUser->setFocus();  // leaving without a further change commits nothing
    EXPECT_EQ(change.count(), 1);
}

// Ways the focus leaves eVPN for another control of the window.
struct LeaveWay {
    const char* name;
    std::function<void(TMain&)> leave;
};

class LeaveFieldTest : public MainWindowTest, public ::testing::WithParamInterface<LeaveWay> {};

TEST_P(LeaveFieldTest, CommitsTheTypedChangeOnce) {
    QSignalSpy change(window->eVPN, &TEdit::OnChange);
    window->eVPN->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(change.count(), 0);
    GetParam().leave(*window);
    EXPECT_NE(QApplication::focusWidget(), window->eVPN);
    EXPECT_EQ(change.count(), 1);
    // Coming back and leaving again without a change commits nothing more.
    window->eVPN->setFocus(Qt::MouseFocusReason);
    window->eUser->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(change.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaveFieldTest,
    ::testing::Values(LeaveWay{"Tab", [](TMain& w) { QTest::keyClick(w.eVPN, Qt::Key_Tab); }},
                      LeaveWay{"Backtab",
                               [](TMain& w) { QTest::keyClick(w.eVPN, Qt::Key_Backtab); }},
                      LeaveWay{"ClickIntoAnotherField",
                               [](TMain& w) { QTest::mouseClick(w.ePass, Qt::LeftButton); }}),
    [](const auto& p) { return std::string(p.param.name); });

// Ways the window loses activation or goes away while eVPN holds typed, uncommitted text:
// none of them is leaving the field, so no handler runs.
struct DeactivateWay {
    const char* name;
    std::function<void(TMain&)> deactivate;
};

class DeactivationTest : public MainWindowTest,
                         public ::testing::WithParamInterface<DeactivateWay> {};

TEST_P(DeactivationTest, CommitsNothing) {
    window->eVPN->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
    QTest::keyClicks(window->eUser, QStringLiteral("alice"));
    QTest::keyClicks(window->ePass, QStringLiteral("secret"));
    window->eVPN->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(window->eVPN, QStringLiteral("9"));
    QSignalSpy change(window->eVPN, &TEdit::OnChange);
    bool closed = false;
    QObject::connect(window.get(), &TMain::OnClose, [&](TCloseAction&) { closed = true; });
    QObject::connect(window->eVPN, &TEdit::OnChange, [&] {
        ADD_FAILURE() << (closed ? "a handler ran after FormClose" : "committed");
    });

    GetParam().deactivate(*window);
    QTest::qWait(20);
    EXPECT_EQ(change.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DeactivationTest,
    ::testing::Values(DeactivateWay{"WindowClosed", [](TMain& w) { w.close(); }},
                      DeactivateWay{"WindowHidden", [](TMain& w) { w.hide(); }},
                      DeactivateWay{"AnotherWindowActivated",
                                    [](TMain&) {
                                        QWidget other;
                                        EXPECT_TRUE(ShowActive(other));
                                    }},
                      DeactivateWay{
                          "ContextMenu",
                          [](TMain& w) {
                              QTimer::singleShot(100, [] {
                                  if (QWidget* popup = QApplication::activePopupWidget()) {
                                      popup->close();
                                  }
                              });
                              QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                                     w.eVPN->mapToGlobal(QPoint(5, 5)));
                              QApplication::sendEvent(w.eVPN, &menu);
                          }},
                      // Return clicks the drop button; its message takes the focus while it is up.
                      DeactivateWay{"DialogTakesOver",
                                    [](TMain& w) {
                                        zandrel::test::DialogAnswerer answerer(
                                            {QStringLiteral("mbOK")});
                                        QTest::keyClick(w.eVPN, Qt::Key_Return);
                                        EXPECT_EQ(answerer.seen.size(), 1);
                                    }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeactivationDuringARequest, AnotherWindowActivatedCommitsNothing) {
    zandrel::httpsserver::HttpsServer server;
    server.Script("GET", "/myip",
                  {zandrel::httpsserver::ScriptedReply(200, "10.0.0.1"),
                   zandrel::httpsserver::ScriptedReply(200, "10.0.0.2", {}, 800)});
    TMain window(MainWindowOptions{server.Url(), server.CaFile(), 10000});
    ASSERT_TRUE(ShowActive(window));
    window.eVPN->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(window.eVPN, QStringLiteral("10.0.0.2"));
    QSignalSpy change(window.eVPN, &TEdit::OnChange);

    QWidget other;
    bool during = false;
    QTimer::singleShot(100, [&] {
        during = true;
        other.show();
        QApplication::setActiveWindow(&other);
    });
    window.pReloadClick();
    EXPECT_TRUE(during);
    EXPECT_EQ(window.eExt->text(), QStringLiteral("10.0.0.2"));
    EXPECT_EQ(change.count(), 0);
}

TEST_F(MainWindowTest, TextsOfAnyLengthAndContentChangeOnlyTheDerivedState) {
    const QString longText(100000, u'9');
    window->eVPN->setText(longText);
    EXPECT_EQ(window->eVPN->text().size(), longText.size());
    const QStringList odd{
        QStringLiteral("\n\t\r"),  QString(QChar(0)),      QStringLiteral("\U0001F600.1.1.1"),
        QString(1, QChar(0xD800)), QStringLiteral("...."), QStringLiteral("$.x.0x.-")};
    for (const QString& text : odd) {
        window->eVPN->setText(text);
        window->eExt->setText(text);
        EXPECT_FALSE(ShowsCheckMark());
    }
    EXPECT_TRUE(window->isVisible());
}

// --- keyboard roles -------------------------------------------------------------------------

TEST_F(MainWindowTest, ReturnWhileDropIsDisabledStartsNoDrop) {
    zandrel::test::DialogAnswerer answerer({QStringLiteral("mbOK")});
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
    window->ePass->setFocus();
    QTest::keyClick(window->ePass, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(answerer.seen.isEmpty());
}

TEST_F(MainWindowTest, ReturnWhileDropIsEnabledDropsAndLeavesTheWindowOpen) {
    zandrel::test::DialogAnswerer answerer({QStringLiteral("mbOK")});
    QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
    QTest::keyClicks(window->eUser, QStringLiteral("alice"));
    QTest::keyClicks(window->ePass, QStringLiteral("secret"));
    window->ePass->setFocus();
    QTest::keyClick(window->ePass, Qt::Key_Return);
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].message, QStringLiteral("The network connection was lost!"));
    EXPECT_TRUE(window->isVisible());
}

// --- memory once idle -----------------------------------------------------------------------

TEST(MainWindowMemoryTest, StartUpsHeapGoesBackOnlyOnceTheWindowHasBeenPainted) {
    using namespace zandrel::test;
    if (!kHeapTrimObservable) GTEST_SKIP() << "the allocator is not glibc's";
    constexpr int kFreedKb = 32 * 1024;
    const long before = AnonymousResidentKilobytes();
    FreedHeap freed(kFreedKb);
    const long held = AnonymousResidentKilobytes();
    ASSERT_GT(held - before, kFreedKb / 2);

    // The start-up lookup has run; a trim now would only delay the window's first appearance.
    TMain window(UnreachableOptions());
    IdleFor(200);
    EXPECT_GT(AnonymousResidentKilobytes(), held - kFreedKb / 2);

    window.show();
    EXPECT_TRUE(IdleUntil([&] { return AnonymousResidentKilobytes() < held - kFreedKb / 2; }))
        << "held " << held << " kB, now " << AnonymousResidentKilobytes() << " kB";
}

TEST_F(MainWindowTest, HeapFreedBeforeAReloadGoesBackOnceTheWindowIdlesAgain) {
    using namespace zandrel::test;
    if (!kHeapTrimObservable) GTEST_SKIP() << "the allocator is not glibc's";
    constexpr int kFreedKb = 32 * 1024;
    IdleFor(200);  // start-up's own trim is over
    const long before = AnonymousResidentKilobytes();
    FreedHeap freed(kFreedKb);
    const long held = AnonymousResidentKilobytes();
    ASSERT_GT(held - before, kFreedKb / 2);

    // Idling alone trims nothing more: a trim follows start-up and each request, not each
    // turn of the loop.
    IdleFor(200);
    EXPECT_GT(AnonymousResidentKilobytes(), held - kFreedKb / 2);

    QTest::mouseClick(window->bReload, Qt::LeftButton);
    EXPECT_TRUE(IdleUntil([&] { return AnonymousResidentKilobytes() < held - kFreedKb / 2; }))
        << "held " << held << " kB, now " << AnonymousResidentKilobytes() << " kB";
}

// Where the focus is when Return or Escape is pressed.
struct KeyFocus {
    const char* name;
    std::function<QWidget*(TMain&)> focus;  // the widget that gets the key
};

class DefaultKeysTest : public MainWindowTest, public ::testing::WithParamInterface<KeyFocus> {
protected:
    // All three fields typed in without a commit, then the focus put where the case says.
    QWidget* Prepare() {
        QTest::keyClicks(window->eVPN, QStringLiteral("10.0.0.7"));
        QTest::keyClicks(window->eUser, QStringLiteral("alice"));
        QTest::keyClicks(window->ePass, QStringLiteral("secret"));
        QWidget* target = GetParam().focus(*window);
        target->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), target);
        for (TEdit* field : {window->eVPN, window->eUser, window->ePass}) {
            commits.push_back(std::make_unique<QSignalSpy>(field, &TEdit::OnChange));
        }
        return target;
    }
    int Commits() const {
        int n = 0;
        for (const auto& spy : commits) n += static_cast<int>(spy->count());
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> commits;
};

TEST_P(DefaultKeysTest, ReturnDropsWithoutReachingTheFocusedControl) {
    QWidget* target = Prepare();
    int closes = 0;
    QObject::connect(window.get(), &TMain::OnClose, [&](TCloseAction&) { ++closes; });
    // More answers than one drop needs: a key that went on to act twice shows as a second drop.
    zandrel::test::DialogAnswerer answerer(QStringList(3, QStringLiteral("mbOK")));
    QTest::keyClick(target, Qt::Key_Return);
    QTest::qWait(20);
    ASSERT_EQ(answerer.seen.size(), 1);
    EXPECT_EQ(answerer.seen[0].message, QStringLiteral("The network connection was lost!"));
    EXPECT_EQ(Commits(), 0);  // a field that got the key would have committed
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(window->isVisible());
}

TEST_P(DefaultKeysTest, EscapeClosesWithoutReachingTheFocusedControl) {
    QWidget* target = Prepare();
    int closes = 0;
    QObject::connect(window.get(), &TMain::OnClose, [&](TCloseAction&) { ++closes; });
    zandrel::test::DialogAnswerer answerer({QStringLiteral("mbOK")});
    QTest::keyClick(target, Qt::Key_Escape);
    QTest::qWait(20);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(Commits(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Everywhere, DefaultKeysTest,
    ::testing::Values(KeyFocus{"eVPN", [](TMain& w) -> QWidget* { return w.eVPN; }},
                      KeyFocus{"eUser", [](TMain& w) -> QWidget* { return w.eUser; }},
                      KeyFocus{"ePass", [](TMain& w) -> QWidget* { return w.ePass; }},
                      KeyFocus{"eExt", [](TMain& w) -> QWidget* { return w.eExt; }},
                      KeyFocus{"bGo", [](TMain& w) -> QWidget* { return w.bGo; }},
                      KeyFocus{"bCancel", [](TMain& w) -> QWidget* { return w.bCancel; }},
                      KeyFocus{"bReload", [](TMain& w) -> QWidget* { return w.bReload; }},
                      KeyFocus{"NoControl", [](TMain& w) -> QWidget* { return &w; }}),
    [](const auto& p) { return std::string(p.param.name); });

// --- closing --------------------------------------------------------------------------------

// Each way of closing runs the close handler exactly once and ends the program.
struct CloseWay {
    const char* name;
    std::function<void(TMain&)> close;
};

class CloseTest : public ::testing::TestWithParam<CloseWay> {};

TEST_P(CloseTest, RunsTheCloseHandlerOnceAndEndsTheProgram) {
    TMain window(UnreachableOptions());
    int closeHandlerRuns = 0;
    QObject::connect(&window, &TMain::OnClose, [&](TCloseAction& action) {
        ++closeHandlerRuns;
        EXPECT_EQ(action, caHide);
    });
    ASSERT_TRUE(ShowActive(window));
    window.eVPN->setFocus();

    // The event loop runs as in the program; it ends when the window closes.
    bool ended = false;
    QTimer::singleShot(0, &window, [&] { GetParam().close(window); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
    guard.start(5000);
    ended = QApplication::exec() == 0;

    EXPECT_TRUE(ended) << GetParam().name;
    EXPECT_EQ(closeHandlerRuns, 1) << GetParam().name;
    EXPECT_FALSE(window.isVisible()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseTest,
    ::testing::Values(
        CloseWay{"close box", [](TMain& w) { w.windowHandle()->close(); }},
        CloseWay{"Escape", [](TMain& w) { QTest::keyClick(w.eVPN, Qt::Key_Escape); }},
        CloseWay{"Close button", [](TMain& w) { QTest::mouseClick(w.bCancel, Qt::LeftButton); }},
        CloseWay{"Ctrl+W",
                 [](TMain& w) { QTest::keyClick(w.eVPN, Qt::Key_W, Qt::ControlModifier); }},
        CloseWay{"Ctrl+Q",
                 [](TMain& w) { QTest::keyClick(w.eVPN, Qt::Key_Q, Qt::ControlModifier); }},
        CloseWay{"application quit", [](TMain&) { QCoreApplication::quit(); }},
        CloseWay{"two closes in a row",
                 [](TMain& w) {
                     w.close();
                     w.close();
                 }}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

}  // namespace
