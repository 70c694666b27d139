// The reader of a proxy's reply to CONNECT, fed as a proxy might send it: all at once, or a
// byte at a time. Whatever the proxy sends, the reader ends in a bounded number of bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/http/ConnectReplyReader.h"

namespace {

using zandrel::http::ConnectReplyReader;
using State = ConnectReplyReader::State;

struct Case {
    const char* name;
    std::string sent;
    bool closes = false;  // the proxy closes the connection after sending
    State state;
    int status = 0;
    std::string body = {};
    const char* problem = "";  // a part of the reason it is malformed
    // Where a byte at a time ends elsewhere: data after the tunnel's opening that arrives in a
    // later read is not the reader's to see (the TLS handshake then fails on it).
    std::optional<State> byteByByte = std::nullopt;
};

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string k407 = "HTTP/1.1 407 Proxy Authentication Required\r\n";

std::vector<Case> Cases() {
    return {
        {.name = "Open",
         .sent = "HTTP/1.1 200 Connection established\r\n\r\n",
         .state = State::Open},
        {.name = "OpenHttp10WithHeaders",
         .sent = "HTTP/1.0 200 OK\r\nProxy-Agent: x\r\n\r\n",
         .state = State::Open},
        {.name = "OpenAfterInterimReplies",
         .sent = Repeat("HTTP/1.1 100 Continue\r\n\r\n", 8) + "HTTP/1.1 200 OK\r\n\r\n",
         .state = State::Open},
        {.name = "DataBeforeTheHandshake",
         .sent = "HTTP/1.1 200 OK\r\n\r\nextra",
         .state = State::Malformed,
         .problem = "before the TLS handshake",
         .byteByByte = State::Open},
        {.name = "RefusalWithLength",
         .sent = k407 + "Content-Length: 5\r\n\r\nlogin",
         .state = State::Refused,
         .status = 407,
         .body = "login"},
        {.name = "RefusalChunkedWithTrailers",
         .sent = "HTTP/1.1 502 Bad Gateway\r\nTransfer-Encoding: chunked\r\n\r\n"
                 "3;x=1\r\nno \r\n5\r\nroute\r\n0\r\nX-Trailer: 1\r\n\r\n",
         .state = State::Refused,
         .status = 502,
         .body = "no route"},
        {.name = "RefusalUntilClose",
         .sent = "HTTP/1.1 403 Forbidden\r\n\r\nnot you",
         .closes = true,
         .state = State::Refused,
         .status = 403,
         .body = "not you"},
        {.name = "RedirectIsARefusalLikeAnyOther",
         .sent = "HTTP/1.1 302 Found\r\nLocation: https://elsewhere.example/\r\n"
                 "Content-Length: 0\r\n\r\n",
         .state = State::Refused,
         .status = 302},
        {.name = "TooManyInterimReplies",
         .sent = Repeat("HTTP/1.1 100 Continue\r\n\r\n", 9),
         .state = State::Malformed,
         .problem = "interim"},
        {.name = "TooManyHeaderLines",
         .sent = k407 + Repeat("X-A: 1\r\n", 201),
         .state = State::Malformed,
         .problem = "200 header lines"},
        {.name = "EndlessTrailers",
         .sent = k407 + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + Repeat("X-T: 1\r\n", 201),
         .state = State::Malformed,
         .problem = "200 header lines"},
        {.name = "HeaderAndInterimLinesCountTogether",
         .sent = Repeat("HTTP/1.1 100 Continue\r\n" + Repeat("X-A: 1\r\n", 30) + "\r\n", 7),
         .state = State::Malformed,
         .problem = "200 header lines"},
        {.name = "LineOverTheLimit",
         .sent = k407 + "X-A: " + std::string(64 * 1024, 'a'),
         .state = State::Malformed,
         .problem = "64 KiB"},
        // A byte at a time, its CR comes without its LF first: the line is still within.
        {.name = "LineAtTheLimit",
         .sent = k407 + "X-A: " + std::string(64 * 1024 - 5, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         .state = State::Refused,
         .status = 407},
        {.name = "LineOverTheLimitWithItsEnd",
         .sent = k407 + "X-A: " + std::string(64 * 1024 - 4, 'a') + "\r\nContent-Length: 0\r\n\r\n",
         .state = State::Malformed,
         .problem = "64 KiB"},
        // The head as a whole, its status, header and trailer lines and interim replies with
        // their line ends, is bounded as the service's is.
        {.name = "HeadUpToTheTotal",
         .sent = k407 + Repeat("X-A: " + std::string(60 * 1024, 'a') + "\r\n", 4) +
                 "Content-Length: 0\r\n\r\n",
         .state = State::Refused,
         .status = 407},
        {.name = "HeadOverTheTotal",
         .sent = k407 + Repeat("X-A: " + std::string(60 * 1024, 'a') + "\r\n", 5),
         .state = State::Malformed,
         .problem = "256 KiB"},
        {.name = "InterimRepliesCountTowardsTheTotal",
         .sent =
             Repeat("HTTP/1.1 100 Continue\r\nX-A: " + std::string(60 * 1024, 'a') + "\r\n\r\n", 5),
         .state = State::Malformed,
         .problem = "256 KiB"},
        {.name = "TrailersCountTowardsTheTotal",
         .sent = k407 + "Transfer-Encoding: chunked\r\n\r\n0\r\n" +
                 Repeat("X-T: " + std::string(60 * 1024, 't') + "\r\n", 5),
         .state = State::Malformed,
         .problem = "256 KiB"},
        {.name = "BodyAnnouncedOverTheLimit",
         .sent = k407 + "Content-Length: 1048577\r\n\r\n",
         .state = State::Malformed,
         .problem = "limit"},
        {.name = "ChunksOverTheLimit",
         .sent = k407 + "Transfer-Encoding: chunked\r\n\r\n80000\r\n" + std::string(0x80000, 'x') +
                 "\r\n80001\r\n",
         .state = State::Malformed,
         .problem = "limit"},
        {.name = "BodyToCloseOverTheLimit",
         .sent = k407 + "\r\n" + std::string(1024 * 1024 + 1, 'x'),
         .state = State::Malformed,
         .problem = "limit"},
        {.name = "BodyUpToTheLimit",
         .sent = k407 + "\r\n" + std::string(1024 * 1024, 'x'),
         .closes = true,
         .state = State::Refused,
         .status = 407,
         .body = std::string(1024 * 1024, 'x')},
        {.name = "NotHttp",
         .sent = "SSH-2.0-OpenSSH_9.2\r\n",
         .state = State::Malformed,
         .problem = "not HTTP"},
        {.name = "StatusWithoutThreeDigits",
         .sent = "HTTP/1.1 40 Bad\r\n\r\n",
         .state = State::Malformed,
         .problem = "not HTTP"},
        {.name = "InvalidLength",
         .sent = k407 + "Content-Length: -1\r\n\r\n",
         .state = State::Malformed,
         .problem = "Content-Length"},
        {.name = "ChunkLongerThanAnnounced",
         .sent = k407 + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n",
         .state = State::Malformed,
         .problem = "chunk"},
        {.name = "ClosedInTheHead",
         .sent = k407 + "Content-Le",
         .closes = true,
         .state = State::Malformed,
         .problem = "closed"},
        {.name = "ClosedInALengthBody",
         .sent = k407 + "Content-Length: 9\r\n\r\nshort",
         .closes = true,
         .state = State::Malformed,
         .problem = "closed"},
        {.name = "StillReading",
         .sent = k407 + "Content-Length: 9\r\n\r\nshort",
         .state = State::Reading},
    };
}

class ConnectReplyReaderTest : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(ConnectReplyReaderTest, ReadsTheReplyHoweverItArrives) {
    const auto& [c, byteByByte] = GetParam();
    ConnectReplyReader reader;
    State state = State::Reading;
    if (byteByByte) {
        for (size_t i = 0; i < c.sent.size() && state == State::Reading; ++i) {
            state = reader.Feed(QByteArrayView(c.sent.data() + i, 1));
        }
    } else {
        state = reader.Feed(QByteArrayView(c.sent.data(), qsizetype(c.sent.size())));
    }
    if (c.closes) state = reader.End();
    const State expected = byteByByte && c.byteByByte ? *c.byteByByte : c.state;
    ASSERT_EQ(state, expected) << reader.Problem().toStdString();
    if (expected != c.state) return;
    if (c.state == State::Refused) {
        EXPECT_EQ(reader.Refusal().status, c.status);
        EXPECT_EQ(reader.Refusal().body.toStdString(), c.body);
    }
    EXPECT_TRUE(reader.Problem().contains(QString::fromUtf8(c.problem)))
        << reader.Problem().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectReplyReaderTest,
                         ::testing::Combine(::testing::ValuesIn(Cases()), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_ByteByByte" : "_AtOnce");
                         });

// A line of exactly 64 KiB is within the bound however it arrives: with its CR and LF in one
// piece, or its CR ending one piece and its LF starting the next; a byte more is beyond it
// either way.
TEST(ConnectReplyReader, ALinesBoundDoesNotDependOnWhereItsEndArrives) {
    for (const qsizetype over : {0, 1}) {
        const std::string line = "X-A: " + std::string(64 * 1024 - 5 + over, 'a');
        const std::string sent = k407 + line + "\r\nContent-Length: 0\r\n\r\n";
        const size_t split = k407.size() + line.size() + 1;  // just after the CR
        const State expected = over ? State::Malformed : State::Refused;

        ConnectReplyReader together;
        EXPECT_EQ(together.Feed(QByteArrayView(sent.data(), qsizetype(sent.size()))), expected)
            << "over " << over;

        ConnectReplyReader apart;
        State state = apart.Feed(QByteArrayView(sent.data(), qsizetype(split)));
        if (state == State::Reading) {
            state = apart.Feed(QByteArrayView(sent.data() + split, qsizetype(sent.size() - split)));
        }
        EXPECT_EQ(state, expected) << "over " << over << ": " << apart.Problem().toStdString();
    }
}

TEST(ConnectReplyReader, KeepsTheRefusalsHeadersAndReason) {
    ConnectReplyReader reader;
    const QByteArray sent =
        "HTTP/1.1 407 Proxy Authentication Required\r\n"
        "Proxy-Authenticate: Basic realm=\"Gateway\"\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(reader.Feed(sent), State::Refused);
    EXPECT_EQ(reader.Refusal().reason, "Proxy Authentication Required");
    EXPECT_TRUE(reader.Refusal().fromProxy);
    ASSERT_EQ(reader.Refusal().headers.size(), 2);
    EXPECT_EQ(reader.Refusal().headers[0].second, "Basic realm=\"Gateway\"");
}

}  // namespace
