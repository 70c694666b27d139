// What of a URL may reach the log: libcurl's error text with the user info of every URL it
// quotes removed, whatever the scheme, wherever the URL stands and whatever the password holds.
#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>

#include "platform/http/HttpLog.h"

namespace {

struct UserInfoCase {
    const char* name;
    const char* text;
    const char* logged;
};

void PrintTo(const UserInfoCase& c, std::ostream* os) { *os << c.name; }

class WithoutUrlUserInfoTest : public ::testing::TestWithParam<UserInfoCase> {};

TEST_P(WithoutUrlUserInfoTest, RemovesEveryUrlsUserInfo) {
    const UserInfoCase& c = GetParam();
    EXPECT_EQ(zandrel::http::WithoutUrlUserInfo(QString::fromUtf8(c.text)).toStdString(), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WithoutUrlUserInfoTest,
    ::testing::Values(
        UserInfoCase{.name = "UserAndPassword",
                     .text = "http://bob:pw@proxy.example:3128",
                     .logged = "http://proxy.example:3128"},
        UserInfoCase{
            .name = "UserAlone", .text = "http://bob@proxy:3128", .logged = "http://proxy:3128"},
        UserInfoCase{.name = "AnyScheme",
                     .text = "ftp://bob:pw@h socks5h://u:p@h svn+ssh://u:p@h",
                     .logged = "ftp://h socks5h://h svn+ssh://h"},
        UserInfoCase{.name = "QuotedInASentence",
                     .text = "Unsupported proxy scheme for 'ftp://bob:pw@proxy:21', try another",
                     .logged = "Unsupported proxy scheme for 'ftp://proxy:21', try another"},
        UserInfoCase{.name = "InASentenceWithoutQuotes",
                     .text = "Failed to connect to https://bob:pw@proxy port 3128 after 1 ms",
                     .logged = "Failed to connect to https://proxy port 3128 after 1 ms"},
        UserInfoCase{.name = "ABlankInThePassword",
                     .text = "Unsupported proxy syntax in 'http://bob:p w@proxy:3128'",
                     .logged = "Unsupported proxy syntax in 'http://proxy:3128'"},
        UserInfoCase{.name = "ABlankInThePasswordWithoutQuotes",
                     .text = "at http://bob:p w@proxy:3128 now",
                     .logged = "at http://proxy:3128 now"},
        UserInfoCase{.name = "SeparatorsInThePassword",
                     .text = "in 'http://bob:p@s:s/w?#x@proxy:480800'",
                     .logged = "in 'http://proxy:480800'"},
        UserInfoCase{.name = "AQuoteInThePassword",
                     .text = "in 'http://bob:it's@proxy:3128'.",
                     .logged = "in 'http://proxy:3128'."},
        UserInfoCase{.name = "AnotherUrlInThePassword",
                     .text = "in 'http://bob:a://b@proxy'",
                     .logged = "in 'http://proxy'"},
        UserInfoCase{.name = "NonAsciiInThePassword",
                     .text = "in \"http://j\xC3\xB6rg:p\xC3\xA4ss@proxy\"",
                     .logged = "in \"http://proxy\""},
        UserInfoCase{.name = "TwoQuotedUrls",
                     .text = "'http://a:1@one' and 'https://b:2@two'",
                     .logged = "'http://one' and 'https://two'"},
        UserInfoCase{.name = "QuotedWithoutScheme",
                     .text = "Unsupported proxy syntax in 'bob:p w@proxy:480800'",
                     .logged = "Unsupported proxy syntax in 'proxy:480800'"},
        UserInfoCase{.name = "NoUserInfo",
                     .text = "Couldn't connect to server at https://vpn.example:443/myip",
                     .logged = "Couldn't connect to server at https://vpn.example:443/myip"},
        UserInfoCase{.name = "AnAddressOutsideAUrl",
                     .text = "Mail admin@example.org: it's 'down'",
                     .logged = "Mail admin@example.org: it's 'down'"},
        UserInfoCase{.name = "NoScheme", .text = "see ://bob:pw@x", .logged = "see ://bob:pw@x"},
        UserInfoCase{.name = "Empty", .text = "", .logged = ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
