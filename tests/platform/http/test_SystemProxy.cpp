// The system's proxy settings read into the proxy a request takes: the auto-configuration
// script's answer where the settings ask for one, else the secure web proxy when it is on, else
// the SOCKS proxy; direct for the hosts the exceptions and the simple-host-name flag exempt; an
// entry without a port not used, and the log told so. And the system's setting counts only
// while no proxy variable is set.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <cctype>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/http/ProxyChoice.h"
#include "tests/support/ProxyFixture.h"

using zandrel::http::AutoConfigAnswer;
using zandrel::http::AutoConfigEntry;
using zandrel::http::ProxyEndpoint;
using zandrel::http::ProxyKind;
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

SystemProxySettings Socks(std::optional<int> port) {
    return {
        .socksEnabled = true, .socksHost = QStringLiteral("socks.example.org"), .socksPort = port};
}

SystemProxySettings WithSocks(SystemProxySettings settings, std::optional<int> port) {
    settings.socksEnabled = true;
    settings.socksHost = QStringLiteral("socks.example.org");
    settings.socksPort = port;
    return settings;
}

SystemProxySettings WithExceptions(SystemProxySettings settings, QStringList exceptions) {
    settings.exceptions = std::move(exceptions);
    return settings;
}

SystemProxySettings WithPac(SystemProxySettings settings) {
    settings.autoConfigUrl = QStringLiteral("http://wpad.example.org/proxy.pac");
    return settings;
}

SystemProxySettings Pac() { return WithPac({}); }

AutoConfigEntry HttpEntry(const char* host, std::optional<int> port) {
    return {
        .type = AutoConfigEntry::Type::HttpProxy, .host = QString::fromLatin1(host), .port = port};
}

AutoConfigEntry SocksEntry(const char* host, std::optional<int> port) {
    return {.type = AutoConfigEntry::Type::Socks, .host = QString::fromLatin1(host), .port = port};
}

AutoConfigEntry Direct() { return {.type = AutoConfigEntry::Type::Direct}; }

AutoConfigAnswer Answer(std::vector<AutoConfigEntry> entries) {
    return {.ran = true, .entries = std::move(entries)};
}

