// Which challenge is answered and how: the realm and scheme read from a challenge header, a
// scheme we cannot answer, Digest with its own parameters and bytes beyond ASCII, and NTLM's
// handshake against a service that challenges every request.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpChallenge.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"
#include "tests/support/ChallengeProbe.h"
#include "tests/support/HttpClientFixture.h"
#include "tests/support/NtlmSpeaker.h"

using zandrel::TNetHTTPClient;
using zandrel::httpsserver::HttpsServer;
using zandrel::httpsserver::RecordedRequest;
using zandrel::httpsserver::ScriptedReply;
using zandrel::test::HttpClientTest;
using zandrel::test::NtlmSpeaker;

namespace {

TEST_F(HttpClientTest, AChallengeInAnUnknownSchemeIsNotAnswered) {
    server.Script("GET", "/myip", {{401, "no", {{"WWW-Authenticate", "Bearer realm=\"api\""}}}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

struct RealmCase {
    const char* header;
    const char* realm;
    std::optional<zandrel::http::AuthScheme> scheme;
};

class ChallengeHeaderTest : public ::testing::TestWithParam<RealmCase> {};

TEST_P(ChallengeHeaderTest, RealmAndScheme) {
    const RealmCase& c = GetParam();
    EXPECT_EQ(zandrel::test::RealmOf(QString::fromUtf8(c.header)), QString::fromUtf8(c.realm))
        << c.header;
    EXPECT_EQ(zandrel::test::SchemeOf(QString::fromUtf8(c.header)), c.scheme) << c.header;
}

namespace http = zandrel::http;
INSTANTIATE_TEST_SUITE_P(
    Table, ChallengeHeaderTest,
    ::testing::Values(
        RealmCase{.header = "Basic realm=\"Zandrel VPN\"",
                  .realm = "Zandrel VPN",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "basic REALM=\"x\"", .realm = "x", .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Digest nonce=\"n\", Realm=\"d\", qop=\"auth\"",
                  .realm = "d",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Basic realm=plain, charset=\"UTF-8\"",
                  .realm = "plain",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "NTLM", .realm = "", .scheme = http::AuthScheme::Ntlm},
        // The realm is that of the challenge answered; NTLM names none.
        RealmCase{
            .header = "Basic realm=\"a\", NTLM", .realm = "", .scheme = http::AuthScheme::Ntlm},
        RealmCase{.header = "Bearer realm=\"Basic\"", .realm = "Basic", .scheme = std::nullopt},
        RealmCase{.header = "", .realm = "", .scheme = std::nullopt},
        // Several challenges: the strongest we can answer, with its own parameters.
        RealmCase{.header = "Digest realm=\"new\", nonce=\"1\", algorithm=SHA-512-256, "
                            "Digest realm=\"old\", nonce=\"2\", algorithm=MD5",
                  .realm = "old",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Digest realm=\"md5\", nonce=\"1\", Digest realm=\"sha\", nonce=\"2\", "
                            "algorithm=SHA-256",
                  .realm = "sha",
                  .scheme = http::AuthScheme::Digest},
        RealmCase{
            .header = "Basic realm=\"basic\", Digest realm=\"digest\", nonce=\"n\", qop=\"auth\"",
            .realm = "digest",
            .scheme = http::AuthScheme::Digest},
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth,auth-int\"",
                  .realm = "d",
                  .scheme = http::AuthScheme::Digest},
        // Only auth-int offered: the old form without qop would not be accepted.
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth-int\"",
                  .realm = "d",
                  .scheme = std::nullopt},
        RealmCase{.header = "Digest realm=\"d\", nonce=\"n\", qop=\"auth-int\", Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Digest realm=\"no nonce\", Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Negotiate YIIG==, Basic realm=\"b\"",
                  .realm = "b",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{
            .header = "NTLM TlRMTVNTUAACAAAA==", .realm = "", .scheme = http::AuthScheme::Ntlm},
        // Quotes and backslashes escaped inside a quoted realm are kept.
        RealmCase{.header = R"(Basic realm="say \"hi\" \\o/")",
                  .realm = R"(say "hi" \o/)",
                  .scheme = http::AuthScheme::Basic},
        RealmCase{.header = "Basic realm=\"a, b\", charset=\"UTF-8\"",
                  .realm = "a, b",
                  .scheme = http::AuthScheme::Basic}));

// The raw bytes of parameter `name` in an Authorization header, quotes removed (the values
// read with it hold no escaped quote).
std::string AuthParam(const std::string& header, const std::string& name) {
    const std::string key = " " + name + "=";
    size_t at = header.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    if (header[at] == '"') return header.substr(at + 1, header.find('"', at + 1) - at - 1);
    return header.substr(at, header.find(',', at) - at);
}

QByteArray Md5(const QByteArray& text) {
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

TEST_F(HttpClientTest, OfSeveralChallengesTheAnswerableOneIsAnsweredWithItsOwnParameters) {
    // Two header lines; the first offers an algorithm we cannot do, the second is plain MD5
    // with a realm holding an escaped quote. Nothing of the first may leak into the answer.
    HttpsServer service(HttpsServer::Options{
        .handler = [](const RecordedRequest& r,
                      const zandrel::httpsserver::RequestContext&) -> std::optional<ScriptedReply> {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                return ScriptedReply(
                    401, "who?",
                    {{"WWW-Authenticate", R"(Digest realm="strong", nonce="n512", opaque="o512", )"
                                          R"(algorithm=SHA-512-256, qop="auth")"},
                     {"WWW-Authenticate",
                      R"(Digest realm="Zandrel \"VPN\"", nonce="n5", opaque="o5", )"
                      R"(algorithm=MD5, qop="auth", Basic realm="weak")"}});
            }
            const auto p = [&](const char* name) { return AuthParam(header, name); };
            const QByteArray ha1 = Md5("jdoe:Zandrel \"VPN\":secret");
            const QByteArray ha2 = Md5("GET:" + QByteArray::fromStdString(p("uri")));
            const QByteArray expected =
                Md5(ha1 + ":n5:" + QByteArray::fromStdString(p("nc") + ":" + p("cnonce")) +
                    ":auth:" + ha2);
            const bool right = p("nonce") == "n5" && p("opaque") == "o5" &&
                               p("algorithm") == "MD5" && p("qop") == "auth" &&
                               header.find(R"(realm="Zandrel \"VPN\"")") != std::string::npos &&
                               p("response") == expected.toStdString();
            return right ? ScriptedReply(200, "10.0.0.7") : ScriptedReply(403, header);
        }});
    TNetHTTPClient local;
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};

