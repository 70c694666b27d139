#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/http/ProxyEndpoint.h"
#include "platform/http/SystemProxy.h"

namespace zandrel::http {

class Attempt;

// Which way one attempt takes to a URL: through which proxy, or direct. The environment's proxy
// variables decide wherever one is set, so that a terminal can still choose; otherwise the
// system's network settings, read afresh for each attempt as they change with the network, with
// their auto-configuration script's answer. A host that NO_PROXY or the settings' exceptions
// name goes direct (ProxyExemption.h). Only HTTPS URLs are ever sent through a proxy.

// The environment's proxy variables, read once for one choice.
struct ProxyEnvironment {
    // The first variable that names a proxy for HTTPS and is set to something, in libcurl's
    // order: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY (a variable set to nothing counts as
    // unset, as libcurl reads the environment); null when none is.
    const char* variable = nullptr;
    QByteArray proxy{};    // its value
    QByteArray noProxy{};  // no_proxy, or NO_PROXY when that is unset or empty

    static ProxyEnvironment Read();

    // Only when the environment names no proxy do the system's settings count.
    bool NamesProxy() const { return variable != nullptr; }
};

// The proxy the environment names for this URL: none for a host NO_PROXY exempts, whatever the
// proxy variable holds, else its value as ParseProxyUrl reads it. nullopt when the request goes
// direct. Throws ENetHTTPClientException (ProxyUnusable) when the variable names a proxy the
// program cannot use, in words that name the variable and what is wrong, never its user info.
std::optional<ProxyEndpoint> EnvironmentProxyFor(const QUrl& url,
                                                 const ProxyEnvironment& environment);

// How long the auto-configuration script may take for one attempt, its download included: well
// inside the attempt's own limit, so that the attempt still has time to connect.
inline constexpr std::chrono::seconds kAutoConfigLimit{5};

// What the settings choose for a request, and what the log should hear of it.
struct SystemProxyChoice {
    std::optional<ProxyEndpoint> proxy;  // nullopt: direct
    QStringList notes;                   // entries not used and why, a script that gave nothing
};

using AutoConfigRunner = std::function<AutoConfigAnswer(const QUrl&, const SystemProxySettings&)>;

// The proxy the settings choose for this URL, in this order:
// 1. Direct when the URL's host is exempt: the exceptions name it, or it is a simple host name
//    (no dot, not an address) and those are excluded (BypassRules).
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

// The proxy for one attempt to `url`, or nullopt for direct: the environment's, else the
// system's settings' (their script run for at most kAutoConfigLimit, its answer waited for on
// `attempt`'s loop). What the settings bring that is not used goes to the log, each note once a
// run, since the settings say the same on every attempt until they change. Throws as
// EnvironmentProxyFor does, and as the attempt does at its deadline.
std::optional<ProxyEndpoint> ChooseProxy(const QUrl& url, Attempt& attempt);

}  // namespace zandrel::http
