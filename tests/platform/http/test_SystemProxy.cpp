// The system's proxy settings read into the proxy a request takes: the secure web proxy when it
// is on, direct for the hosts its exceptions and the simple-host-name flag exempt, the https
// port where the settings name none, and a proxy auto-configuration file never followed. And
// the system's setting counts only while no proxy variable is set.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <cctype>
#include <optional>
#include <ostream>

#include "platform/http/SystemProxy.h"
#include "tests/support/ProxyFixture.h"

using zandrel::http::ProxyEndpoint;
using zandrel::http::SystemProxyFor;
using zandrel::http::SystemProxySettings;

namespace {

SystemProxySettings Proxy(std::optional<int> port = 3128, QStringList exceptions = {},
                          bool excludeSimple = false) {
    return {.httpsEnabled = true,
            .httpsHost = QStringLiteral("proxy.example.org"),
            .httpsPort = port,
            .exceptions = std::move(exceptions),
            .excludeSimpleHostnames = excludeSimple};
}

struct SettingsCase {
    const char* name;
    SystemProxySettings settings;
    const char* url;
    int port = 0;  // the proxy's port taken; 0: the request goes direct
    const char* proxyHost = "proxy.example.org";
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SystemProxySettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SystemProxySettingsTest, ChoosesTheProxyOrDirect) {
    const SettingsCase& c = GetParam();
    const std::optional<ProxyEndpoint> proxy =
        SystemProxyFor(QUrl(QString::fromLatin1(c.url)), c.settings);
    if (c.port == 0) {
        EXPECT_FALSE(proxy.has_value()) << proxy->host.toStdString() << ':' << proxy->port;
        return;
    }
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->host, QString::fromLatin1(c.proxyHost));
    EXPECT_EQ(proxy->port, c.port);
    EXPECT_TRUE(proxy->authorization.isEmpty());
}

const QStringList kExceptions = {QStringLiteral("*.example.com"),
                                 QStringLiteral("example.net"),
                                 QStringLiteral("*.local"),
                                 QStringLiteral("192.168.1.5"),
                                 QStringLiteral("169.254/16"),
                                 QStringLiteral("10.0.0.0/8"),
                                 QStringLiteral("::1")};

