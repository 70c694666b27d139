// The HTTPS client and the application around it: while a request runs, timers go on firing,
// a second request is refused as the caller's mistake, not the network's, and the caller's hook
// is held for the whole exchange.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/LogCapture.h"

using zandrel::EHTTPClientBusy;
using zandrel::ENetHTTPClientException;
using zandrel::TNetHTTPClient;
using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::test::HttpClientTest;

namespace {

// --- the GUI while a request runs ------------------------------------------------------------

// What the caller's hook holds for an exchange: counts how often it was taken and whether it
// is held now (read by the server's threads too).
struct ExchangeWatch {
    std::function<std::shared_ptr<void>()> Hook() {
        return [this] {
            ++taken;
            held = true;
            struct Release {
                explicit Release(std::atomic<bool>& h) : held(h) {}
                std::atomic<bool>& held;
                ~Release() { held = false; }
            };
            return std::shared_ptr<void>(std::make_shared<Release>(held));
        };
    }
    int taken = 0;
    std::atomic<bool> held{false};
};

TEST_F(HttpClientTest, TimersFireDuringARequestWhileASecondOneIsRefused) {
    server.Script("GET", "/myip", {{200, "10.0.0.7", {}, 600}});
    ExchangeWatch watch;
    client.OnExchange = watch.Hook();

    bool timerRan = false;
    bool heldDuringTimer = false;
    bool secondRequestRefused = false;
    zandrel::test::LogCapture log;
    QTimer::singleShot(100, [&] {
        timerRan = true;
        heldDuringTimer = watch.held;
        try {
            client.Get(server.Url("/myip"));
        } catch (const EHTTPClientBusy&) {
            secondRequestRefused = true;
        }
    });
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));

    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(heldDuringTimer);
    EXPECT_TRUE(secondRequestRefused);
    // The caller's mistake is not the network's: no request is logged as failed.
    EXPECT_FALSE(log.text().contains(QStringLiteral("failed"))) << log.text().toStdString();
    EXPECT_EQ(server.Requests().size(), 1u);
    // The refused request took no hook of its own; the exchange's own was released at its end.
    EXPECT_EQ(watch.taken, 1);
    EXPECT_FALSE(watch.held);

    // Once the request is over, the next one runs.
    EXPECT_EQ(client.Get(server.Url("/myip"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(watch.taken, 2);
}

// The hook is taken once per Get or Post, before its first attempt, and held until after its
// last: every request the server sees, redirects and challenges included, arrives while it is
// held, and it is released however the exchange ends.
struct HookCase {
    const char* name;
    std::function<void(HttpsServer&)> script;
    const char* method;
    const char* path;
    size_t requests;  // as the server sees them
    bool replied;     // false: the call throws
};

class ExchangeHookTest : public ::testing::TestWithParam<HookCase> {};

TEST_P(ExchangeHookTest, HeldFromBeforeTheFirstAttemptToAfterTheLast) {
    const HookCase& c = GetParam();
    ExchangeWatch watch;
    std::atomic<int> requestsWhileHeld{0};
    std::atomic<int> requestsWhileFree{0};
    HttpsServer service(HttpsServer::Options{
        .observer = [&](const RecordedRequest&, const zandrel::httpsserver::RequestContext&, int) {
            ++(watch.held ? requestsWhileHeld : requestsWhileFree);
        }});
    c.script(service);
    TNetHTTPClient client;  // closes its connections before the server stops
    client.SetCaFile(service.CaFile());
    client.SetAuthOrigin(service.Url());
    client.OnAuthEvent = zandrel::ServerCredentialsHandler([] {
        return zandrel::ServerCredentials{QStringLiteral("jdoe"), QStringLiteral("secret")};
    });
    client.OnExchange = watch.Hook();

    bool replied = false;
    try {
        replied = std::string(c.method) == "GET"
                      ? client.Get(service.Url(c.path)) != nullptr
                      : client.Post(service.Url(c.path), {QStringLiteral("a=1")}) != nullptr;
    } catch (const ENetHTTPClientException&) {
    }

    EXPECT_EQ(replied, c.replied);
    EXPECT_EQ(service.Requests().size(), c.requests);
    EXPECT_EQ(requestsWhileHeld, static_cast<int>(c.requests));
    EXPECT_EQ(requestsWhileFree, 0);
    EXPECT_EQ(watch.taken, 1);
    EXPECT_FALSE(watch.held);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExchangeHookTest,
    ::testing::Values(
        HookCase{.name = "OneRequest",
                 .script =
                     [](HttpsServer& s) {
                         s.Script("GET", "/myip", {{200, "10.0.0.7"}});
                     },
                 .method = "GET",
                 .path = "/myip",
                 .requests = 1,
                 .replied = true},
        HookCase{.name = "RedirectThenChallenge",
                 .script =
                     [](HttpsServer& s) {
                         s.Script("POST", "/start", {{307, "", {{"Location", "/vpn-sessions"}}}});
                         s.RequireAuth("/vpn-sessions", AuthScheme::Basic, "VPN", "jdoe", "secret");
                         s.Script("POST", "/vpn-sessions", {{200, ""}});
                     },
                 .method = "POST",
                 .path = "/start",
                 .requests = 3,
                 .replied = true},
        HookCase{
            .name = "RedirectToPlainHttpThrows",
            .script =
                [](HttpsServer& s) {
                    s.Script("GET", "/start", {{302, "", {{"Location", "http://127.0.0.1:1/"}}}});
                },
            .method = "GET",
            .path = "/start",
            .requests = 1,
            .replied = false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
