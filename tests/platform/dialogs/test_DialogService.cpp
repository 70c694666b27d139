// The message dialog: title and message, the buttons' order, captions and results, the
// default button, and that nothing but a button answers it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dialogs/DialogPresentation.h"
#include "platform/dialogs/DialogService.h"
#include "platform/dialogs/FrameCentring.h"
#include "platform/dialogs/ShownText.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/WindowShow.h"

using zandrel::TDialogServiceSync;
using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgButtons;
using zandrel::TMsgDlgType;

namespace {

using zandrel::test::ShowActive;

// Shows a dialog and, once it is up and active, hands it to `act`, which must answer it. As
// TDialogServiceSync::MessageDialog shows it on this system, or as it would where the toolkit
// does (or does not) attach window-modal dialogs to their window.
int RunDialog(const QString& message, TMsgDlgType type, TMsgDlgButtons buttons,
              TMsgDlgBtn defaultButton, const std::function<void(QDialog&)>& act,
              std::optional<bool> windowAttachedDialogs = std::nullopt) {
    const zandrel::test::DialogsExpected answeredHere;
    QTimer poll;
    bool acted = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Keys reach a dialog only once the platform has made it the active window.
        if (acted || !dialog || !dialog->isVisible() || !dialog->isActiveWindow()) return;
        acted = true;
        act(*dialog);
    });
    poll.start(5);
    const int result =
        windowAttachedDialogs
            ? zandrel::ShowMessageDialog(message, type, buttons, defaultButton,
                                         *windowAttachedDialogs)
            : TDialogServiceSync::MessageDialog(message, type, buttons, defaultButton, 0);
    EXPECT_TRUE(acted);
    return result;
}

// The dialog's buttons as they stand, left to right.
QList<QPushButton*> ButtonsLeftToRight(QDialog& dialog) {
    QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    return buttons;
}

QWidget* KeyTarget(QDialog& dialog) {
    QWidget* focus = QApplication::focusWidget();
    return focus && dialog.isAncestorOf(focus) ? focus : &dialog;
}

void SaveScreenshot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("ZANDREL_TEST_OUTPUT");
    if (dir.isEmpty() || !QDir().mkpath(dir)) return;
    widget.grab().save(dir + QLatin1Char('/') + name);
}

// --- what a dialog shows ------------------------------------------------------------------

struct LookCase {
    const char* label;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    TMsgDlgBtn defaultButton;
    const char* title;  // UTF-8
    // Left to right, "objectName:caption"; the rightmost is the default.
    std::vector<const char*> shown;
    int defaultResult;
};

class DialogLookTest : public ::testing::TestWithParam<LookCase> {};

