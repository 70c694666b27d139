// The one lookup of a reply's header fields, as the client, the reply and the CONNECT reader use
// it: by name without regard to case, in the order received, the first where one field decides
// and all of them as one list where HTTP reads them so.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <ostream>
#include <string>
#include <vector>

#include "platform/http/HeaderList.h"

namespace {

using zandrel::http::HeaderList;

struct LookupCase {
    const char* name;
    std::vector<const char*> lines;  // as received, each with its CRLF
    const char* field;               // looked up
    QList<QByteArray> values;
    QByteArray joined;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class HeaderLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HeaderLookupTest, FindsTheFieldsOfThatName) {
    const LookupCase& c = GetParam();
    HeaderList headers;
    for (const char* line : c.lines) headers.AppendLine(line);
    EXPECT_EQ(headers.Values(c.field), c.values);
    EXPECT_EQ(headers.First(c.field), c.values.isEmpty() ? QByteArray() : c.values.first());
    EXPECT_EQ(headers.Joined(c.field), c.joined);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLookupTest,
    ::testing::Values(LookupCase{.name = "OneField",
                                 .lines = {"Location: https://service.example/next\r\n"},
                                 .field = "Location",
                                 .values = {"https://service.example/next"},
                                 .joined = "https://service.example/next"},
                      LookupCase{.name = "AnyCase",
                                 .lines = {"content-TYPE: text/plain; charset=utf-8\r\n"},
                                 .field = "Content-Type",
                                 .values = {"text/plain; charset=utf-8"},
                                 .joined = "text/plain; charset=utf-8"},
                      LookupCase{.name = "SeveralFieldsInTheirOrder",
                                 .lines = {"WWW-Authenticate: NTLM\r\n", "X-Other: 1\r\n",
                                           "www-authenticate: Basic realm=\"Zandrel VPN\"\r\n"},
                                 .field = "WWW-Authenticate",
                                 .values = {"NTLM", "Basic realm=\"Zandrel VPN\""},
                                 .joined = "NTLM, Basic realm=\"Zandrel VPN\""},
                      LookupCase{.name = "NoneOfThatName",
                                 .lines = {"Location-Hint: /a\r\n", "X-Location: /b\r\n"},
                                 .field = "Location",
                                 .values = {},
                                 .joined = ""},
                      LookupCase{.name = "AnEmptyValueIsAValue",
                                 .lines = {"Location:\r\n", "Location: /b\r\n"},
                                 .field = "Location",
                                 .values = {"", "/b"},
                                 .joined = ", /b"},
                      LookupCase{.name = "LinesWithoutANameAreNone",
                                 .lines = {"HTTP/1.1 200 OK\r\n", ": no name\r\n", "\r\n",
                                           "Via: proxy\r\n"},
                                 .field = "Via",
                                 .values = {"proxy"},
                                 .joined = "proxy"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HeaderList, KeepsTheFieldsAsReceived) {
    HeaderList headers;
    headers.AppendLine("Proxy-Authenticate:  Basic realm=\"Gateway\" \r\n");
    headers.AppendLine("no colon here\r\n");
    ASSERT_EQ(headers.size(), 1);
    EXPECT_EQ(headers[0].first, "Proxy-Authenticate");
    EXPECT_EQ(headers[0].second, "Basic realm=\"Gateway\"");
    EXPECT_EQ(headers, (HeaderList{{"Proxy-Authenticate", "Basic realm=\"Gateway\""}}));
    headers.clear();
    EXPECT_TRUE(headers.isEmpty());
}

}  // namespace
