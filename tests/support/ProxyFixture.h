#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HttpClientFixture.h"

namespace zandrel::test {

// The proxy variables libcurl reads, cleared while the object lives and restored after it, so
// neither the machine's proxy nor another test's leaks in.
class SavedProxyVariables {
public:
    static constexpr const char* kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                 "ALL_PROXY",   "no_proxy",    "NO_PROXY",
                                                 "http_proxy",  "HTTP_PROXY"};

    SavedProxyVariables() {
        for (const char* name : kVariables) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
            qunsetenv(name);
        }
    }
    ~SavedProxyVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    SavedProxyVariables(const SavedProxyVariables&) = delete;
    SavedProxyVariables& operator=(const SavedProxyVariables&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// The client fixture with the proxy variables cleared for each test and restored after it.
class ProxyTest : public HttpClientTest {
protected:
    void SetUp() override {
        HttpClientTest::SetUp();
        saved_.emplace();
    }
    void TearDown() override { saved_.reset(); }

    // Sets a variable, "%P" in its value standing for the proxy's port.
    static void Set(const char* name, const std::string& value, int port) {
        QByteArray v = QByteArray::fromStdString(value);
        qputenv(name, v.replace("%P", QByteArray::number(port)));
    }

private:
    std::optional<SavedProxyVariables> saved_;
};

}  // namespace zandrel::test