TEST_P(DialogLookTest, ShowsTitleMessageAndButtonsRightToLeftInTheOrderAdded) {
    const LookCase& c = GetParam();
    const QString message = QStringLiteral("Line <b>one</b> & two");
    const int result = RunDialog(message, c.type, c.buttons, c.defaultButton, [&](QDialog& d) {
        auto* title = d.findChild<QLabel*>(QStringLiteral("title"));
        auto* text = d.findChild<QPlainTextEdit*>(QStringLiteral("message"));
        ASSERT_TRUE(title && text);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(title->isVisible(), *c.title != '\0');
        EXPECT_TRUE(title->font().bold());
        EXPECT_FALSE(text->font().bold());
        // Service texts are never markup: the text box holds plain text only, as given.
        EXPECT_EQ(text->toPlainText(), message);
        EXPECT_TRUE(text->isReadOnly());
        if (title->isVisible()) {
            EXPECT_GE(text->y(), title->geometry().bottom());
        }

        QStringList shown;
        const QList<QPushButton*> buttons = ButtonsLeftToRight(d);
        for (QPushButton* b : buttons) shown << b->objectName() + u':' + b->text();
        QStringList expectedShown;
        for (const char* s : c.shown) expectedShown << QString::fromUtf8(s);
        EXPECT_EQ(shown, expectedShown);
        for (QPushButton* b : buttons) EXPECT_EQ(b->isDefault(), b == buttons.last());
        // The default also has the focus, so it is the button the user sees as active.
        EXPECT_EQ(QApplication::focusWidget(), buttons.last());

        // No close box: only the title bar's text.
        EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(d.windowFlags() & Qt::CustomizeWindowHint);

        QTest::mouseClick(buttons.last(), Qt::LeftButton);
    });
    EXPECT_EQ(result, c.defaultResult);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DialogLookTest,
    ::testing::Values(
        LookCase{.label = "Confirmation",
                 .type = TMsgDlgType::mtConfirmation,
                 .buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                 .defaultButton = TMsgDlgBtn::mbNo,
                 .title = "Bestätigen",
                 .shown = {"mbYes:Ja", "mbNo:Nein"},
                 .defaultResult = 7},
        LookCase{.label = "Information",
                 .type = TMsgDlgType::mtInformation,
                 .buttons = {TMsgDlgBtn::mbOK},
                 .defaultButton = TMsgDlgBtn::mbOK,
                 .title = "Informationen",
                 .shown = {"mbOK:OK"},
                 .defaultResult = 1},
        LookCase{.label = "Warning",
                 .type = TMsgDlgType::mtWarning,
                 .buttons = {TMsgDlgBtn::mbOK},
                 .defaultButton = TMsgDlgBtn::mbOK,
                 .title = "Warnung",
                 .shown = {"mbOK:OK"},
                 .defaultResult = 1},
        LookCase{.label = "Error",
                 .type = TMsgDlgType::mtError,
                 .buttons = {TMsgDlgBtn::mbOK},
                 .defaultButton = TMsgDlgBtn::mbOK,
                 .title = "Fehler",
                 .shown = {"mbOK:OK"},
                 .defaultResult = 1},
        LookCase{.label = "Custom",
                 .type = TMsgDlgType::mtCustom,
                 .buttons = {TMsgDlgBtn::mbOK},
                 .defaultButton = TMsgDlgBtn::mbOK,
                 .title = "",
                 .shown = {"mbOK:OK"},
                 .defaultResult = 1},
        // A default that is not in the set is not added; the first one added is the default.
        LookCase{.label = "DefaultNotInSet",
                 .type = TMsgDlgType::mtConfirmation,
                 .buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                 .defaultButton = TMsgDlgBtn::mbOK,
                 .title = "Bestätigen",
                 .shown = {"mbNo:Nein", "mbYes:Ja"},
                 .defaultResult = 6},
        // With no buttons at all, the default stands alone.
        LookCase{.label = "EmptySet",
                 .type = TMsgDlgType::mtWarning,
                 .buttons = {},
                 .defaultButton = TMsgDlgBtn::mbCancel,
                 .title = "Warnung",
                 .shown = {"mbCancel:Abbrechen"},
                 .defaultResult = 2},
        LookCase{.label = "EveryButton",
                 .type = TMsgDlgType::mtInformation,
                 .buttons = {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK,
                             TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,
                             TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbAll, TMsgDlgBtn::mbNoToAll,
                             TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbClose},
                 .defaultButton = TMsgDlgBtn::mbClose,
                 .title = "Informationen",
                 .shown = {"mbHelp:Hilfe", "mbYesToAll:Alle Ja", "mbNoToAll:Alle Nein",
                           "mbAll:Alle", "mbIgnore:Ignorieren", "mbRetry:Wiederholen",
                           "mbAbort:Abbruch", "mbCancel:Abbrechen", "mbOK:OK", "mbNo:Nein",
                           "mbYes:Ja", "mbClose:Schließen"},
                 .defaultResult = 8}),
    [](const ::testing::TestParamInfo<LookCase>& p) { return p.param.label; });

// --- what each button answers -------------------------------------------------------------

