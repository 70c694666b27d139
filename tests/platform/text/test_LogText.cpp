#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <set>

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
        Case{.label = "NUL and DEL",
             .text = QString::fromLatin1("a\0b\x7f", 4),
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
        // Invisible characters outside the format category: default-ignorable code points.
        Case{.label = "a Hangul filler, drawn as a blank, after a user name",
             .text = u"alice\u3164"_qs,
             .logged = "alice\\u3164"},
        Case{.label = "the combining grapheme joiner and variation selectors in both planes",
             .text = u"a\u034Fb\uFE0Fc\U000E0100d"_qs,
             .logged = "a\\u034fb\\ufe0fc\\U000e0100d"},
        Case{.label = "a surrogate without its pair stays as it was",
             .text = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00),
             .logged = QString(QChar(0xD83D)) + QLatin1Char('x') + QChar(0xDE00)}));

// --- default-ignorable code points -----------------------------------------------------------

// One code point as text, U+FEFF included (QString::fromUcs4 drops it as a byte-order mark).
QString Char(char32_t u) {
    if (u <= 0xFFFF) return QString(QChar(char16_t(u)));
    const QChar pair[] = {QChar(QChar::highSurrogate(u)), QChar(QChar::lowSurrogate(u))};
    return QString(pair, 2);
}

struct IgnorableCase {
    const char* label;
    char32_t codePoint;
    QString logged;
};

class DefaultIgnorable : public ::testing::TestWithParam<IgnorableCase> {};

TEST_P(DefaultIgnorable, EscapedAndTheirNeighboursNot) {
    const IgnorableCase& c = GetParam();
    EXPECT_EQ(zandrel::LogSafe(Char(c.codePoint)).toStdString(), c.logged.toStdString())
        << c.label << ": U+" << std::hex << unsigned(c.codePoint);
}

