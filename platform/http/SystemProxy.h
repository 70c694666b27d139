#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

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
};

// The value of the first variable that names a proxy for HTTPS and is set to something, in
// libcurl's order: the scheme's own in lower case, then in upper case, then all_proxy and
// ALL_PROXY. Empty when none is; a variable set to nothing counts as unset, as libcurl reads
// the environment.
QByteArray ProxyVariable();

// Whether any of those variables is set. Only when none is does the system's own setting count.
inline bool ProxyVariablesSet() { return !ProxyVariable().isEmpty(); }

// The system's current proxy settings (SystemProxy_darwin.cpp, SystemProxy_none.cpp).
SystemProxySettings ReadSystemProxySettings();

// The port of a secure web proxy whose settings name none: that of the https service.
inline constexpr int kDefaultHttpsProxyPort = 443;

// The HTTP proxy the settings choose for this HTTPS URL: nullopt when the HTTPS proxy is off,
// names no host or an impossible port, or the URL's host goes direct (an exception names it, or
// it is a simple host name and those are excluded). A proxy auto-configuration file is never
// followed, whatever the settings say.
//
// Exceptions are matched against the host without regard to case: an entry with '*' as a
// pattern in which '*' stands for any characters ("*.example.com": every name below
// example.com, not example.com itself; "*.local"), an IPv4 network as "169.254/16" or
// "10.0.0.0/8", and any other entry as the whole host ("example.com", "192.168.1.5", "::1").
std::optional<ProxyEndpoint> SystemProxyFor(const QUrl& url, const SystemProxySettings& settings);

}  // namespace zandrel::http