TEST(DialogResults, EachButtonAnswersItsOwnValue) {
    const std::vector<std::pair<TMsgDlgBtn, int>> table = {
        {TMsgDlgBtn::mbYes, 6},       {TMsgDlgBtn::mbNo, 7},    {TMsgDlgBtn::mbOK, 1},
        {TMsgDlgBtn::mbCancel, 2},    {TMsgDlgBtn::mbAbort, 3}, {TMsgDlgBtn::mbRetry, 4},
        {TMsgDlgBtn::mbIgnore, 5},    {TMsgDlgBtn::mbAll, 12},  {TMsgDlgBtn::mbNoToAll, 13},
        {TMsgDlgBtn::mbYesToAll, 14}, {TMsgDlgBtn::mbHelp, 9},  {TMsgDlgBtn::mbClose, 8},
    };
    const QStringList names = {"mbYes",     "mbNo",       "mbOK",     "mbCancel",
                               "mbAbort",   "mbRetry",    "mbIgnore", "mbAll",
                               "mbNoToAll", "mbYesToAll", "mbHelp",   "mbClose"};
    const TMsgDlgButtons all = {TMsgDlgBtn::mbYes,      TMsgDlgBtn::mbNo,    TMsgDlgBtn::mbOK,
                                TMsgDlgBtn::mbCancel,   TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,
                                TMsgDlgBtn::mbIgnore,   TMsgDlgBtn::mbAll,   TMsgDlgBtn::mbNoToAll,
                                TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp,  TMsgDlgBtn::mbClose};
    zandrel::test::DialogAnswerer answerer(names);
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(names[static_cast<qsizetype>(i)].toStdString());
        EXPECT_EQ(TDialogServiceSync::MessageDialog(
                      QStringLiteral("Pick one"), TMsgDlgType::mtCustom, all, TMsgDlgBtn::mbOK, 0),
                  table[i].second);
    }
    ASSERT_EQ(answerer.seen.size(), 12);
    EXPECT_EQ(answerer.seen.first().message, QStringLiteral("Pick one"));
    EXPECT_EQ(answerer.seen.first().title, QString());
}

// Only an answer that is one of the dialog's buttons counts; any other ending is a cancel.
TEST(DialogResults, AnAnswerMatchingNoButtonGivesCancel) {
    for (int code : {zandrel::mrYes, 42, zandrel::mrNone}) {
        SCOPED_TRACE(code);
        const int result =
            RunDialog(QStringLiteral("Message"), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK},
                      TMsgDlgBtn::mbOK, [code](QDialog& d) { d.done(code); });
        EXPECT_EQ(result, zandrel::mrCancel);
    }
}

// --- keys ---------------------------------------------------------------------------------

TEST(DialogKeys, ReturnAnswersTheDefaultWhereverTheFocusIs) {
    for (bool moveFocus : {false, true}) {
        SCOPED_TRACE(moveFocus ? "focus on Ja" : "focus on the default");
        const int result =
            RunDialog(QStringLiteral("Do you want to terminate the current VPN session?"),
                      TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                      TMsgDlgBtn::mbNo, [&](QDialog& d) {
                          if (!moveFocus)
                              SaveScreenshot(d, QStringLiteral("dialog-confirmation.png"));
                          if (moveFocus) {
                              QTest::keyClick(KeyTarget(d), Qt::Key_Tab);
                              EXPECT_EQ(QApplication::focusWidget(),
                                        d.findChild<QPushButton*>(QStringLiteral("mbYes")));
                          }
                          QTest::keyClick(KeyTarget(d), Qt::Key_Return);
                      });
        EXPECT_EQ(result, zandrel::mrNo);
    }
}

TEST(DialogKeys, EscapeAndCloseRequestsDoNotAnswer) {
    const int result = RunDialog(
        QStringLiteral("Question"), TMsgDlgType::mtConfirmation,
        {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo, [](QDialog& d) {
            QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
            QTest::keyClick(&d, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(d.isVisible());
            EXPECT_FALSE(d.close());  // what the window manager's close request does
            EXPECT_TRUE(d.isVisible());
            QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("mbYes")), Qt::LeftButton);
        });
    EXPECT_EQ(result, zandrel::mrYes);
}

// --- placement and modality ---------------------------------------------------------------

struct PresentationCase {
    const char* label;
    bool hasParent;
    bool windowAttachedDialogs;
    zandrel::DialogPresentation expected;
};

void PrintTo(const PresentationCase& c, std::ostream* os) { *os << c.label; }

class DialogPresentationTest : public ::testing::TestWithParam<PresentationCase> {};