struct SettingsCase {
    const char* name;
    SystemProxySettings settings;
    const char* url;
    int port = 0;  // the proxy's port taken; 0: the request goes direct
    const char* proxyHost = "proxy.example.org";
    ProxyKind kind = ProxyKind::Http;
    // What the auto-configuration script answers, when the settings ask for it; without one,
    // it gives no answer.
    std::optional<AutoConfigAnswer> answer = std::nullopt;
    const char* note = nullptr;  // a part of the note for the log; none expected when null
    bool scriptRun = false;      // whether the script is asked
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class SystemProxySettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SystemProxySettingsTest, ChoosesTheProxyOrDirect) {
    const SettingsCase& c = GetParam();
    int runs = 0;
    const auto choice = SystemProxyFor(
        QUrl(QString::fromUtf8(c.url)), c.settings,
        [&](const QUrl& url, const SystemProxySettings&) {
            ++runs;
            EXPECT_EQ(url, QUrl(QString::fromUtf8(c.url)));
            return c.answer.value_or(AutoConfigAnswer{.problem = QStringLiteral("no script")});
        });
    EXPECT_EQ(runs, c.scriptRun ? 1 : 0);
    const QString notes = choice.notes.join(u'\n');
    if (c.note) {
        EXPECT_TRUE(notes.contains(QString::fromLatin1(c.note))) << notes.toStdString();
    } else {
        EXPECT_TRUE(notes.isEmpty()) << notes.toStdString();
    }
    const std::optional<ProxyEndpoint>& proxy = choice.proxy;
    if (c.port == 0) {
        EXPECT_FALSE(proxy.has_value()) << proxy->host.toStdString() << ':' << proxy->port;
        return;
    }
    ASSERT_TRUE(proxy.has_value());
    EXPECT_EQ(proxy->host, QString::fromLatin1(c.proxyHost));
    EXPECT_EQ(proxy->port, c.port);
    EXPECT_EQ(proxy->kind, c.kind);
    EXPECT_TRUE(proxy->authorization.isEmpty());
    EXPECT_FALSE(proxy->credentials.has_value());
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
        // An entry without a port is incomplete, as Apple's and Qt's readers take it.
        SettingsCase{.name = "no port: not used",
                     .settings = Proxy(std::nullopt),
                     .url = "https://vpn.example.org/",
                     .note = "secure web proxy (proxy.example.org) names no port"},
        SettingsCase{.name = "port 0",
                     .settings = Proxy(0),
                     .url = "https://vpn.example.org/",
                     .note = "outside 1 to 65535"},
        SettingsCase{.name = "port above 65535",
                     .settings = Proxy(65536),
                     .url = "https://vpn.example.org/",
                     .note = "outside 1 to 65535"},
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
        // A name beyond ASCII is compared in the ASCII form the URL's host has, however either
        // is written.
        SettingsCase{.name = "an entry beyond ASCII",
                     .settings = Proxy(3128, {QStringLiteral("B\u00fccher.example")}),
                     .url = "https://xn--bcher-kva.example/"},
        SettingsCase{.name = "a pattern beyond ASCII",
                     .settings = Proxy(3128, {QStringLiteral("*.b\u00fccher.de")}),
                     .url = "https://vpn.b\xc3\xbc"
                            "cher.de/"},
        SettingsCase{.name = "an entry in ASCII form",
                     .settings = Proxy(3128, {QStringLiteral("xn--bcher-kva.de")}),
                     .url = "https://b\xc3\xbc"
                            "cher.de/"},
        SettingsCase{.name = "a pattern beyond ASCII, another name",
                     .settings = Proxy(3128, {QStringLiteral("*.b\u00fccher.de")}),
                     .url = "https://vpn.buecher.de/",
                     .port = 3128},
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
        // SOCKS: after the secure web proxy, through libcurl's SOCKS 5, the proxy resolving the
        // service's name.
        SettingsCase{.name = "SOCKS alone",
                     .settings = Socks(1080),
                     .url = "https://vpn.example.org/",
                     .port = 1080,
                     .proxyHost = "socks.example.org",
                     .kind = ProxyKind::Socks5h},
        SettingsCase{.name = "SOCKS beside the secure web proxy",
                     .settings = WithSocks(Proxy(), 1080),
                     .url = "https://vpn.example.org/",
                     .port = 3128},
        SettingsCase{.name = "SOCKS after a secure web proxy without a port",
                     .settings = WithSocks(Proxy(std::nullopt), 1080),
                     .url = "https://vpn.example.org/",
                     .port = 1080,
                     .proxyHost = "socks.example.org",
                     .kind = ProxyKind::Socks5h,
                     .note = "names no port"},
        SettingsCase{.name = "SOCKS without a port",
                     .settings = Socks(std::nullopt),
                     .url = "https://vpn.example.org/",
                     .note = "SOCKS proxy (socks.example.org) names no port"},
        SettingsCase{.name = "SOCKS off",
                     .settings = {.socksEnabled = false,
                                  .socksHost = QStringLiteral("socks.example.org"),
                                  .socksPort = 1080},
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "SOCKS, an exempt host",
                     .settings = WithExceptions(Socks(1080), {QStringLiteral("*.example.org")}),
                     .url = "https://vpn.example.org/"},
        // Auto-configuration: the script's answer, in its order, for every host not exempt.
        SettingsCase{.name = "script, PROXY",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .port = 8080,
                     .proxyHost = "pac-proxy.example.org",
                     .answer = Answer({HttpEntry("pac-proxy.example.org", 8080), Direct()}),
                     .scriptRun = true},
        SettingsCase{.name = "script, DIRECT first",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .answer = Answer({Direct(), HttpEntry("pac-proxy.example.org", 8080)}),
                     .scriptRun = true},
        SettingsCase{.name = "script, SOCKS",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .port = 1081,
                     .proxyHost = "pac-socks.example.org",
                     .kind = ProxyKind::Socks5h,
                     .answer = Answer({SocksEntry("pac-socks.example.org", 1081)}),
                     .scriptRun = true},
        SettingsCase{.name = "script, an entry without a port skipped",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .port = 3129,
                     .proxyHost = "second.example.org",
                     .answer = Answer({HttpEntry("first.example.org", std::nullopt),
                                       HttpEntry("second.example.org", 3129)}),
                     .note = "answered PROXY first.example.org without a usable port",
                     .scriptRun = true},
        SettingsCase{.name = "script, an IPv6 proxy",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .port = 3128,
                     .proxyHost = "fd00::8",
                     .answer = Answer({HttpEntry("[fd00::8]", 3128)}),
                     .scriptRun = true},
        SettingsCase{.name = "script, another type skipped",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .port = 8080,
                     .proxyHost = "pac-proxy.example.org",
                     .answer = Answer({{.type = AutoConfigEntry::Type::Other,
                                        .host = QStringLiteral("ftp.example.org"),
                                        .port = 21,
                                        .typeName = QStringLiteral("kCFProxyTypeFTP")},
                                       HttpEntry("pac-proxy.example.org", 8080)}),
                     .note = "type kCFProxyTypeFTP",
                     .scriptRun = true},
        SettingsCase{.name = "script, nothing usable",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .answer = Answer({HttpEntry("only.example.org", std::nullopt)}),
                     .note = "no entry the program can use",
                     .scriptRun = true},
        SettingsCase{.name = "script, an empty answer",
                     .settings = Pac(),
                     .url = "https://vpn.example.org/",
                     .answer = Answer({}),
                     .scriptRun = true},
        SettingsCase{.name = "script rules over the secure web proxy",
                     .settings = WithPac(Proxy()),
                     .url = "https://vpn.example.org/",
                     .answer = Answer({Direct()}),
                     .scriptRun = true},
        SettingsCase{.name = "discovery",
                     .settings = {.autoDiscovery = true},
                     .url = "https://vpn.example.org/",
                     .port = 8080,
                     .proxyHost = "pac-proxy.example.org",
                     .answer = Answer({HttpEntry("pac-proxy.example.org", 8080)}),
                     .scriptRun = true},
        SettingsCase{.name = "script not asked for an exempt host",
                     .settings = WithExceptions(Pac(), {QStringLiteral("*.example.org")}),
                     .url = "https://vpn.example.org/"},
        SettingsCase{.name = "script not asked for a simple name excluded",
                     .settings = {.excludeSimpleHostnames = true,
                                  .autoConfigUrl = QStringLiteral("http://wpad.example.org/p.pac")},
                     .url = "https://intranet/"},
        // A script that gives no answer leaves the choice to the settings' own proxies.
        SettingsCase{.name = "auto-configuration alone",
                     .settings = {.autoConfigUrl = QStringLiteral("http://wpad.example.org/p.pac")},
                     .url = "https://vpn.example.org/",
                     .note = "gave no answer (no script)",
                     .scriptRun = true},
        SettingsCase{.name = "auto-configuration beside the proxy",
                     .settings = {.httpsEnabled = true,
                                  .httpsHost = QStringLiteral("proxy.example.org"),
                                  .httpsPort = 3128,
                                  .autoConfigUrl = QStringLiteral("http://wpad.example.org/p.pac")},
                     .url = "https://vpn.example.org/",
                     .port = 3128,
                     .note = "gave no answer (no script)",
                     .scriptRun = true},
        SettingsCase{.name = "a failed script beside SOCKS",
                     .settings = WithPac(Socks(1080)),
                     .url = "https://vpn.example.org/",
                     .port = 1080,
                     .proxyHost = "socks.example.org",
                     .kind = ProxyKind::Socks5h,
                     .answer = AutoConfigAnswer{.problem = QStringLiteral("timed out after 5 s")},
                     .note = "gave no answer (timed out after 5 s)",
                     .scriptRun = true}),
    [](const auto& p) {
        std::string name = p.param.name;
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
    EXPECT_EQ(zandrel::http::ProxyEnvironment::Read().NamesProxy(), c.set);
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
