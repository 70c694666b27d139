// What the client's log makes of text that the service or a proxy wrote: header values read as
// UTF-8 where they are UTF-8 and as Latin-1 otherwise, escaped, and never a whole flood.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "platform/http/HttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProxyFixture.h"

using zandrel::test::LogCapture;
using zandrel::test::LoopbackProxy;
using zandrel::test::ProxyTest;

namespace {

// --- a proxy's reason phrase ------------------------------------------------------------------

struct ReasonCase {
    const char* name;
    std::string reason;  // as the proxy writes it on its status line
    QString logged;      // what the log shows of it
};

class ProxyReason : public ProxyTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ProxyReason, ReadsAsTheProxyWroteIt) {
    const ReasonCase& c = GetParam();
    LoopbackProxy proxy(LoopbackProxy::Refuse{.reply = "HTTP/1.1 403 " + c.reason +
                                                       "\r\nContent-Length: 0\r\n\r\n"});
    Set("https_proxy", "http://127.0.0.1:%P", proxy.Port());
    LogCapture log;
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 403);
    const QString expected = QStringLiteral("refused by the proxy (") + c.logged + u')';
    EXPECT_TRUE(log.text().contains(expected)) << expected.toStdString() << "\n"
                                               << log.text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyReason,
    ::testing::Values(ReasonCase{.name = "Ascii", .reason = "Forbidden", .logged = u"Forbidden"_qs},
                      ReasonCase{.name = "Utf8",
                                 .reason = "Zugang f\xC3\xBCr G\xC3\xA4ste gesperrt",
                                 .logged = u"Zugang für Gäste gesperrt"_qs},
                      ReasonCase{.name = "Latin1",
                                 .reason = "Zugang f\xFCr G\xE4ste gesperrt",
                                 .logged = u"Zugang für Gäste gesperrt"_qs},
                      ReasonCase{.name = "Utf8Override",
                                 .reason = "Denied \xE2\x80\xAEgnp.exe",
                                 .logged = u"Denied \\u202egnp.exe"_qs},
                      ReasonCase{.name = "Latin1Control",
                                 .reason = "Denied \x85\xFC",
                                 .logged = u"Denied \\x85ü"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
