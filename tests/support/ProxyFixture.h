#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/HttpClientFixture.h"

namespace zandrel::test {

// The client fixture with the proxy variables libcurl reads cleared for each test and
// restored after it, so neither the machine's proxy nor another test's leaks in.
class ProxyTest : public HttpClientTest {
protected:
    static constexpr const char* kVariables[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                                 "ALL_PROXY",   "no_proxy",    "NO_PROXY",
                                                 "http_proxy",  "HTTP_PROXY"};

    void SetUp() override {
        HttpClientTest::SetUp();
        for (const char* name : kVariables) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
            qunsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }

    // Sets a variable, "%P" in its value standing for the proxy's port.
    static void Set(const char* name, const std::string& value, int port) {
        QByteArray v = QByteArray::fromStdString(value);
        qputenv(name, v.replace("%P", QByteArray::number(port)));
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

}  // namespace zandrel::test