// A window's question is a sheet on it where the toolkit has sheets and a centred dialog modal
// to that window where it has not; a question without a window is modal to the application.
TEST_P(DialogPresentationTest, FollowsTheParentAndWhatTheToolkitHas) {
    const PresentationCase& c = GetParam();
    const zandrel::DialogPresentation got =
        zandrel::PresentationFor(c.hasParent, c.windowAttachedDialogs);
    EXPECT_EQ(got.windowType, c.expected.windowType);
    EXPECT_EQ(got.modality, c.expected.modality);
    EXPECT_EQ(got.centred, c.expected.centred);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogPresentationTest,
    ::testing::Values(
        PresentationCase{
            .label = "SheetOnTheWindow",
            .hasParent = true,
            .windowAttachedDialogs = true,
            .expected = {.windowType = Qt::Sheet, .modality = Qt::WindowModal, .centred = false}},
        PresentationCase{
            .label = "CentredOverTheWindow",
            .hasParent = true,
            .windowAttachedDialogs = false,
            .expected = {.windowType = Qt::Dialog, .modality = Qt::WindowModal, .centred = true}},
        PresentationCase{.label = "NoWindowWithSheets",
                         .hasParent = false,
                         .windowAttachedDialogs = true,
                         .expected = {.windowType = Qt::Dialog,
                                      .modality = Qt::ApplicationModal,
                                      .centred = true}},
        PresentationCase{.label = "NoWindowWithoutSheets",
                         .hasParent = false,
                         .windowAttachedDialogs = false,
                         .expected = {.windowType = Qt::Dialog,
                                      .modality = Qt::ApplicationModal,
                                      .centred = true}}),
    [](const ::testing::TestParamInfo<PresentationCase>& p) { return p.param.label; });

// The window behind a window-modal dialog: a real click on its button, as the system delivers
// it, must not reach the button while the dialog is up.
struct ParentWindow {
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("Behind"), &window);
    int clicks = 0;

    ParentWindow() {
        window.setWindowTitle(QStringLiteral("Parent"));
        window.setGeometry(120, 90, 300, 220);
        button->setGeometry(10, 10, 100, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }

    void ClickBehind() {
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
    }
};

