// The tests' own rule for dialogs: a modal dialog that no test expects, or one without the button
// the test was to press, fails the running test at once and is closed as no button would close
// it, instead of waiting for a click until the suite's time-out. Real message dialogs, shown
// as the program shows them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs/DialogService.h"
#include "tests/support/DialogAnswerer.h"
#include "tests/support/DialogWatch.h"

namespace {

using zandrel::TDialogServiceSync;
using zandrel::TMsgDlgBtn;
using zandrel::TMsgDlgType;
using zandrel::test::DialogAnswerer;
using zandrel::test::DialogWatch;

int ShowWarning(const QString& text) {
    return TDialogServiceSync::MessageDialog(text, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK},
                                             TMsgDlgBtn::mbOK, 0);
}

enum class Expecting { Nothing, AnAnswererUsedUp, AnAnswererWithYes, AnAnswererWithOk, TheTest };

struct WatchCase {
    const char* name;
    Expecting expecting;
    const char* failure = nullptr;  // a part of the running test's failure; none when null
};

void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class DialogWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(DialogWatchTest, ADialogNobodyExpectsFailsTheTestAtOnce) {
    const WatchCase& c = GetParam();
    std::optional<DialogAnswerer> answerer;
    std::optional<zandrel::test::DialogsExpected> expected;
    QTimer ownClick;
    switch (c.expecting) {
        case Expecting::Nothing:
            break;
        case Expecting::AnAnswererUsedUp:
            answerer.emplace(QStringList{QStringLiteral("mbOK")});
            ASSERT_EQ(ShowWarning(QStringLiteral("The first")), zandrel::mrOk);
            break;
        case Expecting::AnAnswererWithYes:
            answerer.emplace(QStringList{QStringLiteral("mbYes")});
            break;
        case Expecting::AnAnswererWithOk:
            answerer.emplace(QStringList{QStringLiteral("mbOK")});
            break;
        case Expecting::TheTest:
            expected.emplace();
            QObject::connect(&ownClick, &QTimer::timeout, [] {
                if (QWidget* dialog = QApplication::activeModalWidget()) {
                    if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("mbOK"))) {
                        ok->click();
                    }
                }
            });
            ownClick.start(5);
            break;
    }
    const qsizetype closedBefore = DialogWatch::Unexpected().size();
    const QString text = QStringLiteral("No VPN session for 10.20.0.9");

    int result = -1;
    QElapsedTimer elapsed;
    elapsed.start();
    if (c.failure) {
        EXPECT_NONFATAL_FAILURE(result = ShowWarning(text), c.failure);
    } else {
        result = ShowWarning(text);
    }

    EXPECT_LT(elapsed.elapsed(), 2000);
    EXPECT_EQ(result, c.failure ? zandrel::mrCancel : zandrel::mrOk);
    const bool closedByTheWatch =
        c.expecting == Expecting::Nothing || c.expecting == Expecting::AnAnswererUsedUp;
    ASSERT_EQ(DialogWatch::Unexpected().size(), closedBefore + (closedByTheWatch ? 1 : 0));
    if (closedByTheWatch) {
        EXPECT_EQ(DialogWatch::Unexpected().last().title, QStringLiteral("Warnung"));
        EXPECT_EQ(DialogWatch::Unexpected().last().message, text);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DialogWatchTest,
    ::testing::Values(
        WatchCase{.name = "NoAnswererAlive",
                  .expecting = Expecting::Nothing,
                  .failure = "no test expected, and was closed unanswered: \"Warnung\": No VPN "
                             "session for 10.20.0.9"},
        WatchCase{.name = "TheAnswersUsedUp",
                  .expecting = Expecting::AnAnswererUsedUp,
                  .failure = "no test expected"},
        WatchCase{.name = "WithoutTheButtonToPress",
                  .expecting = Expecting::AnAnswererWithYes,
                  .failure = "without the button mbYes the test was to press, and was closed "
                             "unanswered: \"Warnung\": No VPN session for 10.20.0.9"},
        WatchCase{.name = "AnsweredByTheAnswerer", .expecting = Expecting::AnAnswererWithOk},
        WatchCase{.name = "AnsweredByTheTestItself", .expecting = Expecting::TheTest}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
