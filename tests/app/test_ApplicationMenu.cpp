// The German titles of macOS's application menu, and the window menu "Fenster".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <ostream>

#include "app/ApplicationMenuTranslator.h"
#include "app/MenuBar.h"
#include "tests/support/WindowShow.h"

namespace {

struct TranslationCase {
    const char* context;
    const char* source;
    const char* expected;  // UTF-8; empty: not ours to answer
};

void PrintTo(const TranslationCase& c, std::ostream* os) { *os << c.context << " / " << c.source; }

class MenuTranslation : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(MenuTranslation, AnswersTheApplicationMenusTitlesAndNothingElse) {
    const TranslationCase& c = GetParam();
    const zandrel::ApplicationMenuTranslator translator;
    const QString got = translator.translate(c.context, c.source);
    EXPECT_EQ(got, QString::fromUtf8(c.expected));
    // Not ours is no answer at all, so that the text falls through to Qt's own.
    EXPECT_EQ(got.isNull(), *c.expected == '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuTranslation,
    ::testing::Values(
        // Qt's cocoa plug-in titles its application menu with these, "%1" the application's name
        TranslationCase{
            .context = "MAC_APPLICATION_MENU", .source = "Services", .expected = "Dienste"},
        TranslationCase{
            .context = "MAC_APPLICATION_MENU", .source = "Hide %1", .expected = "%1 verbergen"},
        TranslationCase{.context = "MAC_APPLICATION_MENU",
                        .source = "Hide Others",
                        .expected = "Andere verbergen"},
        TranslationCase{
            .context = "MAC_APPLICATION_MENU", .source = "Show All", .expected = "Alle anzeigen"},
        TranslationCase{
            .context = "MAC_APPLICATION_MENU", .source = "Quit %1", .expected = "%1 beenden"},
        // the items the program does not show stay Qt's
        TranslationCase{.context = "MAC_APPLICATION_MENU", .source = "About %1", .expected = ""},
        TranslationCase{
            .context = "MAC_APPLICATION_MENU", .source = "Preferences...", .expected = ""},
        // the same words in other contexts are not the application menu's
        TranslationCase{.context = "QMenuBar", .source = "Quit %1", .expected = ""},
        TranslationCase{.context = "QCocoaMenuItem", .source = "Quit", .expected = ""},
        TranslationCase{.context = "QCocoaMenuItem", .source = "About", .expected = ""},
        // only the exact source text
        TranslationCase{.context = "MAC_APPLICATION_MENU", .source = "services", .expected = ""},
        TranslationCase{.context = "MAC_APPLICATION_MENU", .source = "Hide", .expected = ""},
        TranslationCase{.context = "", .source = "Services", .expected = ""}));

// The title Qt's cocoa plug-in gives an application menu item: the text as the application
// translates it in the context "QMenuBar" if that changes it, else in "MAC_APPLICATION_MENU",
// with the application's name for "%1".
QString QtApplicationMenuTitle(const char* source, const QString& applicationName) {
    const QString inMenuBar = QCoreApplication::translate("QMenuBar", source);
    const QString title = inMenuBar != QLatin1String(source)
                              ? inMenuBar
                              : QCoreApplication::translate("MAC_APPLICATION_MENU", source);
    return title.contains(QLatin1String("%1")) ? title.arg(applicationName) : title;
}

TEST(ApplicationMenu, InstalledItTitlesTheMenuAsMacOSDoesInGerman) {
    zandrel::ApplicationMenuTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const QString name = QStringLiteral("Drop Orvan VPN");
    EXPECT_EQ(QtApplicationMenuTitle("Services", name), QStringLiteral("Dienste"));
    EXPECT_EQ(QtApplicationMenuTitle("Hide %1", name), QStringLiteral("Drop Orvan VPN verbergen"));
    EXPECT_EQ(QtApplicationMenuTitle("Hide Others", name), QStringLiteral("Andere verbergen"));
    EXPECT_EQ(QtApplicationMenuTitle("Show All", name), QStringLiteral("Alle anzeigen"));
    EXPECT_EQ(QtApplicationMenuTitle("Quit %1", name), QStringLiteral("Drop Orvan VPN beenden"));
    // Texts of the program's own stay as they are.
    EXPECT_EQ(QCoreApplication::translate("TMain", "Drop VPN"), QStringLiteral("Drop VPN"));
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(QtApplicationMenuTitle("Quit %1", name), QStringLiteral("Quit Drop Orvan VPN"));
}

// --- the menu bar -------------------------------------------------------------------------

TEST(MenuBar, HoldsTheWindowMenuWithMinimiseOnCommandM) {
    const std::unique_ptr<QMenuBar> bar = zandrel::MakeMenuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->parent(), nullptr) << "the bar of every window has no parent";

    QStringList menus;
    for (QAction* action : bar->actions()) menus << action->text();
    EXPECT_EQ(menus, QStringList{QStringLiteral("Fenster")});

    auto* windowMenu = bar->findChild<QMenu*>();
    ASSERT_NE(windowMenu, nullptr);
    const QList<QAction*> items = windowMenu->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Im Dock ablegen"));
    // Ctrl is the Command key on macOS, as Qt reads it there.
    EXPECT_EQ(items[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
}

// Qt moves an item whose role (or, by default, whose text) says About, Preferences or Quit
// into the application menu: none of ours has a role, so the application menu keeps its own
// items only, and its About and Preferences stay hidden.
TEST(MenuBar, NothingOfItIsTakenIntoTheApplicationMenu) {
    const std::unique_ptr<QMenuBar> bar = zandrel::MakeMenuBar();
    QList<QAction*> all = bar->actions();
    for (QMenu* menu : bar->findChildren<QMenu*>()) all += menu->actions();
    ASSERT_GE(all.size(), 2);
    for (QAction* action : all) {
        EXPECT_EQ(action->menuRole(), QAction::NoRole) << action->text().toStdString();
    }
}

TEST(MenuBar, MinimiseTakesTheActiveWindowIntoTheDock) {
    const std::unique_ptr<QMenuBar> bar = zandrel::MakeMenuBar();
    QAction* minimise = bar->findChild<QMenu*>()->actions().value(0);
    ASSERT_NE(minimise, nullptr);

    // With no window active it does nothing.
    QWidget window;
    window.setGeometry(100, 100, 200, 120);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    minimise->trigger();
    EXPECT_FALSE(window.isMinimized());

    ASSERT_TRUE(zandrel::test::ShowActive(window));
    minimise->trigger();
    EXPECT_TRUE(window.isMinimized());

    // A dialog of the window goes with it: the window is what is minimised.
    window.showNormal();
    ASSERT_TRUE(zandrel::test::ShowActive(window));
    QWidget dialog(&window, Qt::Dialog);
    dialog.setGeometry(120, 120, 80, 40);
    ASSERT_TRUE(zandrel::test::ShowActive(dialog));
    minimise->trigger();
    EXPECT_TRUE(window.isMinimized());
}

}  // namespace
