#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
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
    // What is logged never holds a character that moves the cursor or starts an escape, nor
    // one that is invisible and changes how the rest reads.
    const QString logged = zandrel::LogSafe(c.text);
    for (const QChar ch : logged) {
        EXPECT_FALSE(ch.unicode() < 0x20 || (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
            << c.label;
    }
    for (const char32_t u : logged.toUcs4())
        EXPECT_NE(QChar::category(u), QChar::Other_Format)
            << c.label << ": U+" << std::hex << unsigned(u);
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
        Case{.label = "a backslash cannot fake an escape", .text = "a\\nb", .logged = "a\\\\nb"},
        // Invisible format characters: shown raw, they reorder or hide what the log says.
        Case{.label = "right-to-left override: invoice, override, gnp.exe shows as invoiceexe.png",
             .text = u"invoice\u202Egnp.exe"_qs,
             .logged = "invoice\\u202egnp.exe"},
        Case{.label = "the other embeddings and overrides and the pop",
             .text = u"\u202A\u202B\u202C\u202D"_qs,
             .logged = "\\u202a\\u202b\\u202c\\u202d"},
        Case{.label = "isolates",
             .text = u"a\u2066b\u2067c\u2068d\u2069"_qs,
             .logged = "a\\u2066b\\u2067c\\u2068d\\u2069"},
        Case{.label = "direction marks: left-to-right, right-to-left, Arabic letter",
             .text = u"\u200E\u200F\u061C"_qs,
             .logged = "\\u200e\\u200f\\u061c"},
        Case{.label = "zero-width space, non-joiner, joiner, word joiner",
             .text = u"1\u200B0\u200C.\u200D0\u2060"_qs,
             .logged = "1\\u200b0\\u200c.\\u200d0\\u2060"},
        Case{.label = "byte-order marks, leading and inside",
             .text = u"\uFEFF10.0.0.7\uFEFF"_qs,
             .logged = "\\ufeff10.0.0.7\\ufeff"},
        Case{.label = "the rest of the format category: soft hyphen, Mongolian vowel separator, "
                      "interlinear annotation",
             .text = u"a\u00ADb\u180Ec\uFFF9d"_qs,
             .logged = "a\\u00adb\\u180ec\\ufff9d"},
        Case{.label = "tag characters beyond the first plane, as one escape each",
             .text = u"ok\U000E0001\U000E0041\U000E007F"_qs,
             .logged = "ok\\U000e0001\\U000e0041\\U000e007f"},
        Case{.label = "a format character beyond the first plane among others",
             .text = u"\U0001D173x\U000110BD"_qs,
             .logged = "\\U0001d173x\\U000110bd"},
        Case{.label = "visible characters beyond the first plane stay",
             .text = u"\U0001F600 \U00020000"_qs,
             .logged = u"\U0001F600 \U00020000"_qs},
        Case{.label = "a surrogate without its pair stays as it was",
             .text = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00),
             .logged = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00)}));

TEST(LogSafe, BytesAreReadAsUtf8WithInvalidSequencesReplaced) {
    EXPECT_EQ(zandrel::LogSafe(QByteArrayView("ok\n\xff")).toStdString(), "ok\\n\xEF\xBF\xBD");
}

}  // namespace
