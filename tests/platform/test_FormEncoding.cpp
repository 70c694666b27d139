#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/FormEncoding.h"

namespace {

struct Case {
    std::u16string_view label;
    std::vector<std::u16string_view> lines;
    const char* body;
};

QStringList Lines(std::vector<std::u16string_view> lines) {
    QStringList out;
    for (std::u16string_view line : lines) out << QString::fromUtf16(line.data(), line.size());
    return out;
}

class FormEncodingTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormEncodingTest, EncodesLines) {
    const Case& c = GetParam();
    EXPECT_EQ(zandrel::EncodeFormLines(Lines(c.lines)).toStdString(), c.body)
        << QString::fromUtf16(c.label.data(), c.label.size()).toStdString();
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, FormEncodingTest,
    ::testing::Values(
        // the drop request's four lines
        Case{u"drop request"sv,
             {u"mollyguard=1"sv, u"redirect=0"sv, u"vpn-ip-addr=10.0.0.7"sv, u"format=json"sv},
             "mollyguard=1&redirect=0&vpn-ip-addr=10.0.0.7&format=json"},
        Case{u"trailing space"sv, {u"vpn-ip-addr=10.0.0.7 "sv}, "vpn-ip-addr=10.0.0.7+"},
        Case{u"spaces inside"sv, {u"vpn-ip-addr= 10 .0"sv}, "vpn-ip-addr=+10+.0"},
        Case{u"umlaut"sv, {u"vpn-ip-addr=\u00e4"sv}, "vpn-ip-addr=%C3%A4"},
        Case{u"three and four bytes"sv, {u"a=\u20ac\U0001F600"sv}, "a=%E2%82%AC%F0%9F%98%80"},
        // kept as they are, and the ASCII characters that are not
        Case{u"unreserved"sv, {u"AZaz09=*-._"sv}, "AZaz09=*-._"},
        Case{u"reserved"sv,
             {u"k=&"sv, u"l=+"sv, u"m=%"sv, u"n=~!'()/?#:;@,$[]\"<>\\^`{|}"sv},
             "k=%26&l=%2B&m=%25&n=%7E%21%27%28%29%2F%3F%23%3A%3B%40%2C%24%5B%5D%22%3C%3E%5C%5E%60%"
             "7B%7C%7D"},
        Case{u"control characters"sv, {u"c=\t\n\r\x7f"sv}, "c=%09%0A%0D%7F"},
        Case{u"nul"sv, {u"c=a\0b"sv}, "c=a%00b"},
        // split at the first "=", the rest belongs to the value
        Case{u"equals in value"sv, {u"a=b=c"sv, u"d==e"sv}, "a=b%3Dc&d=%3De"},
        Case{u"name encoded too"sv, {u"a b&c=1"sv}, "a+b%26c=1"},
        // empty value, and lines that contribute nothing
        Case{u"empty value"sv, {u"a="sv, u"b=1"sv}, "a=&b=1"},
        Case{u"no equals"sv, {u"a=1"sv, u"plain"sv, u""sv, u"b=2"sv}, "a=1&b=2"},
        Case{u"equals first"sv, {u"=x"sv, u"a=1"sv, u"="sv, u"==y"sv}, "a=1"},
        Case{u"nothing at all"sv, {u"plain"sv, u"=x"sv}, ""}, Case{u"no lines"sv, {}, ""},
        // a surrogate without its partner is sent as U+FFFD
        Case{u"lone high surrogate"sv, {u"a=x\xD83Dy"sv}, "a=x%EF%BF%BDy"},
        Case{u"lone low surrogate at the end"sv, {u"a=\xDE00"sv}, "a=%EF%BF%BD"},
        Case{u"reversed pair"sv, {u"a=\xDE00\xD83D"sv}, "a=%EF%BF%BD%EF%BF%BD"},
        Case{u"lone surrogate in the name"sv, {u"\xD800=1"sv}, "%EF%BF%BD=1"}));

TEST(FormEncoding, LeavesTheLinesUnchanged) {
    const QStringList lines = Lines({u"vpn-ip-addr=10.0.0.7 & \u00e4"sv});
    const QStringList before = lines;
    EXPECT_EQ(zandrel::EncodeFormLines(lines), "vpn-ip-addr=10.0.0.7+%26+%C3%A4");
    EXPECT_EQ(lines, before);
}

}  // namespace