// Each range of the property: its first and last code point, and the neighbours just outside,
// which stay as they are unless another rule escapes them.
INSTANTIATE_TEST_SUITE_P(
    RangesAndNeighbours, DefaultIgnorable,
    ::testing::Values(
        IgnorableCase{
            .label = "not sign, before the soft hyphen", .codePoint = 0xAC, .logged = Char(0xAC)},
        IgnorableCase{.label = "soft hyphen", .codePoint = 0xAD, .logged = u"\\u00ad"_qs},
        IgnorableCase{
            .label = "registered sign, after it", .codePoint = 0xAE, .logged = Char(0xAE)},
        IgnorableCase{.label = "combining double inverted breve below, before the grapheme joiner",
                      .codePoint = 0x34E,
                      .logged = Char(0x34E)},
        IgnorableCase{
            .label = "combining grapheme joiner", .codePoint = 0x34F, .logged = u"\\u034f"_qs},
        IgnorableCase{.label = "combining homothetic above, after it",
                      .codePoint = 0x350,
                      .logged = Char(0x350)},
        IgnorableCase{.label = "Arabic semicolon, before the letter mark",
                      .codePoint = 0x61B,
                      .logged = Char(0x61B)},
        IgnorableCase{.label = "Arabic letter mark", .codePoint = 0x61C, .logged = u"\\u061c"_qs},
        IgnorableCase{.label = "Arabic end of text mark, after it",
                      .codePoint = 0x61D,
                      .logged = Char(0x61D)},
        IgnorableCase{.label = "Hangul choseong ieung-hieuh, before the fillers",
                      .codePoint = 0x115E,
                      .logged = Char(0x115E)},
        IgnorableCase{
            .label = "Hangul choseong filler", .codePoint = 0x115F, .logged = u"\\u115f"_qs},
        IgnorableCase{
            .label = "Hangul jungseong filler", .codePoint = 0x1160, .logged = u"\\u1160"_qs},
        IgnorableCase{
            .label = "Hangul jungseong a, after them", .codePoint = 0x1161, .logged = Char(0x1161)},
        IgnorableCase{.label = "Khmer independent vowel qau, before the inherent vowels",
                      .codePoint = 0x17B3,
                      .logged = Char(0x17B3)},
        IgnorableCase{
            .label = "Khmer vowel inherent aq", .codePoint = 0x17B4, .logged = u"\\u17b4"_qs},
        IgnorableCase{
            .label = "Khmer vowel inherent aa", .codePoint = 0x17B5, .logged = u"\\u17b5"_qs},
        IgnorableCase{.label = "Khmer vowel sign aa, after them",
                      .codePoint = 0x17B6,
                      .logged = Char(0x17B6)},
        IgnorableCase{.label = "Mongolian nirugu, before the free variation selectors",
                      .codePoint = 0x180A,
                      .logged = Char(0x180A)},
        IgnorableCase{.label = "Mongolian free variation selector one",
                      .codePoint = 0x180B,
                      .logged = u"\\u180b"_qs},
        IgnorableCase{.label = "Mongolian free variation selector four",
                      .codePoint = 0x180F,
                      .logged = u"\\u180f"_qs},
        IgnorableCase{.label = "Mongolian digit zero, after them",
                      .codePoint = 0x1810,
                      .logged = Char(0x1810)},
        IgnorableCase{.label = "hair space, before the zero width space",
                      .codePoint = 0x200A,
                      .logged = Char(0x200A)},
        IgnorableCase{.label = "zero width space", .codePoint = 0x200B, .logged = u"\\u200b"_qs},
        IgnorableCase{.label = "right-to-left mark", .codePoint = 0x200F, .logged = u"\\u200f"_qs},
        IgnorableCase{.label = "hyphen, after it", .codePoint = 0x2010, .logged = Char(0x2010)},
        IgnorableCase{
            .label = "paragraph separator, before the embeddings: a line break of its own",
            .codePoint = 0x2029,
            .logged = u"\\u2029"_qs},
        IgnorableCase{
            .label = "left-to-right embedding", .codePoint = 0x202A, .logged = u"\\u202a"_qs},
        IgnorableCase{
            .label = "right-to-left override", .codePoint = 0x202E, .logged = u"\\u202e"_qs},
        IgnorableCase{.label = "narrow no-break space, after them",
                      .codePoint = 0x202F,
                      .logged = Char(0x202F)},
        IgnorableCase{.label = "medium mathematical space, before the word joiner",
                      .codePoint = 0x205F,
                      .logged = Char(0x205F)},
        IgnorableCase{.label = "word joiner", .codePoint = 0x2060, .logged = u"\\u2060"_qs},
        IgnorableCase{.label = "reserved between the invisible operators and the isolates",
                      .codePoint = 0x2065,
                      .logged = u"\\u2065"_qs},
        IgnorableCase{
            .label = "nominal digit shapes", .codePoint = 0x206F, .logged = u"\\u206f"_qs},
        IgnorableCase{
            .label = "superscript zero, after them", .codePoint = 0x2070, .logged = Char(0x2070)},
        IgnorableCase{.label = "Hangul letter pieup-sios-tikeut, before the Hangul filler",
                      .codePoint = 0x3163,
                      .logged = Char(0x3163)},
        IgnorableCase{.label = "Hangul filler", .codePoint = 0x3164, .logged = u"\\u3164"_qs},
        IgnorableCase{.label = "Hangul letter ssangnieun, after it",
                      .codePoint = 0x3165,
                      .logged = Char(0x3165)},
        IgnorableCase{.label = "Arabic ligature, before the variation selectors",
                      .codePoint = 0xFDFF,
                      .logged = Char(0xFDFF)},
        IgnorableCase{
            .label = "variation selector-1", .codePoint = 0xFE00, .logged = u"\\ufe00"_qs},
        IgnorableCase{.label = "variation selector-16 (emoji presentation)",
                      .codePoint = 0xFE0F,
                      .logged = u"\\ufe0f"_qs},
        IgnorableCase{.label = "presentation form for vertical comma, after them",
                      .codePoint = 0xFE10,
                      .logged = Char(0xFE10)},
        IgnorableCase{.label = "unassigned, before the zero width no-break space",
                      .codePoint = 0xFEFE,
                      .logged = Char(0xFEFE)},
        IgnorableCase{
            .label = "zero width no-break space", .codePoint = 0xFEFF, .logged = u"\\ufeff"_qs},
        IgnorableCase{.label = "unassigned, after it", .codePoint = 0xFF00, .logged = Char(0xFF00)},
        IgnorableCase{
            .label = "halfwidth katakana semi-voiced sound mark, before the halfwidth filler",
            .codePoint = 0xFF9F,
            .logged = Char(0xFF9F)},
        IgnorableCase{
            .label = "halfwidth Hangul filler", .codePoint = 0xFFA0, .logged = u"\\uffa0"_qs},
        IgnorableCase{.label = "halfwidth Hangul letter kiyeok, after it",
                      .codePoint = 0xFFA1,
                      .logged = Char(0xFFA1)},
        IgnorableCase{.label = "unassigned, before the reserved ones",
                      .codePoint = 0xFFEF,
                      .logged = Char(0xFFEF)},
        IgnorableCase{.label = "reserved U+FFF0", .codePoint = 0xFFF0, .logged = u"\\ufff0"_qs},
        IgnorableCase{.label = "reserved U+FFF8", .codePoint = 0xFFF8, .logged = u"\\ufff8"_qs},
        IgnorableCase{.label = "interlinear annotation anchor, after them: a format character",
                      .codePoint = 0xFFF9,
                      .logged = u"\\ufff9"_qs},
        IgnorableCase{
            .label = "Duployan punctuation Chinook full stop, before the shorthand format controls",
            .codePoint = 0x1BC9F,
            .logged = Char(0x1BC9F)},
        IgnorableCase{.label = "shorthand format letter overlap",
                      .codePoint = 0x1BCA0,
                      .logged = u"\\U0001bca0"_qs},
        IgnorableCase{
            .label = "shorthand format up step", .codePoint = 0x1BCA3, .logged = u"\\U0001bca3"_qs},
        IgnorableCase{
            .label = "unassigned, after them", .codePoint = 0x1BCA4, .logged = Char(0x1BCA4)},
        IgnorableCase{.label = "musical symbol combining flag-5, before the beam controls",
                      .codePoint = 0x1D172,
                      .logged = Char(0x1D172)},
        IgnorableCase{.label = "musical symbol begin beam",
                      .codePoint = 0x1D173,
                      .logged = u"\\U0001d173"_qs},
        IgnorableCase{.label = "musical symbol end phrase",
                      .codePoint = 0x1D17A,
                      .logged = u"\\U0001d17a"_qs},
        IgnorableCase{.label = "musical symbol combining accent, after them",
                      .codePoint = 0x1D17B,
                      .logged = Char(0x1D17B)},
        IgnorableCase{.label = "noncharacter U+DFFFF, before the tags",
                      .codePoint = 0xDFFFF,
                      .logged = Char(0xDFFFF)},
        IgnorableCase{
            .label = "reserved U+E0000", .codePoint = 0xE0000, .logged = u"\\U000e0000"_qs},
        IgnorableCase{.label = "language tag", .codePoint = 0xE0001, .logged = u"\\U000e0001"_qs},
        IgnorableCase{.label = "tag space", .codePoint = 0xE0020, .logged = u"\\U000e0020"_qs},
        IgnorableCase{.label = "cancel tag", .codePoint = 0xE007F, .logged = u"\\U000e007f"_qs},
        IgnorableCase{
            .label = "variation selector-17", .codePoint = 0xE0100, .logged = u"\\U000e0100"_qs},
        IgnorableCase{
            .label = "variation selector-256", .codePoint = 0xE01EF, .logged = u"\\U000e01ef"_qs},
        IgnorableCase{
            .label = "reserved U+E0FFF", .codePoint = 0xE0FFF, .logged = u"\\U000e0fff"_qs},
        IgnorableCase{.label = "unassigned U+E1000, after them",
                      .codePoint = 0xE1000,
                      .logged = Char(0xE1000)}));

