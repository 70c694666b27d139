#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/http/ProxyEndpoint.h"

namespace zandrel::http {

// What the system's current network settings say of proxies, as plain values. On macOS these
// are SystemConfiguration's proxy keys; elsewhere the system offers none the program reads.
struct SystemProxySettings {
    bool httpsEnabled = false;            // HTTPSEnable
    QString httpsHost{};                  // HTTPSProxy
    std::optional<int> httpsPort{};       // HTTPSPort, when the settings name one
    QStringList exceptions{};             // ExceptionsList: hosts and domains that go direct
    bool excludeSimpleHostnames = false;  // ExcludeSimpleHostnames: names without a dot go direct
    QString autoConfigUrl{};              // ProxyAutoConfigURLString, when ProxyAutoConfigEnable
    bool autoDiscovery = false;           // ProxyAutoDiscoveryEnable: a script found on the network
    bool socksEnabled = false;            // SOCKSEnable
    QString socksHost{};                  // SOCKSProxy
    std::optional<int> socksPort{};       // SOCKSPort, when the settings name one
};

// One proxy of an auto-configuration script's answer, in its order, as plain values: CFNetwork
// gives each as a dictionary (kCFProxyTypeKey, kCFProxyHostNameKey, kCFProxyPortNumberKey).
struct AutoConfigEntry {
    enum class Type {
        Direct,     // DIRECT (kCFProxyTypeNone)
        HttpProxy,  // PROXY host:port (kCFProxyTypeHTTP or kCFProxyTypeHTTPS): a plain HTTP proxy
        Socks,      // SOCKS host:port (kCFProxyTypeSOCKS)
        Other,      // anything else (kCFProxyTypeFTP, a further script); `typeName` says what
    };
    Type type = Type::Direct;
    QString host{};
    std::optional<int> port{};
    QString typeName{};
};

// What running the auto-configuration script for a URL came to.
struct AutoConfigAnswer {
    bool ran = false;  // false: no answer (no script found, it failed, or it
                       // ran out of time); `problem` says why
    QString problem{};
    std::vector<AutoConfigEntry> entries{};  // when it ran: its answer, in order
};

// The value of the first variable that names a proxy for HTTPS and is set to something, in
// libcurl's order: the scheme's own in lower case, then in upper case, then all_proxy and
// ALL_PROXY. Empty when none is; a variable set to nothing counts as unset, as libcurl reads
// the environment. `name`, when given, receives the variable's name.
QByteArray ProxyVariable(const char** name = nullptr);

// Whether any of those variables is set. Only when none is does the system's own setting count.
inline bool ProxyVariablesSet() { return !ProxyVariable().isEmpty(); }

// The system's current proxy settings (SystemProxy_darwin.cpp, SystemProxy_none.cpp).
SystemProxySettings ReadSystemProxySettings();

// How long the auto-configuration script may take for one attempt, its download included: well
// inside the attempt's own limit, so that the attempt still has time to connect.
inline constexpr std::chrono::seconds kAutoConfigLimit{5};

// Runs the settings' auto-configuration script (their PAC URL, or the one discovery finds) for
// `url`, for at most `limit` (SystemProxy_darwin.cpp; elsewhere there is none to run).
AutoConfigAnswer RunAutoConfig(const QUrl& url, const SystemProxySettings& settings,
                               std::chrono::milliseconds limit);

// What the settings choose for a request, and what the log should hear of it.
struct SystemProxyChoice {
    std::optional<ProxyEndpoint> proxy;  // nullopt: direct
    QStringList notes;                   // entries not used and why, a script that gave nothing
};

using AutoConfigRunner = std::function<AutoConfigAnswer(const QUrl&, const SystemProxySettings&)>;

// The proxy the settings choose for this HTTPS URL, in this order:
// 1. Direct when the URL's host is exempt: the exceptions name it (see BypassListExempts), or it
//    is a simple host name (no dot, not an address) and those are excluded.
// 2. When the settings ask for auto-configuration (a PAC URL, or discovery), the script's answer
//    (`runAutoConfig`, asked only here), first entry first: DIRECT goes direct, PROXY through
//    that plain HTTP proxy by the program's tunnel, SOCKS through that SOCKS 5 proxy by libcurl,
//    which hands it the service's name. An entry without a port, or of another type, is not used
//    (a note says so) and the next one counts; an answer with none usable goes direct. A script
//    that gives no answer leaves the choice to the settings' own proxies below (a note says so).
// 3. The secure web proxy (HTTPS), when it is on and names a host and a port; one without a port
//    is not used (a note says so), as Apple's and Qt's readers take it as incomplete.
// 4. The SOCKS proxy, when it is on and names a host and a port (likewise).
// 5. Direct.
// A port outside 1 to 65535 counts as none. The settings hold no proxy password, so none is sent
// to any of these, and the service's credentials never go to them.
SystemProxyChoice SystemProxyFor(const QUrl& url, const SystemProxySettings& settings,
                                 const AutoConfigRunner& runAutoConfig);

}  // namespace zandrel::http
