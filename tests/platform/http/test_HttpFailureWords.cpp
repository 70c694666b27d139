// The words a failure comes to in the log, as the README's table quotes them to administrators,
// and the cause each stands for. The bounds' numbers in them come from HttpWire.h.
#include <gtest/gtest.h>

#include <QString>
#include <ostream>
#include <string>

#include "platform/http/HttpFailure.h"

namespace {

using zandrel::http::ExchangeTimedOut;
using zandrel::http::Failure;
using zandrel::http::FailureOf;
using zandrel::http::Fault;
using zandrel::http::Phase;
using zandrel::http::TimedOut;
using zandrel::http::TransferFailed;
using Cause = zandrel::ENetHTTPClientException::Cause;

struct WordsCase {
    const char* name;
    Failure failure;
    Cause cause;
    const char* words;
};

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

class FailureWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(FailureWordsTest, AreTheLogsWordsForItsCause) {
    const WordsCase& c = GetParam();
    EXPECT_EQ(c.failure.cause, c.cause);
    EXPECT_EQ(c.failure.words.toStdString(), c.words);
    const auto exception = c.failure.Exception();
    EXPECT_EQ(exception.cause(), c.cause);
    EXPECT_STREQ(exception.what(), c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureWordsTest,
    ::testing::Values(
        WordsCase{.name = "TimedOutConnecting",
                  .failure = TimedOut(Phase::Connecting),
                  .cause = Cause::TimedOut,
                  .words = "The request timed out while connecting"},
        WordsCase{.name = "TimedOutSending",
                  .failure = TimedOut(Phase::Sending),
                  .cause = Cause::TimedOut,
                  .words = "The request timed out while sending the request"},
        WordsCase{.name = "TimedOutAwaiting",
                  .failure = TimedOut(Phase::Awaiting),
                  .cause = Cause::TimedOut,
                  .words = "The request timed out while awaiting the reply"},
        WordsCase{.name = "ExchangeTimedOut",
                  .failure = ExchangeTimedOut(120000),
                  .cause = Cause::ExchangeTimedOut,
                  .words = "The exchange timed out: its attempts, challenges and redirects "
                           "together reached the limit of 120 s"},
        WordsCase{.name = "ExchangeTimedOutInPartsOfASecond",
                  .failure = ExchangeTimedOut(2500),
                  .cause = Cause::ExchangeTimedOut,
                  .words = "The exchange timed out: its attempts, challenges and redirects "
                           "together reached the limit of 2.5 s"},
        WordsCase{.name = "TooManyHeadLines",
                  .failure = FailureOf(Fault::TooManyHeadLines),
                  .cause = Cause::ReplyHeadTooLarge,
                  .words = "The reply has more than 200 header lines (interim replies and "
                           "trailers included)"},
        WordsCase{.name = "HeadTooLarge",
                  .failure = FailureOf(Fault::HeadTooLarge),
                  .cause = Cause::ReplyHeadTooLarge,
                  .words = "The reply has header lines over 256 KiB in all (interim replies and "
                           "trailers included)"},
        WordsCase{.name = "HeadLineTooLong",
                  .failure = FailureOf(Fault::HeadLineTooLong),
                  .cause = Cause::ReplyHeadTooLarge,
                  .words = "A header line of the reply is longer than 64 KiB"},
        WordsCase{.name = "TrailerLineTooLong",
                  .failure = FailureOf(Fault::TrailerLineTooLong),
                  .cause = Cause::ReplyHeadTooLarge,
                  .words = "A trailer line of the reply is longer than 4 KiB"},
        WordsCase{.name = "BodyTooLarge",
                  .failure = FailureOf(Fault::BodyTooLarge),
                  .cause = Cause::ReplyTooLarge,
                  .words = "The reply's body is longer than 1 MiB"},
        WordsCase{.name = "ProxyNotConnected",
                  .failure = FailureOf(Fault::ProxyNotConnected,
                                       QStringLiteral("Failed to connect to proxy.example port "
                                                      "3128: Connection refused")),
                  .cause = Cause::ProxyUnreachable,
                  .words = "Could not connect to the proxy: Failed to connect to proxy.example "
                           "port 3128: Connection refused"},
        WordsCase{.name = "ProxyReplyTooManyInterim",
                  .failure = FailureOf(Fault::ProxyReplyTooManyInterim),
                  .cause = Cause::ProxyMalformed,
                  .words = "The proxy gave no acceptable answer to the tunnel request: its reply "
                           "has more than 8 interim replies"},
        WordsCase{.name = "ProxyReplyLineTooLong",
                  .failure = FailureOf(Fault::ProxyReplyLineTooLong),
                  .cause = Cause::ProxyMalformed,
                  .words = "The proxy gave no acceptable answer to the tunnel request: a line of "
                           "its reply is longer than 64 KiB"},
        WordsCase{.name = "RedirectNotHttps",
                  .failure = FailureOf(Fault::RedirectNotHttps,
                                       QStringLiteral("http://jdoe:secret@service.example/next")),
                  .cause = Cause::NotHttps,
                  .words = "Redirect to a location that is not HTTPS refused: "
                           "http://service.example/next"},
        WordsCase{.name = "TooManyRedirects",
                  .failure = FailureOf(Fault::TooManyRedirects),
                  .cause = Cause::TooManyRedirects,
                  .words = "Too many redirects (more than 5)"},
        WordsCase{
            .name = "LibcurlsWordsWithoutUserInfo",
            .failure = TransferFailed(Cause::ProxyUnreachable,
                                      QStringLiteral("Could not resolve proxy: "
                                                     "http://jdoe:secret@proxy.invalid:3128")),
            .cause = Cause::ProxyUnreachable,
            .words = "The request failed: Could not resolve proxy: http://proxy.invalid:3128"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
