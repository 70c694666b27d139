// What the client's log makes of text that the service or a proxy wrote: header values read as
// UTF-8 where they are UTF-8 and as Latin-1 otherwise, escaped, and never a whole flood.
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/HttpClient.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackProxy.h"
#include "tests/support/ProxyFixture.h"

using zandrel::httpsserver::HttpsServer;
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
    [](const auto& p) { return std::string(p.param.name); });

// --- long texts -------------------------------------------------------------------------------

// What the log shows of an ASCII text longer than the bound.
QString AsciiExcerpt(const QString& whole) {
    return whole.left(2000) + QStringLiteral("\u2026 (%1 more bytes)").arg(whole.size() - 2000);
}

struct LongTextCase {
    const char* name;
    std::string proxyRefusal = {};  // when not empty, a plain proxy refuses the tunnel with it
    std::function<void(HttpsServer&)> script = {};
    // What the log must show, from the service's URL ("https://127.0.0.1:<port>").
    std::function<QString(const QString& url)> logged;
};

class LongText : public ProxyTest, public ::testing::WithParamInterface<LongTextCase> {};

// A header line may be 64 KiB long; what the log shows of it is one line of bounded length.
TEST_P(LongText, OneShortLogLine) {
    const LongTextCase& c = GetParam();
    std::optional<LoopbackProxy> proxy;
    if (!c.proxyRefusal.empty()) {
        proxy.emplace(LoopbackProxy::Refuse{.reply = c.proxyRefusal});
        Set("https_proxy", "http://127.0.0.1:%P", proxy->Port());
    }
    if (c.script) c.script(server);
    LogCapture log;
    try {
        client.Get(server.Url("/myip"));
    } catch (const zandrel::ENetHTTPClientException&) {
        // a row's failure is logged, which is what is looked at
    }
    const QString expected = c.logged(server.Url());
    EXPECT_TRUE(log.text().contains(expected)) << expected.left(300).toStdString() << "\n"
                                               << log.text().left(5000).toStdString();
    for (const QString& line : log.lines())
        EXPECT_LE(line.size(), 2200) << line.left(300).toStdString();
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string k60KiB(60000, 'y');

INSTANTIATE_TEST_SUITE_P(
    Table, LongText,
    ::testing::Values(
        LongTextCase{.name = "ProxyReason",
                     .proxyRefusal = "HTTP/1.1 403 " + k60KiB + "\r\nContent-Length: 0\r\n\r\n",
                     .logged =
                         [](const QString&) {
                             return "refused by the proxy (" +
                                    AsciiExcerpt(QString::fromStdString(k60KiB)) + ")";
                         }},
        LongTextCase{.name = "ProxyReasonInUtf8",
                     .proxyRefusal = "HTTP/1.1 403 " + Repeat("\xC3\xBC", 30000) +
                                     "\r\nContent-Length: 0\r\n\r\n",
                     .logged =
                         [](const QString&) {
                             return "refused by the proxy (" + QString(2000, u'ü') +
                                    u"… (56000 more bytes))"_qs;
                         }},
        LongTextCase{
            .name = "Realm",
            .script =
                [](HttpsServer& server) {
                    server.Script(
                        "GET", "/myip",
                        {{401, "", {{"WWW-Authenticate", "Basic realm=\"" + k60KiB + "\""}}}});
                },
            .logged =
                [](const QString&) {
                    return "realm \"" + AsciiExcerpt(QString::fromStdString(k60KiB)) + "\"";
                }},
        LongTextCase{
            .name = "RedirectLocation",
            .script =
                [](HttpsServer& server) {
                    server.Script("GET", "/myip", {{302, "", {{"Location", "/" + k60KiB}}}});
                },
            .logged =
                [](const QString& url) {
                    return "redirected to " +
                           AsciiExcerpt(url + "/" + QString::fromStdString(k60KiB));
                }},
        LongTextCase{
            .name = "RefusedRedirect",
            .script =
                [](HttpsServer& server) {
                    server.Script("GET", "/myip",
                                  {{302, "", {{"Location", "http://example.invalid/" + k60KiB}}}});
                },
            .logged =
                [](const QString&) {
                    return "failed: " + AsciiExcerpt(
                                            "Redirect to a location that is not HTTPS refused: "
                                            "http://example.invalid/" +
                                            QString::fromStdString(k60KiB));
                }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
