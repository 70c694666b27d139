#pragma once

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

// Whether any of the variables that name a proxy for HTTPS is set to something (https_proxy,
// HTTPS_PROXY, all_proxy, ALL_PROXY). Only when none is does the system's own setting count.
bool ProxyVariablesSet();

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
