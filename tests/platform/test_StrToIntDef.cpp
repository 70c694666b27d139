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
        Case{u"7", 7}, Case{u"007", 7}, Case{u"+7", 7}, Case{u"   7", 7}, Case{u"0", 0},
        Case{u"-0", 0}, Case{u"-7", -7}, Case{u" -7", -7},
        // hexadecimal prefixes
        Case{u"$7", 7}, Case{u"x7", 7}, Case{u"X7", 7}, Case{u"0x07", 7}, Case{u"0X7", 7},
        Case{u"-0x10", -16}, Case{u"$ff", 255}, Case{u"$FFFFFFFF", -1},
        Case{u"$80000000", INT32_MIN}, Case{u"$7FFFFFFF", INT32_MAX},
        Case{u"$000000001", 1},          // leading zeros are not significant digits
        Case{u"-$80000000", INT32_MIN},  // negation wraps around in 32 bits
        // range
        Case{u"2147483647", INT32_MAX}, Case{u"-2147483648", INT32_MIN},
        Case{u"2147483648", kFallback}, Case{u"-2147483649", kFallback},
        Case{u"$100000000", kFallback}, Case{u"99999999999999999999", kFallback},
        // no conversion
        Case{u"", kFallback}, Case{u"-", kFallback}, Case{u"+", kFallback}, Case{u"0x", kFallback},
        Case{u"$", kFallback}, Case{u"7a", kFallback}, Case{u"1e3", kFallback},
        Case{u"7 ", kFallback}, Case{u"7\n", kFallback}, Case{u"\t7", kFallback},
        Case{u"- 7", kFallback}, Case{u"--7", kFallback}, Case{u"$-7", kFallback},
        Case{u"0x$7", kFallback}, Case{u"00x7", kFallback},
        Case{u"\u0667", kFallback},  // a digit of another script is no digit here
        Case{u"   ", kFallback}));

}  // namespace