TEST(DialogPlacement, ModalToTheActiveWindowAndCentredOverItWhereThereAreNoSheets) {
    ParentWindow parent;
    ASSERT_TRUE(ShowActive(parent.window));
    parent.ClickBehind();
    ASSERT_EQ(parent.clicks, 1) << "the click reaches the window while no dialog is up";

    RunDialog(
        QStringLiteral("Message"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK,
        [&](QDialog& d) {
            EXPECT_EQ(d.parentWidget(), &parent.window);
            EXPECT_TRUE(d.isModal());
            // A dialog window of its own, never a sheet of the window.
            EXPECT_EQ(d.windowType(), Qt::Dialog);
            EXPECT_EQ(d.windowModality(), Qt::WindowModal);
            EXPECT_NE(d.findChild<zandrel::FrameCentring*>(), nullptr);
            const QPoint offset =
                d.frameGeometry().center() - parent.window.frameGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
            parent.ClickBehind();
            EXPECT_EQ(parent.clicks, 1) << "the window took a click while its dialog was up";
            d.findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
        },
        false);
}

// Where the toolkit attaches window-modal dialogs to their window (Qt on macOS), the dialog is
// a sheet on the active window that the system places; the call still waits for a button.
TEST(DialogPlacement, ASheetOnTheActiveWindowWhereThereAreSheets) {
    ParentWindow parent;
    ASSERT_TRUE(ShowActive(parent.window));
    const int result = RunDialog(
        QStringLiteral("Question"), TMsgDlgType::mtConfirmation,
        {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, TMsgDlgBtn::mbNo,
        [&](QDialog& d) {
            EXPECT_EQ(d.parentWidget(), &parent.window);
            EXPECT_EQ(d.windowType(), Qt::Sheet);
            EXPECT_EQ(d.windowModality(), Qt::WindowModal);
            EXPECT_EQ(d.windowHandle()->transientParent(), parent.window.windowHandle());
            // Placed by the system, not moved by us.
            EXPECT_EQ(d.findChild<zandrel::FrameCentring*>(), nullptr);
            EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
            parent.ClickBehind();
            EXPECT_EQ(parent.clicks, 0) << "the window took a click while its sheet was up";
            // Neither Escape nor a close request answers it; Return presses the default.
            QTest::keyClick(KeyTarget(d), Qt::Key_Escape);
            EXPECT_FALSE(d.close());
            QApplication::processEvents();
            EXPECT_TRUE(d.isVisible());
            QTest::keyClick(KeyTarget(d), Qt::Key_Return);
        },
        true);
    EXPECT_EQ(result, zandrel::mrNo);
}

// As MessageDialog shows it on this system: by the toolkit's own answer.
TEST(DialogPlacement, TheSystemsOwnPresentation) {
    ParentWindow parent;
    ASSERT_TRUE(ShowActive(parent.window));
    RunDialog(QStringLiteral("Message"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK},
              TMsgDlgBtn::mbOK, [&](QDialog& d) {
                  EXPECT_EQ(d.windowType(),
                            zandrel::kWindowAttachedDialogs ? Qt::Sheet : Qt::Dialog);
                  EXPECT_EQ(d.windowModality(), Qt::WindowModal);
                  d.findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
              });
}

TEST(DialogPlacement, WithoutAnActiveWindowItIsApplicationModal) {
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    for (bool windowAttachedDialogs : {false, true}) {
        SCOPED_TRACE(windowAttachedDialogs ? "with sheets" : "without sheets");
        RunDialog(
            QStringLiteral("Message"), TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK,
            [](QDialog& d) {
                EXPECT_EQ(d.parentWidget(), nullptr);
                EXPECT_EQ(d.windowType(), Qt::Dialog);
                EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
                const QPoint offset =
                    d.frameGeometry().center() -
                    QGuiApplication::primaryScreen()->availableGeometry().center();
                EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
                d.findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
            },
            windowAttachedDialogs);
    }
}

// The window a dialog stands on when the application is not the active one: an outcome that
// arrives while the user works in another application still belongs to its window.
struct ParentCase {
    const char* label;
    int windows;              // plain windows shown, numbered from 0
    bool dialogShownToo;      // besides them, a dialog of its own on the screen
    int active = -1;          // the one active, or -1 when another application is
    int minimised = -1;       // one shown minimised, or -1
    int expectedParent = -1;  // -1: none, the dialog modal to the application
};

void PrintTo(const ParentCase& c, std::ostream* os) { *os << c.label; }

class DialogParentTest : public ::testing::TestWithParam<ParentCase> {};

TEST_P(DialogParentTest, IsTheActiveWindowElseTheOneWindowOnTheScreen) {
    const ParentCase& c = GetParam();
    std::vector<std::unique_ptr<QWidget>> windows;
    for (int i = 0; i < c.windows; ++i) {
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->setGeometry(100 + 40 * i, 100, 300, 200);
        if (i == c.minimised) {
            windows.back()->showMinimized();
        } else {
            ASSERT_TRUE(zandrel::test::ShowExposed(*windows.back()));
        }
    }
    QDialog other;
    if (c.dialogShownToo) {
        ASSERT_TRUE(zandrel::test::ShowExposed(other));
    }
    QApplication::setActiveWindow(c.active < 0 ? nullptr : windows[c.active].get());
    ASSERT_EQ(QApplication::activeWindow(), c.active < 0 ? nullptr : windows[c.active].get());

    QWidget* const expected = c.expectedParent < 0 ? nullptr : windows[c.expectedParent].get();
    RunDialog(QStringLiteral("VPN-address is available now!"), TMsgDlgType::mtInformation,
              {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, [&](QDialog& d) {
                  EXPECT_EQ(d.parentWidget(), expected);
                  EXPECT_EQ(d.windowModality(), expected ? Qt::WindowModal : Qt::ApplicationModal);
                  if (expected) {
                      const QPoint offset =
                          d.frameGeometry().center() - expected->frameGeometry().center();
                      EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
                  }
                  d.findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
              });
}

INSTANTIATE_TEST_SUITE_P(Table, DialogParentTest,
                         ::testing::Values(ParentCase{.label = "NoneActiveOneShown",
                                                      .windows = 1,
                                                      .dialogShownToo = false,
                                                      .expectedParent = 0},
                                           ParentCase{.label = "NoneActiveOneShownBesideADialog",
                                                      .windows = 1,
                                                      .dialogShownToo = true,
                                                      .expectedParent = 0},
                                           ParentCase{.label = "TheActiveOneOfTwo",
                                                      .windows = 2,
                                                      .dialogShownToo = false,
                                                      .active = 1,
                                                      .expectedParent = 1},
                                           ParentCase{.label = "TheActiveOneMinimisedTheOtherShown",
                                                      .windows = 2,
                                                      .dialogShownToo = false,
                                                      .active = 0,
                                                      .minimised = 0,
                                                      .expectedParent = 1},
                                           ParentCase{.label = "NoneActiveTheOnlyOneMinimised",
                                                      .windows = 1,
                                                      .dialogShownToo = false,
                                                      .minimised = 0,
                                                      .expectedParent = -1},
                                           ParentCase{.label = "NoneActiveTwoShown",
                                                      .windows = 2,
                                                      .dialogShownToo = false,
                                                      .expectedParent = -1}),
                         [](const ::testing::TestParamInfo<ParentCase>& p) {
                             return p.param.label;
                         });

// --- how much of a long text it shows ------------------------------------------------------

const QString kEllipsis = QString(QChar(0x2026));

QString As(qsizetype n) { return QString(n, u'a'); }

// Characters as the reader sees them, each more than one UTF-16 code unit.
const QString kAcute = QStringLiteral("e\u0301");                        // a letter and its mark
const QString kSmile = QString::fromUtf8("\U0001F600");                  // a surrogate pair
const QString kCoder = QString::fromUtf8("\U0001F469\u200D\U0001F4BB");  // an emoji sequence
const QString kFlag = QString::fromUtf8("\U0001F1E9\U0001F1EA");         // two regional indicators

struct CutCase {
    const char* label;
    QString text;
    QString shown;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class ShownPartTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ShownPartTest, CutsALongTextBetweenCharactersAsTheReaderSeesThem) {
    const CutCase& c = GetParam();
    const QString shown = zandrel::ShownPart(c.text);
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_TRUE(shown == c.shown) << "shown text differs";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownPartTest,
    ::testing::Values(CutCase{.label = "Empty", .text = QString(), .shown = QString()},
                      CutCase{.label = "ShortWordsOfTheProgram",
                              .text = QStringLiteral("Wrong password or username!"),
                              .shown = QStringLiteral("Wrong password or username!")},
                      CutCase{.label = "ExactlyAtTheBound", .text = As(2000), .shown = As(2000)},
                      CutCase{.label = "OnePast", .text = As(2001), .shown = As(2000) + kEllipsis},
                      CutCase{.label = "ALetterWithItsMarkAcrossTheBound",
                              .text = As(1999) + kAcute + u'b',
                              .shown = As(1999) + kEllipsis},
                      CutCase{.label = "ALetterWithItsMarkEndingAtTheBound",
                              .text = As(1998) + kAcute + u'b',
                              .shown = As(1998) + kAcute + kEllipsis},
                      CutCase{.label = "ASurrogatePairAcrossTheBound",
                              .text = As(1999) + kSmile + u'b',
                              .shown = As(1999) + kEllipsis},
                      CutCase{.label = "ASurrogatePairEndingAtTheBound",
                              .text = As(1998) + kSmile + u'b',
                              .shown = As(1998) + kSmile + kEllipsis},
                      CutCase{.label = "AnEmojiSequenceAcrossTheBound",
                              .text = As(1997) + kCoder + u'b',
                              .shown = As(1997) + kEllipsis},
                      CutCase{.label = "AFlagAcrossTheBound",
                              .text = As(1998) + kFlag + u'b',
                              .shown = As(1998) + kEllipsis},
                      CutCase{.label = "CarriageReturnAndLineFeedAcrossTheBound",
                              .text = As(1999) + QStringLiteral("\r\nb"),
                              .shown = As(1999) + kEllipsis},
                      CutCase{.label = "OneLetterWithMoreMarksThanTheBound",
                              .text = u'a' + QString(3000, QChar(0x0301)),
                              .shown = kEllipsis},
                      CutCase{.label = "AMegabyteOfMarksAlone",
                              .text = QString(1 << 20, QChar(0x0301)),
                              .shown = kEllipsis}),
    [](const ::testing::TestParamInfo<CutCase>& p) { return p.param.label; });

// --- a dialog never outgrows its screen -------------------------------------------------

// About a megabyte of words of every length in lines of every length, as a service's
// "status-text" might be.
QString MegabyteOfText() {
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += QString(1 + (i * 7) % 13, QChar(u'a' + i % 26));
        text += (i % 97 == 96) ? u'\n' : u' ';
    }
    return text;
}

struct FitCase {
    const char* label;
    QString text;
    QString shown;  // what the text box holds and gives to the clipboard
    bool scrolls;   // taller than the screen
};

class DialogFitTest : public ::testing::TestWithParam<FitCase> {};

// The frame and the button lie inside the screen's available area, the button takes a real
// click there, long words break, a text too tall scrolls, and the whole text shown can be
// copied; of a megabyte, that is its first 2,000 characters.
TEST_P(DialogFitTest, FitsTheScreenWithItsButtonInReachAndTheShownTextCopyable) {
    const FitCase& c = GetParam();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int result = RunDialog(
        c.text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, [&](QDialog& d) {
            EXPECT_TRUE(area.contains(d.frameGeometry()))
                << d.frameGeometry().width() << "x" << d.frameGeometry().height() << " at "
                << d.frameGeometry().x() << "," << d.frameGeometry().y();
            auto* message = d.findChild<QPlainTextEdit*>(QStringLiteral("message"));
            auto* ok = d.findChild<QPushButton*>(QStringLiteral("mbOK"));
            ASSERT_TRUE(message && ok);
            const QRect button(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            EXPECT_TRUE(area.contains(button));
            EXPECT_TRUE(ok->isVisible());

            // The first paragraph is broken into lines within the message's width.
            const QTextLayout* first = message->document()->firstBlock().layout();
            ASSERT_NE(first, nullptr);
            EXPECT_GT(first->lineCount(), 1);
            EXPECT_LE(first->boundingRect().width(), message->viewport()->width());
            EXPECT_EQ(message->verticalScrollBar()->maximum() > 0, c.scrolls);

            message->setFocus();
            QTest::keyClick(message, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(message, Qt::Key_C, Qt::ControlModifier);
            EXPECT_TRUE(message->toPlainText() == c.shown) << "shown text differs";
            EXPECT_TRUE(QApplication::clipboard()->text() == c.shown) << "copied text differs";

            // Clicked where the user would click: on the dialog's window, at the button.
            QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {},
                              ok->mapTo(&d, ok->rect().center()));
        });
    EXPECT_EQ(result, zandrel::mrOk);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DialogFitTest,
    ::testing::Values(
        FitCase{.label = "OneMegabyte",
                .text = MegabyteOfText(),
                .shown = MegabyteOfText().left(2000) + kEllipsis,
                .scrolls = false},
        FitCase{.label = "TallerThanTheScreen",
                .text = QString(300, u'w') + QStringLiteral("\nl").repeated(500),
                .shown = QString(300, u'w') + QStringLiteral("\nl").repeated(500),
                .scrolls = true},
        FitCase{.label = "LongUnbrokenWord",
                .text = QString(600, u'x'),
                .shown = QString(600, u'x'),
                .scrolls = false},
        FitCase{.label = "LongWordsAndLines",
                .text = QString(400, u'y') + QStringLiteral(" two\n") + QString(900, u'z'),
                .shown = QString(400, u'y') + QStringLiteral(" two\n") + QString(900, u'z'),
                .scrolls = false}),
    [](const ::testing::TestParamInfo<FitCase>& p) { return p.param.label; });

// A short message neither wraps nor scrolls: the dialog is as tall as its text.
TEST(DialogFit, AShortMessageStandsOnOneLineWithoutScrolling) {
    RunDialog(QStringLiteral("No VPN session for 10.20.0.9"), TMsgDlgType::mtWarning,
              {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, [](QDialog& d) {
                  auto* message = d.findChild<QPlainTextEdit*>(QStringLiteral("message"));
                  ASSERT_NE(message, nullptr);
                  EXPECT_EQ(message->document()->firstBlock().layout()->lineCount(), 1);
                  EXPECT_EQ(message->verticalScrollBar()->maximum(), 0);
                  EXPECT_LE(message->height(), 3 * message->fontMetrics().height());
                  d.findChild<QPushButton*>(QStringLiteral("mbOK"))->click();
              });
}

TEST(DialogThread, RefusedOffTheGuiThread) {
    bool refused = false;
    std::thread worker([&refused] {
        try {
            TDialogServiceSync::MessageDialog(QStringLiteral("Message"), TMsgDlgType::mtWarning,
                                              {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK, 0);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refused);
}

}  // namespace
