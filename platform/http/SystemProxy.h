#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>
#include <vector>

namespace zandrel::http {

class Attempt;

// What the system itself says of proxies, fetched into plain values by a file for each system
// (SystemProxy_darwin.cpp, SystemProxy_none.cpp); what they mean for a request is decided in
// ProxyChoice.cpp.

// What the system's current network settings say of proxies. On macOS these are
// SystemConfiguration's proxy keys; elsewhere the system offers none the program reads.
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

// The system's current proxy settings.
SystemProxySettings ReadSystemProxySettings();

// Runs the settings' auto-configuration script (their PAC URL, or the one discovery finds) for
// `url`, giving it at most `limit`. The system runs it on its own; its answer is waited for on
// `attempt`'s loop, which goes on serving the application's events meanwhile (AutoConfigWait.h).
// Throws as the attempt does at its deadline. Elsewhere than on macOS there is none to run.
AutoConfigAnswer RunAutoConfig(const QUrl& url, const SystemProxySettings& settings,
                               Attempt& attempt, std::chrono::milliseconds limit);

}  // namespace zandrel::http
