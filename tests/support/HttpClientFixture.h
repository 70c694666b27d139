#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "httpsserver/HttpsServer.h"
#include "platform/http/HttpClient.h"

namespace zandrel::test {

inline constexpr char kUserAgent[] = "Embarcadero URI Client/1.0";
inline constexpr char kFormType[] = "application/x-www-form-urlencoded; charset=utf-8";

// What the credentials callback answers, once per call; the last answer repeats.
struct Answer {
    const char* user = "";
    const char* password = "";
    bool abort = false;
    TAuthPersistenceType persistence = TAuthPersistenceType::Client;
};

struct Call {
    TAuthTargetType target;
    QString realm;
    QString url;
};

// Credentials as they crossed the wire; nullopt for none.
using WireCredentials = std::optional<std::pair<std::string, std::string>>;

inline WireCredentials None() { return std::nullopt; }
inline WireCredentials Sent(const char* user, const char* password) {
    return std::pair{std::string(user), std::string(password)};
}

// A client that trusts a scripted HTTPS server on 127.0.0.1 and answers its challenges from
// `answers`, noting each call of its credentials callback in `calls`.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        client.UserAgent = QString::fromLatin1(kUserAgent);
        client.SetCaFile(server.CaFile());
        client.SetAuthOrigin(server.Url());
        client.ConnectionTimeout = client.SendTimeout = client.ResponseTimeout = 10000;
        client.OnAuthEvent = [this](QObject* sender, TAuthTargetType target, const QString& realm,
                                    const QString& url, QString& user, QString& password,
                                    bool& abort, TAuthPersistenceType& persistence) {
            EXPECT_NE(sender, nullptr);
            EXPECT_TRUE(user.isEmpty() && password.isEmpty() && !abort);
            EXPECT_EQ(persistence, TAuthPersistenceType::Client);
            calls.push_back({target, realm, url});
            if (answers.empty()) return;
            const Answer& a = answers[std::min(calls.size(), answers.size()) - 1];
            user = QString::fromUtf8(a.user);
            password = QString::fromUtf8(a.password);
            abort = a.abort;
            persistence = a.persistence;
        };
    }

    // The credentials each recorded request carried, decoded from Basic or read from Digest
    // (whose password cannot be read back; the server's verdict tells whether it was right).
    std::vector<WireCredentials> WireAuth() const {
        std::vector<WireCredentials> result;
        for (const httpsserver::RecordedRequest& r : server.Requests()) {
            const std::string header = r.Header("Authorization");
            if (header.empty()) {
                result.emplace_back();
            } else if (header.rfind("Basic ", 0) == 0) {
                const QByteArray pair =
                    QByteArray::fromBase64(QByteArray::fromStdString(header.substr(6)));
                const qsizetype colon = pair.indexOf(':');
                result.emplace_back(
                    std::pair{pair.left(colon).toStdString(), pair.mid(colon + 1).toStdString()});
            } else {
                const auto start = header.find("username=\"") + 10;
                result.emplace_back(std::pair{header.substr(start, header.find('"', start) - start),
                                              std::string("?")});
            }
        }
        return result;
    }

    httpsserver::HttpsServer server;  // outlives the client, so its connections close first
    TNetHTTPClient client;
    std::vector<Answer> answers;
    std::vector<Call> calls;
};

}  // namespace zandrel::test
