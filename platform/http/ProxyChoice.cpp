#include "platform/http/ProxyChoice.h"

#include <QMutex>
#include <QSet>
#include <cstdlib>
#include <utility>

#include "platform/http/HttpErrors.h"
#include "platform/http/HttpFailure.h"
#include "platform/http/HttpLog.h"
#include "platform/http/ProxyExemption.h"
#include "platform/http/ProxyUrl.h"
#include "platform/text/LogText.h"

namespace zandrel::http {
namespace {

// A variable set to nothing counts as unset, as libcurl reads the environment.
QByteArray Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

bool IsHttps(const QUrl& url) { return url.scheme().compare(u"https", Qt::CaseInsensitive) == 0; }

QString WithoutBrackets(QString host) {
    host = host.trimmed();
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    return host;
}

bool UsablePort(std::optional<int> port) { return port && *port >= 1 && *port <= 65535; }

QString Where(const QString& host, std::optional<int> port) {
    return port ? QStringLiteral("%1:%2").arg(host).arg(*port) : host;
}

// A proxy of the settings' own (the secure web proxy or SOCKS): nullopt when it is off, names no
// host, or names no usable port (noted).
std::optional<ProxyEndpoint> SettingsProxy(bool enabled, const QString& rawHost,
                                           std::optional<int> port, ProxyKind kind,
                                           const QString& what, QStringList& notes) {
    const QString host = WithoutBrackets(rawHost);
    if (!enabled || host.isEmpty()) return std::nullopt;
    if (!UsablePort(port)) {
        notes << QStringLiteral("The network settings' %1 (%2) names %3, so it is not used")
                     .arg(what, Where(host, port),
                          port ? QStringLiteral("a port outside 1 to 65535")
                               : QStringLiteral("no port"));
        return std::nullopt;
    }
    return ProxyEndpoint{.host = host, .port = *port, .kind = kind};
}

// The first entry of the script's answer that can be used: nullopt inside for DIRECT, and for
// an answer with no usable entry at all (noted).
std::optional<ProxyEndpoint> FromAutoConfig(const AutoConfigAnswer& answer, QStringList& notes) {
    for (const AutoConfigEntry& entry : answer.entries) {
        const QString host = WithoutBrackets(entry.host);
        switch (entry.type) {
            case AutoConfigEntry::Type::Direct:
                return std::nullopt;
            case AutoConfigEntry::Type::HttpProxy:
            case AutoConfigEntry::Type::Socks: {
                const bool socks = entry.type == AutoConfigEntry::Type::Socks;
                const QString what = socks ? QStringLiteral("SOCKS") : QStringLiteral("PROXY");
                if (host.isEmpty() || !UsablePort(entry.port)) {
                    notes << QStringLiteral(
                                 "The proxy auto-configuration answered %1 %2 without "
                                 "a usable port, so that entry is not used")
                                 .arg(what, Where(host, entry.port));
                    continue;
                }
                return ProxyEndpoint{.host = host,
                                     .port = *entry.port,
                                     .kind = socks ? ProxyKind::Socks5h : ProxyKind::Http};
            }
            case AutoConfigEntry::Type::Other:
                notes << QStringLiteral(
                             "The proxy auto-configuration answered an entry of type "
                             "%1, which the program cannot use")
                             .arg(entry.typeName);
                continue;
        }
    }
    if (!answer.entries.empty()) {
        notes << QStringLiteral(
            "The proxy auto-configuration gave no entry the program can use, "
            "so the request goes direct");
    }
    return std::nullopt;
}

// Each note once a run: the settings say the same on every attempt until they change.
void NoteOnce(const QString& note) {
    static QMutex mutex;
    static QSet<QString> noted;
    {
        QMutexLocker lock(&mutex);
        if (noted.contains(note)) return;
        noted.insert(note);
    }
    qCInfo(lcHttp).noquote() << LogExcerpt(note);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::Read() {
    ProxyEnvironment environment;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (QByteArray value = Environment(name); !value.isEmpty()) {
            environment.variable = name;
            environment.proxy = std::move(value);
            break;
        }
    }
    environment.noProxy = Environment("no_proxy");
    if (environment.noProxy.isEmpty()) environment.noProxy = Environment("NO_PROXY");
    return environment;
}

std::optional<ProxyEndpoint> EnvironmentProxyFor(const QUrl& url,
                                                 const ProxyEnvironment& environment) {
    if (!IsHttps(url)) return std::nullopt;
    // NO_PROXY decides before the proxy's URL is looked at: an exempt host goes direct whatever
    // the variable holds.
    if (Exempts(NoProxyRules(environment.noProxy), ExemptionHostOf(url))) return std::nullopt;
    if (!environment.NamesProxy()) return std::nullopt;
    ParsedProxy parsed = ParseProxyUrl(environment.proxy);
    if (!parsed.proxy) {
        ProxyUnusable(QLatin1String(environment.variable), parsed.problem).Throw();
    }
    return std::move(parsed.proxy);
}

SystemProxyChoice SystemProxyFor(const QUrl& url, const SystemProxySettings& settings,
                                 const AutoConfigRunner& runAutoConfig) {
    SystemProxyChoice choice;
    if (!IsHttps(url)) return choice;
    // Settings that name no proxy at all, as a system without any gives: direct, with no
    // exception to weigh for the host.
    if (!settings.httpsEnabled && !settings.socksEnabled && settings.autoConfigUrl.isEmpty() &&
        !settings.autoDiscovery) {
        return choice;
    }
    if (Exempts(BypassRules(settings.exceptions, settings.excludeSimpleHostnames),
                ExemptionHostOf(url))) {
        return choice;
    }

    if (!settings.autoConfigUrl.isEmpty() || settings.autoDiscovery) {
        const AutoConfigAnswer answer =
            runAutoConfig ? runAutoConfig(url, settings)
                          : AutoConfigAnswer{.problem = QStringLiteral("nothing runs it here")};
        if (answer.ran) {
            choice.proxy = FromAutoConfig(answer, choice.notes);
            return choice;
        }
        choice.notes << QStringLiteral(
                            "The proxy auto-configuration gave no answer (%1); the "
                            "proxies the network settings name themselves are used")
                            .arg(answer.problem);
    }

    // The network settings hold no credentials for a proxy; a challenge of its own stays its
    // answer, as with a proxy from the environment.
    choice.proxy = SettingsProxy(settings.httpsEnabled, settings.httpsHost, settings.httpsPort,
                                 ProxyKind::Http, QStringLiteral("secure web proxy"), choice.notes);
    if (!choice.proxy) {
        choice.proxy =
            SettingsProxy(settings.socksEnabled, settings.socksHost, settings.socksPort,
                          ProxyKind::Socks5h, QStringLiteral("SOCKS proxy"), choice.notes);
    }
    return choice;
}

std::optional<ProxyEndpoint> ChooseProxy(const QUrl& url, Attempt& attempt) {
    const ProxyEnvironment environment = ProxyEnvironment::Read();
    if (environment.NamesProxy()) return EnvironmentProxyFor(url, environment);
    const SystemProxyChoice choice =
        SystemProxyFor(url, ReadSystemProxySettings(),
                       [&attempt](const QUrl& target, const SystemProxySettings& settings) {
                           return RunAutoConfig(target, settings, attempt, kAutoConfigLimit);
                       });
    for (const QString& note : choice.notes) NoteOnce(note);
    return choice.proxy;
}

}  // namespace zandrel::http
