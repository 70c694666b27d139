#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "platform/text/LogText.h"

namespace {

struct Case {
    const char* label;
    QString text;
    QString logged;
};

class LogSafeTest : public ::testing::TestWithParam<Case> {};

TEST_P(LogSafeTest, ShowsControlsAsEscapes) {
    const Case& c = GetParam();
    EXPECT_EQ(zandrel::LogSafe(c.text).toStdString(), c.logged.toStdString()) << c.label;
    // What is logged never holds a character that moves the cursor or starts an escape.
    for (const QChar ch : zandrel::LogSafe(c.text)) {
        EXPECT_FALSE(ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
            << c.label;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogSafeTest,
    ::testing::Values(
        Case{.label = "plain text stays", .text = "10.0.0.7", .logged = "10.0.0.7"},
        Case{.label = "non-ASCII letters stay", .text = u"Grüße"_qs, .logged = u"Grüße"_qs},
        Case{.label = "a forged log line",
             .text = "10.0.0.7\nzandrel.http: GET https://x/ -> 200",
             .logged = "10.0.0.7\\nzandrel.http: GET https://x/ -> 200"},
        Case{.label = "carriage return and tab", .text = "a\rb\tc", .logged = "a\\rb\\tc"},
        Case{.label = "clear screen", .text = "\x1b[2J", .logged = "\\x1b[2J"},
        Case{.label = "window title", .text = "\x1b]0;owned\x07", .logged = "\\x1b]0;owned\\x07"},
        Case{.label = "NUL and DEL", .text = QString::fromLatin1("a\0b\x7f", 4),
             .logged = "a\\x00b\\x7f"},
        Case{.label = "C1 control (CSI)", .text = u"\u009b2J"_qs, .logged = "\\x9b2J"},
        Case{.label = "line separator", .text = u"a\u2028b"_qs, .logged = "a\\u2028b"},
        Case{.label = "a backslash cannot fake an escape", .text = "a\\nb", .logged = "a\\\\nb"}));

TEST(LogSafe, BytesAreReadAsUtf8WithInvalidSequencesReplaced) {
    EXPECT_EQ(zandrel::LogSafe(QByteArrayView("ok\n\xff")).toStdString(), "ok\\n\xEF\xBF\xBD");
}

}  // namespace
