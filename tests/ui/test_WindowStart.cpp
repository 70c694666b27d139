// The global `Main` names the window from before its creation handler runs (which already
// reaches out to the service) until the window is gone.
#include <gtest/gtest.h>

#include <atomic>

#include "httpsserver/HttpsServer.h"
#include "ui/fMain.h"

namespace {

using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::RequestContext;
using zandrel::httpsserver::ScriptedReply;

TEST(WindowStart, MainNamesTheWindowWhileItsCreationHandlerRuns) {
    // The start-up lookup runs inside the creation handler; the server looks at `Main` then.
    // The window's thread waits for the reply meanwhile, so the value read is the one it set.
    std::atomic<TMain*> seen{nullptr};
    std::atomic<bool> asked{false};
    HttpsServer::Options options;
    options.handler = [&](const RecordedRequest&,
                          const RequestContext&) -> std::optional<ScriptedReply> {
        seen = Main;
        asked = true;
        return ScriptedReply(200, "10.20.0.7");
    };
    HttpsServer server(options);
    {
        TMain window(MainWindowOptions{server.Url(), server.CaFile(), 20000});
        ASSERT_TRUE(asked.load());
        EXPECT_EQ(seen.load(), &window);
        EXPECT_EQ(window.eExt->text(), QStringLiteral("10.20.0.7"));
        EXPECT_EQ(Main, &window);
    }
    EXPECT_EQ(Main, nullptr);
}

}  // namespace
