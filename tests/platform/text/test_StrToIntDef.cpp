#include <gtest/gtest.h>

#include <QString>

#include "platform/text/StrToIntDef.h"

namespace {

struct Case {
    const char16_t* text;
    std::int32_t expected;  // kFallback when the text must not convert
};

constexpr std::int32_t kFallback = -99;

class StrToIntDefTest : public ::testing::TestWithParam<Case> {};

TEST_P(StrToIntDefTest, ConvertsOrFallsBack) {
    const Case& c = GetParam();
    EXPECT_EQ(zandrel::StrToIntDef(QString::fromUtf16(c.text), kFallback), c.expected)
        << QString::fromUtf16(c.text).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntDefTest,
    ::testing::Values(
        // decimal, leading zeros without octal meaning, sign, leading blanks
        Case{.text = u"7", .expected = 7}, Case{.text = u"007", .expected = 7},
        Case{.text = u"+7", .expected = 7}, Case{.text = u"   7", .expected = 7},
        Case{.text = u"0", .expected = 0}, Case{.text = u"-0", .expected = 0},
        Case{.text = u"-7", .expected = -7}, Case{.text = u" -7", .expected = -7},
        // hexadecimal prefixes
        Case{.text = u"$7", .expected = 7}, Case{.text = u"x7", .expected = 7},
        Case{.text = u"X7", .expected = 7}, Case{.text = u"0x07", .expected = 7},
        Case{.text = u"0X7", .expected = 7}, Case{.text = u"-0x10", .expected = -16},
        Case{.text = u"$ff", .expected = 255}, Case{.text = u"$FFFFFFFF", .expected = -1},
        Case{.text = u"$80000000", .expected = INT32_MIN},
        Case{.text = u"$7FFFFFFF", .expected = INT32_MAX},
        Case{.text = u"$000000001", .expected = 1},  // leading zeros are not significant digits
        Case{.text = u"-$80000000", .expected = INT32_MIN},  // negation wraps around in 32 bits
        // range
        Case{.text = u"2147483647", .expected = INT32_MAX},
        Case{.text = u"-2147483648", .expected = INT32_MIN},
        Case{.text = u"2147483648", .expected = kFallback},
        Case{.text = u"-2147483649", .expected = kFallback},
        Case{.text = u"$100000000", .expected = kFallback},
        Case{.text = u"99999999999999999999", .expected = kFallback},
        // no conversion
        Case{.text = u"", .expected = kFallback}, Case{.text = u"-", .expected = kFallback},
        Case{.text = u"+", .expected = kFallback}, Case{.text = u"0x", .expected = kFallback},
        Case{.text = u"$", .expected = kFallback}, Case{.text = u"7a", .expected = kFallback},
        Case{.text = u"1e3", .expected = kFallback}, Case{.text = u"7 ", .expected = kFallback},
        Case{.text = u"7\n", .expected = kFallback}, Case{.text = u"\t7", .expected = kFallback},
        Case{.text = u"- 7", .expected = kFallback}, Case{.text = u"--7", .expected = kFallback},
        Case{.text = u"$-7", .expected = kFallback}, Case{.text = u"0x$7", .expected = kFallback},
        Case{.text = u"00x7", .expected = kFallback},
        Case{.text = u"\u0667",
             .expected = kFallback},  // a digit of another script is no digit here
        Case{.text = u"   ", .expected = kFallback}));

}  // namespace