// The table in the code against Unicode's own file, where the system has it (Debian's
// unicode-data): every code point the file lists is escaped, and no other one is, unless it is
// a control, a separator or a format character.
TEST(DefaultIgnorable, TheTableIsUnicodesProperty) {
    QFile file(QStringLiteral("/usr/share/unicode/DerivedCoreProperties.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "no " << file.fileName().toStdString() << " (Debian's unicode-data)";
    const QString version = QString::fromLatin1(file.readLine()).trimmed();
    std::set<char32_t> listed;
    static const QRegularExpression line(QStringLiteral(
        "^([0-9A-F]{4,6})(?:\\.\\.([0-9A-F]{4,6}))?\\s*;\\s*Default_Ignorable_Code_Point\\b"));
    while (!file.atEnd()) {
        const auto match = line.match(QString::fromLatin1(file.readLine()));
        if (!match.hasMatch()) continue;
        const char32_t first = match.captured(1).toUInt(nullptr, 16);
        const char32_t last = match.hasCaptured(2) ? match.captured(2).toUInt(nullptr, 16) : first;
        for (char32_t u = first; u <= last; ++u) listed.insert(u);
    }
    ASSERT_GT(listed.size(), 4000u) << version.toStdString();

    for (char32_t u = 0; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;  // surrogates are no characters of their own
        const QString logged = zandrel::LogSafe(Char(u));
        if (listed.count(u)) {
            const QString escape =
                u > 0xFFFF ? QStringLiteral("\\U%1").arg(unsigned(u), 8, 16, QLatin1Char('0'))
                           : QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
            EXPECT_EQ(logged, escape) << version.toStdString() << ": U+" << std::hex << unsigned(u);
        } else if (!(u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == U'\\' || u == 0x2028 ||
                     u == 0x2029 || QChar::category(u) == QChar::Other_Format)) {
            EXPECT_EQ(logged, Char(u))
                << version.toStdString() << ": U+" << std::hex << unsigned(u);
        }
    }
}

TEST(LogSafe, BytesAreReadAsUtf8WithInvalidSequencesReplaced) {
    EXPECT_EQ(zandrel::LogSafe(QByteArrayView("ok\n\xff")).toStdString(), "ok\\n\xEF\xBF\xBD");
}

// --- header values ------------------------------------------------------------------------

struct HeaderCase {
    const char* label;
    QByteArray bytes;
    QString text;
};

class HeaderText : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderText, Utf8WhereValidLatin1Otherwise) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(zandrel::HeaderTextForLog(c.bytes).toStdString(), c.text.toStdString()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderText,
    ::testing::Values(
        HeaderCase{.label = "empty", .bytes = "", .text = ""},
        HeaderCase{.label = "ASCII", .bytes = "VPN access", .text = "VPN access"},
        HeaderCase{
            .label = "UTF-8", .bytes = "B\xC3\xBCro Z\xC3\xBCrich", .text = u"Büro Zürich"_qs},
        HeaderCase{.label = "UTF-8 beyond the first plane",
                   .bytes = "\xF0\x9F\x94\x92 VPN",
                   .text = u"\U0001F512 VPN"_qs},
        HeaderCase{.label = "Latin-1", .bytes = "B\xFCro Z\xFCrich", .text = u"Büro Zürich"_qs},
        HeaderCase{.label = "Latin-1 after valid UTF-8: the whole value is Latin-1",
                   .bytes = "\xC3\xBC \xFC",
                   .text = u"\u00C3\u00BC \u00FC"_qs},
        HeaderCase{
            .label = "a UTF-8 sequence cut short", .bytes = "caf\xC3", .text = u"caf\u00C3"_qs},
        HeaderCase{.label = "an overlong slash is no UTF-8",
                   .bytes = "\xC0\xAF",
                   .text = u"\u00C0\u00AF"_qs},
        HeaderCase{.label = "an encoded surrogate is no UTF-8",
                   .bytes = "\xED\xA0\x80",
                   .text = u"\u00ED\u00A0\u0080"_qs},
        HeaderCase{.label = "beyond U+10FFFF is no UTF-8",
                   .bytes = "\xF4\x90\x80\x80",
                   .text = u"\u00F4\u0090\u0080\u0080"_qs}));

TEST(HeaderText, GoesToTheLogEscaped) {
    // An override read as UTF-8, a C1 control (next line) read as Latin-1: both escaped.
    EXPECT_EQ(zandrel::LogSafe(zandrel::HeaderTextForLog("Gate\xE2\x80\xAE\n")).toStdString(),
              "Gate\\u202e\\n");
    EXPECT_EQ(zandrel::LogSafe(zandrel::HeaderTextForLog("Gate\x85\xFC")).toStdString(),
              "Gate\\x85\xC3\xBC");
}

// --- how much of a long text a log line keeps ------------------------------------------------

struct ExcerptCase {
    const char* label;
    QString text;
    qsizetype characters;
    QString logged;
};

class LogExcerptTest : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(LogExcerptTest, KeepsTheBoundEscapedAndTheSizeOfTheRest) {
    const ExcerptCase& c = GetParam();
    EXPECT_EQ(zandrel::LogExcerpt(c.text, c.characters).toStdString(), c.logged.toStdString())
        << c.label;
}

const QString kPair = u"\U0001F600"_qs;  // one character, two UTF-16 units, 4 bytes in UTF-8

INSTANTIATE_TEST_SUITE_P(
    Edges, LogExcerptTest,
    ::testing::Values(
        ExcerptCase{.label = "empty", .text = "", .characters = 4, .logged = ""},
        ExcerptCase{.label = "below the bound", .text = "abc", .characters = 4, .logged = "abc"},
        ExcerptCase{.label = "at the bound", .text = "abcd", .characters = 4, .logged = "abcd"},
        ExcerptCase{.label = "one past the bound",
                    .text = "abcde",
                    .characters = 4,
                    .logged = u"abcd… (1 more byte)"_qs},
        ExcerptCase{.label = "two past the bound",
                    .text = "abcdef",
                    .characters = 4,
                    .logged = u"abcd… (2 more bytes)"_qs},
        ExcerptCase{.label = "a surrogate pair as the last character is one character",
                    .text = "abc" + kPair,
                    .characters = 4,
                    .logged = "abc" + kPair},
        ExcerptCase{.label = "a surrogate pair across the bound stays whole",
                    .text = "abc" + kPair + "e",
                    .characters = 4,
                    .logged = "abc" + kPair + u"… (1 more byte)"_qs},
        ExcerptCase{.label = "a surrogate pair just past the bound is left out whole",
                    .text = "abcd" + kPair,
                    .characters = 4,
                    .logged = u"abcd… (4 more bytes)"_qs},
        ExcerptCase{.label = "an escape at the bound is not split",
                    .text = "abc\nx",
                    .characters = 4,
                    .logged = u"abc\\n… (1 more byte)"_qs},
        ExcerptCase{.label = "a doubled backslash at the bound is not split",
                    .text = "abc\\x",
                    .characters = 4,
                    .logged = u"abc\\\\… (1 more byte)"_qs},
        ExcerptCase{.label = "an escape beyond the first plane at the bound is not split",
                    .text = u"abc\U000E0100x"_qs,
                    .characters = 4,
                    .logged = u"abc\\U000e0100… (1 more byte)"_qs},
        ExcerptCase{.label = "a surrogate without its pair at the bound is one character",
                    .text = QStringLiteral("abc") + QChar(0xD800) + QLatin1Char('x'),
                    .characters = 4,
                    .logged = QStringLiteral("abc") + QChar(0xD800) + u"… (1 more byte)"_qs},
        ExcerptCase{.label = "the rest counted in UTF-8",
                    .text = u"abcdé€"_qs + kPair,
                    .characters = 4,
                    .logged = u"abcd… (9 more bytes)"_qs},
        ExcerptCase{.label = "a surrogate without its pair in the rest counts as U+FFFD",
                    .text = QStringLiteral("abcd") + QChar(0xDC00),
                    .characters = 4,
                    .logged = u"abcd… (3 more bytes)"_qs},
        ExcerptCase{.label = "combining marks are characters of their own",
                    .text = "a" + QString(9, QChar(0x0300)),
                    .characters = 4,
                    .logged = "a" + QString(3, QChar(0x0300)) + u"… (12 more bytes)"_qs},
        ExcerptCase{.label = "the default bound, reached",
                    .text = QString(2000, u'x'),
                    .characters = zandrel::kLogExcerptCharacters,
                    .logged = QString(2000, u'x')},
        ExcerptCase{.label = "the default bound, passed",
                    .text = QString(2001, u'x'),
                    .characters = zandrel::kLogExcerptCharacters,
                    .logged = QString(2000, u'x') + u"… (1 more byte)"_qs},
        ExcerptCase{.label = "1 MiB",
                    .text = QString(1024 * 1024, u'x'),
                    .characters = zandrel::kLogExcerptCharacters,
                    .logged = QString(2000, u'x') + u"… (1046576 more bytes)"_qs}));

TEST(LogExcerpt, TheDefaultBoundIs2000Characters) {
    EXPECT_EQ(zandrel::LogExcerpt(QString(2001, u'x')),
              QString(2000, u'x') + u"… (1 more byte)"_qs);
}

TEST(LogExcerpt, BytesAreReadAsUtf8) {
    EXPECT_EQ(zandrel::LogExcerpt(QByteArrayView("ab\ncd\xC3\xA9"), 4).toStdString(),
              "ab\\nc\xE2\x80\xA6 (3 more bytes)");
}

}  // namespace
