// Redirects: chains of each status up to the limit, what a POST becomes at each hop, a redirect
// without a location, one to plain HTTP, and a challenge after a redirect.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "platform/text/FormEncoding.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/NoReply.h"

using zandrel::ENetHTTPClientException;
using zandrel::httpsserver::AuthScheme;
using zandrel::httpsserver::RecordedRequest;
using zandrel::test::HttpClientTest;
using zandrel::test::kFormType;
using zandrel::test::kUserAgent;

namespace {

struct RedirectCase {
    const char* name;
    const char* method;         // of the request made
    std::vector<int> statuses;  // of the redirects, in order
    bool fails;
    const char* finalMethod;  // at the last hop, when it does not fail
    bool finalHasBody;
};

class RedirectTest : public HttpClientTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(RedirectTest, FollowsTheChain) {
    const RedirectCase& c = GetParam();
    std::string method = c.method;
    for (size_t i = 0; i < c.statuses.size(); ++i) {
        const std::string to = "/hop" + std::to_string(i + 1);
        // Relative and absolute locations both resolve against the current URL.
        const std::string location = i % 2 ? server.Url(to).toStdString() : to;
        server.Script(method, "/hop" + std::to_string(i),
                      {{c.statuses[i], "moved", {{"Location", location}}}});
        if (method == "POST" && c.statuses[i] != 307 && c.statuses[i] != 308) method = "GET";
    }
    server.Script(method, "/hop" + std::to_string(c.statuses.size()), {{200, "arrived"}});

    const QStringList form{QStringLiteral("mollyguard=1"), QStringLiteral("format=json")};
    auto run = [&] {
        return std::string(c.method) == "POST" ? client.Post(server.Url("/hop0"), form)
                                               : client.Get(server.Url("/hop0"));
    };
    if (c.fails) {
        const auto failure = zandrel::test::NoReplyOf(run);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::TooManyRedirects);
        EXPECT_EQ(server.Requests().size(), 6u);  // the sixth redirect is not followed
        return;
    }
    const auto reply = run();
    EXPECT_EQ(reply->StatusCode(), 200);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("arrived"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.statuses.size() + 1);
    const RecordedRequest& last = requests.back();
    EXPECT_EQ(last.method, c.finalMethod);
    EXPECT_EQ(last.body.empty(), !c.finalHasBody);
    if (c.finalHasBody) {
        EXPECT_EQ(last.body, zandrel::EncodeFormLines(form).toStdString());
        EXPECT_EQ(last.Header("Content-Type"), kFormType);
    }
    for (const RecordedRequest& r : requests) EXPECT_EQ(r.Header("User-Agent"), kUserAgent);
}

INSTANTIATE_TEST_SUITE_P(Table, RedirectTest,
                         ::testing::Values(RedirectCase{.name = "GetThroughFive",
                                                        .method = "GET",
                                                        .statuses = {301, 302, 303, 307, 308},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "GetSixFails",
                                                        .method = "GET",
                                                        .statuses = {302, 302, 302, 302, 302, 302},
                                                        .fails = true,
                                                        .finalMethod = "",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough301",
                                                        .method = "POST",
                                                        .statuses = {301},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough302",
                                                        .method = "POST",
                                                        .statuses = {302},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough303",
                                                        .method = "POST",
                                                        .statuses = {303},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false},
                                           RedirectCase{.name = "PostThrough307",
                                                        .method = "POST",
                                                        .statuses = {307},
                                                        .fails = false,
                                                        .finalMethod = "POST",
                                                        .finalHasBody = true},
                                           RedirectCase{.name = "PostThrough308",
                                                        .method = "POST",
                                                        .statuses = {308},
                                                        .fails = false,
                                                        .finalMethod = "POST",
                                                        .finalHasBody = true},
                                           RedirectCase{.name = "PostThrough307Then303",
                                                        .method = "POST",
                                                        .statuses = {307, 303},
                                                        .fails = false,
                                                        .finalMethod = "GET",
                                                        .finalHasBody = false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HttpClientTest, ARedirectWithoutLocationIsTheReply) {
    server.Script("GET", "/myip", {{302, "nowhere to go"}});
    const auto reply = client.Get(server.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 302);
    EXPECT_EQ(reply->ContentAsString(), QStringLiteral("nowhere to go"));
}

TEST_F(HttpClientTest, ARedirectToPlainHttpIsRefused) {
    const std::string target = "http://127.0.0.1:" + std::to_string(server.Port()) + "/myip";
    server.Script("GET", "/start", {{302, "", {{"Location", target}}}});
    const auto failure = zandrel::test::NoReplyOf([&] { client.Get(server.Url("/start")); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cause(), ENetHTTPClientException::Cause::NotHttps);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, AChallengeAfterARedirectToTheSameOriginIsAnswered) {
    server.Script("GET", "/start", {{302, "", {{"Location", "/myip"}}}});
    server.RequireAuth("/myip", AuthScheme::Basic, "Zandrel VPN", "jdoe", "secret");
    server.Script("GET", "/myip", {{200, "10.0.0.7"}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/start"))->ContentAsString(), QStringLiteral("10.0.0.7"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, server.Url("/myip"));
}

}  // namespace
