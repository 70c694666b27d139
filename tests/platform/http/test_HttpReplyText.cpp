// A reply's body as text: the charset its Content-Type names, UTF-8 when it names none, and a
// failure for a charset that cannot be converted.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"

namespace {

struct DecodeCase {
    const char* name;
    const char* contentType;  // nullptr: no header
    QByteArray body;
    std::optional<QString> text;  // nullopt: the charset cannot be converted
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ContentAsString) {
    const DecodeCase& c = GetParam();
    zandrel::http::HeaderList headers;
    if (c.contentType) headers = {{QByteArray("content-type"), QByteArray(c.contentType)}};
    const zandrel::http::HttpResponse reply(200, headers, c.body);
    if (c.text) {
        EXPECT_EQ(reply.ContentAsString(), *c.text);
    } else {
        EXPECT_THROW(reply.ContentAsString(), zandrel::EEncodingException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(DecodeCase{.name = "NoHeaderIsUtf8",
                                 .contentType = nullptr,
                                 .body = "h\xC3\xA9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "NoCharsetIsUtf8",
                                 .contentType = "text/plain",
                                 .body = "h\xC3\xA9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "Latin1",
                                 .contentType = "text/plain; charset=ISO-8859-1",
                                 .body = "h\xE9llo",
                                 .text = QStringLiteral("héllo")},
                      DecodeCase{.name = "QuotedTrimmedAnyCase",
                                 .contentType = "text/plain;  CharSet = \"iso-8859-1\" ",
                                 .body = "\xE9",
                                 .text = QStringLiteral("é")},
                      DecodeCase{.name = "Windows1252",
                                 .contentType = "text/html; charset=windows-1252",
                                 .body = "\x80",
                                 .text = QStringLiteral("€")},
                      DecodeCase{.name = "Utf16",
                                 .contentType = "text/plain; charset=UTF-16LE",
                                 .body = QByteArray("a\0b\0", 4),
                                 .text = QStringLiteral("ab")},
                      DecodeCase{.name = "EmptyCharsetIsUtf8",
                                 .contentType = "text/plain; charset=\"\"",
                                 .body = "ok",
                                 .text = QStringLiteral("ok")},
                      DecodeCase{.name = "Utf8Named",
                                 .contentType = "application/json; charset=UTF-8",
                                 .body = "h\xC3\xA9llo \xF0\x9F\x98\x80",
                                 .text = QStringLiteral("h\u00E9llo \U0001F600")},
                      DecodeCase{.name = "InvalidUtf8Replaced",
                                 .contentType = "text/plain; charset=utf-8",
                                 .body = "a\xFF"
                                         "b",
                                 .text = QStringLiteral("a\uFFFDb")},
                      DecodeCase{.name = "TruncatedUtf8Replaced",
                                 .contentType = "text/plain; charset=utf-8",
                                 .body = "a\xC3",
                                 .text = QStringLiteral("a\uFFFD")},
                      DecodeCase{.name = "AddressWithLineBreak",
                                 .contentType = "text/plain",
                                 .body = "10.0.0.7\n",
                                 .text = QStringLiteral("10.0.0.7\n")},
                      DecodeCase{.name = "EmptyBody",
                                 .contentType = "text/plain; charset=iso-8859-1",
                                 .body = "",
                                 .text = QStringLiteral("")},
                      DecodeCase{.name = "UnknownCharset",
                                 .contentType = "text/plain; charset=x-zandrel-unknown",
                                 .body = "x",
                                 .text = std::nullopt},
                      DecodeCase{.name = "IconvSuffixIsNoCharset",
                                 .contentType = "text/plain; charset=latin1//IGNORE",
                                 .body = "x",
                                 .text = std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