INSTANTIATE_TEST_SUITE_P(
    Table, SystemProxySettingsTest,
    ::testing::Values(
        SettingsCase{.name = "enabled",
                     .settings = Proxy(),
                     .url = "https://vpn.example.org/",
                     .port = 3128},
        SettingsCase{.name = "disabled",
                     .settings = {.httpsEnabled = false,
                                  .httpsHost = QStringLiteral("proxy.example.org"),
                                  .httpsPort = 3128},
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "enabled without a host",
                     .settings = {.httpsEnabled = true,
                                  .httpsHost = QStringLiteral("  "),
                                  .httpsPort = 3128},
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "no port: the https port",
                     .settings = Proxy(std::nullopt),
                     .url = "https://vpn.example.org/",
                     .port = 443},
        SettingsCase{.name = "port 0", .settings = Proxy(0), .url = "https://vpn.example.org/"},
        SettingsCase{.name = "port above 65535",
                     .settings = Proxy(65536),
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "IPv6 proxy in brackets",
                     .settings = {.httpsEnabled = true,
                                  .httpsHost = QStringLiteral("[fd00::8]"),
                                  .httpsPort = 8080},
                     .url = "https://vpn.example.org/",
                     .port = 8080,
                     .proxyHost = "fd00::8"},
        // Exceptions: a pattern covers the names below its domain, not the domain itself.
        SettingsCase{.name = "wildcard, a name below",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://vpn.example.com/"},
        SettingsCase{.name = "wildcard, two levels below",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://a.b.example.com/"},
        SettingsCase{.name = "wildcard, any case",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://VPN.Example.COM./"},
        SettingsCase{.name = "wildcard, the domain itself",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://example.com/",
                     .port = 3128},
        SettingsCase{.name = "wildcard, a longer name",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://notexample.com/",
                     .port = 3128},
        SettingsCase{.name = "*.local",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://printer.local/"},
        SettingsCase{.name = "a plain name, itself",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://example.net/"},
        SettingsCase{.name = "a plain name, a name below",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://vpn.example.net/",
                     .port = 3128},
        SettingsCase{.name = "an address",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://192.168.1.5/"},
        SettingsCase{.name = "another address",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://192.168.1.50/",
                     .port = 3128},
        SettingsCase{.name = "a short network",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://169.254.3.4/"},
        SettingsCase{.name = "beside a short network",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://169.255.0.1/",
                     .port = 3128},
        SettingsCase{
            .name = "a network", .settings = Proxy(3128, kExceptions), .url = "https://10.20.0.7/"},
        SettingsCase{.name = "a network is no name",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://10.example.org/",
                     .port = 3128},
        SettingsCase{.name = "an IPv6 address",
                     .settings = Proxy(3128, kExceptions),
                     .url = "https://[::1]:8443/"},
        SettingsCase{.name = "every host",
                     .settings = Proxy(3128, {QStringLiteral("*")}),
                     .url = "https://vpn.example.org/"},
        // Simple host names: a name without a dot, never an address.
        SettingsCase{.name = "simple name excluded",
                     .settings = Proxy(3128, {}, true),
                     .url = "https://intranet/"},
        SettingsCase{.name = "simple name not excluded",
                     .settings = Proxy(3128, {}, false),
                     .url = "https://intranet/",
                     .port = 3128},
        SettingsCase{.name = "a dotted name is not simple",
                     .settings = Proxy(3128, {}, true),
                     .url = "https://vpn.example.org/",
                     .port = 3128},
        SettingsCase{.name = "an IPv6 address is not simple",
                     .settings = Proxy(3128, {}, true),
                     .url = "https://[fd00::1]/",
                     .port = 3128},
        // A proxy auto-configuration file is not followed.
        SettingsCase{.name = "auto-configuration alone",
                     .settings = {.autoConfigUrl = QStringLiteral("http://wpad.example.org/p.pac")},
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "auto-configuration beside the proxy",
                     .settings = {.httpsEnabled = true,
                                  .httpsHost = QStringLiteral("proxy.example.org"),
                                  .httpsPort = 3128,
                                  .autoConfigUrl = QStringLiteral("http://wpad.example.org/p.pac")},
                     .url = "https://vpn.example.org/",
                     .port = 3128}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// The system's setting counts only while none of these is set; others do not stop it.
struct VariableCase {
    const char* name;
    const char* value;
    bool set;
};

void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << (c.name ? c.name : "nothing") << "=\"" << c.value << '"';
}

class ProxyVariablesTest : public ::testing::TestWithParam<VariableCase> {
protected:
    zandrel::test::SavedProxyVariables saved_;
};

TEST_P(ProxyVariablesTest, DecideWhetherTheSystemsSettingCounts) {
    const VariableCase& c = GetParam();
    if (c.name) qputenv(c.name, c.value);
    EXPECT_EQ(zandrel::http::ProxyVariablesSet(), c.set);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyVariablesTest,
    ::testing::Values(VariableCase{.name = nullptr, .value = "", .set = false},
                      VariableCase{.name = "https_proxy", .value = "http://p:1", .set = true},
                      VariableCase{.name = "HTTPS_PROXY", .value = "http://p:1", .set = true},
                      VariableCase{.name = "all_proxy", .value = "http://p:1", .set = true},
                      VariableCase{.name = "ALL_PROXY", .value = "http://p:1", .set = true},
                      VariableCase{.name = "https_proxy", .value = "", .set = false},
                      VariableCase{.name = "no_proxy", .value = "*", .set = false},
                      VariableCase{.name = "http_proxy", .value = "http://p:1", .set = false}));

}  // namespace