    const auto reply = local.Get(service.Url("/myip"));
    EXPECT_EQ(reply->StatusCode(), 200) << reply->ContentAsString().toStdString();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].realm, QStringLiteral("Zandrel \"VPN\""));
}

TEST_F(HttpClientTest, ADigestChallengeOfferingOnlyAuthIntIsNotAnswered) {
    server.Script(
        "GET", "/myip",
        {{401, "no", {{"WWW-Authenticate", R"(Digest realm="x", nonce="n", qop="auth-int")"}}}});
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(client.Get(server.Url("/myip"))->StatusCode(), 401);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, DigestValuesBeyondAsciiGoBackAsTheServiceSentThem) {
    // A UTF-8 realm, a nonce with bytes that are no UTF-8 at all, a Latin-1 opaque.
    const std::string realm = "Zandrel \xC3\xA9t\xC3\xA9";
    const std::string nonce = "n\xE9\xFF";
    const std::string opaque = "o\xE9";
    HttpsServer service(HttpsServer::Options{
        .handler = [&](const RecordedRequest& r, const zandrel::httpsserver::RequestContext&)
            -> std::optional<ScriptedReply> {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                return ScriptedReply(
                    401, "who?",
                    {{"WWW-Authenticate", "Digest realm=\"" + realm + "\", nonce=\"" + nonce +
                                              "\", opaque=\"" + opaque + "\", qop=\"auth\""}});
            }
            const auto p = [&](const char* name) { return AuthParam(header, name); };
            const QByteArray ha1 = Md5(QByteArray::fromStdString("jdoe:" + realm + ":secret"));
            const QByteArray ha2 = Md5("GET:" + QByteArray::fromStdString(p("uri")));
            const QByteArray expected = Md5(
                ha1 + ":" + QByteArray::fromStdString(nonce + ":" + p("nc") + ":" + p("cnonce")) +
                ":auth:" + ha2);
            const bool right = p("realm") == realm && p("nonce") == nonce &&
                               p("opaque") == opaque && p("response") == expected.toStdString();
            return right ? ScriptedReply(200, "10.0.0.7") : ScriptedReply(403, "re-encoded");
        }});
    TNetHTTPClient local;
    local.SetCaFile(service.CaFile());
    local.SetAuthOrigin(service.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};
    EXPECT_EQ(local.Get(service.Url("/myip"))->StatusCode(), 200);
}

TEST_F(HttpClientTest, AnNtlmAttemptMakesOneHandshakeEvenAfterAnEarlierOneSucceeded) {
    NtlmSpeaker ntlm;
    TNetHTTPClient local;
    local.SetCaFile(ntlm.CaFile());
    local.SetAuthOrigin(ntlm.Url());
    local.OnAuthEvent = client.OnAuthEvent;
    answers = {{"jdoe", "secret"}};

    using Messages = std::vector<std::string>;
    EXPECT_EQ(local.Get(ntlm.Url())->StatusCode(), 200);
    EXPECT_EQ(ntlm.Messages(), (Messages{"none", "type1", "type3"}));

    // The second request answers from the held credentials. Its attempt with them must not
    // ride on the connection authenticated before, where the service's fresh challenge would
    // start a second handshake inside the same attempt.
    ntlm.Clear();
    EXPECT_EQ(local.Get(ntlm.Url())->StatusCode(), 200);
    EXPECT_EQ(ntlm.Messages(), (Messages{"none", "type1", "type3"}));
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
