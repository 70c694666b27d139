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
        Case{.label = u"drop request"sv,
             .lines = {u"mollyguard=1"sv, u"redirect=0"sv, u"vpn-ip-addr=10.0.0.7"sv,
                       u"format=json"sv},
             .body = "mollyguard=1&redirect=0&vpn-ip-addr=10.0.0.7&format=json"},
        Case{.label = u"trailing space"sv,
             .lines = {u"vpn-ip-addr=10.0.0.7 "sv},
             .body = "vpn-ip-addr=10.0.0.7+"},
        Case{.label = u"spaces inside"sv,
             .lines = {u"vpn-ip-addr= 10 .0"sv},
             .body = "vpn-ip-addr=+10+.0"},
        Case{
            .label = u"umlaut"sv, .lines = {u"vpn-ip-addr=\u00e4"sv}, .body = "vpn-ip-addr=%C3%A4"},
        Case{.label = u"three and four bytes"sv,
             .lines = {u"a=\u20ac\U0001F600"sv},
             .body = "a=%E2%82%AC%F0%9F%98%80"},
        // kept as they are, and the ASCII characters that are not
        Case{.label = u"unreserved"sv, .lines = {u"AZaz09=*-._"sv}, .body = "AZaz09=*-._"},
        Case{.label = u"reserved"sv,
             .lines = {u"k=&"sv, u"l=+"sv, u"m=%"sv, u"n=~!'()/?#:;@,$[]\"<>\\^`{|}"sv},
             .body = "k=%26&l=%2B&m=%25&n=%7E%21%27%28%29%2F%3F%23%3A%3B%40%2C%24%5B%5D%22%3C%3E%"
                     "5C%5E%60%"
                     "7B%7C%7D"},
        Case{.label = u"control characters"sv,
             .lines = {u"c=\t\n\r\x7f"sv},
             .body = "c=%09%0A%0D%7F"},
        Case{.label = u"nul"sv, .lines = {u"c=a\0b"sv}, .body = "c=a%00b"},
        // split at the first "=", the rest belongs to the value
        Case{.label = u"equals in value"sv,
             .lines = {u"a=b=c"sv, u"d==e"sv},
             .body = "a=b%3Dc&d=%3De"},
        Case{.label = u"name encoded too"sv, .lines = {u"a b&c=1"sv}, .body = "a+b%26c=1"},
        // empty value, and lines that contribute nothing
        Case{.label = u"empty value"sv, .lines = {u"a="sv, u"b=1"sv}, .body = "a=&b=1"},
        Case{.label = u"no equals"sv,
             .lines = {u"a=1"sv, u"plain"sv, u""sv, u"b=2"sv},
             .body = "a=1&b=2"},
        Case{.label = u"equals first"sv,
             .lines = {u"=x"sv, u"a=1"sv, u"="sv, u"==y"sv},
             .body = "a=1"},
        Case{.label = u"nothing at all"sv, .lines = {u"plain"sv, u"=x"sv}, .body = ""},
        Case{.label = u"no lines"sv, .lines = {}, .body = ""},
        // a surrogate without its partner is sent as U+FFFD
        Case{
            .label = u"lone high surrogate"sv, .lines = {u"a=x\xD83Dy"sv}, .body = "a=x%EF%BF%BDy"},
        Case{.label = u"lone low surrogate at the end"sv,
             .lines = {u"a=\xDE00"sv},
             .body = "a=%EF%BF%BD"},
        Case{.label = u"reversed pair"sv,
             .lines = {u"a=\xDE00\xD83D"sv},
             .body = "a=%EF%BF%BD%EF%BF%BD"},
        Case{.label = u"lone surrogate in the name"sv,
             .lines = {u"\xD800=1"sv},
             .body = "%EF%BF%BD=1"}));

TEST(FormEncoding, LeavesTheLinesUnchanged) {
    const QStringList lines = Lines({u"vpn-ip-addr=10.0.0.7 & \u00e4"sv});
    const QStringList before = lines;
    EXPECT_EQ(zandrel::EncodeFormLines(lines), "vpn-ip-addr=10.0.0.7+%26+%C3%A4");
    EXPECT_EQ(lines, before);
}

}  // namespace
