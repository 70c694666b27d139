#include "platform/http/SystemProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

namespace zandrel::http {
namespace {

bool IsIpv4(const QString& host, std::uint32_t* address = nullptr) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &parsed) != 1) return false;
    if (address) *address = ntohl(parsed.s_addr);
    return true;
}

bool IsIpAddress(const QString& host) {
    in6_addr parsed{};
    return IsIpv4(host) || ::inet_pton(AF_INET6, host.toLatin1().constData(), &parsed) == 1;
}

// "10.0.0.0/8", or shortened as network settings allow it, "169.254/16": true when `host` is
// an IPv4 address inside it. Whether the entry is such a network at all goes to `isNetwork`.
bool InIpv4Network(const QString& host, const QString& entry, bool& isNetwork) {
    isNetwork = false;
    const qsizetype slash = entry.indexOf(u'/');
    if (slash < 0) return false;
    QStringList octets = entry.left(slash).split(u'.');
    bool bitsOk = false;
    const int bits = entry.mid(slash + 1).toInt(&bitsOk);
    if (!bitsOk || bits < 0 || bits > 32 || octets.size() > 4) return false;
    while (octets.size() < 4) octets << QStringLiteral("0");
    std::uint32_t network = 0;
    if (!IsIpv4(octets.join(u'.'), &network)) return false;
    isNetwork = true;
    std::uint32_t address = 0;
    if (!IsIpv4(host, &address)) return false;
    const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
    return (address & mask) == (network & mask);
}

bool Exempts(const QString& host, QString entry) {
    entry = entry.trimmed().toLower();
    while (entry.endsWith(u'.')) entry.chop(1);
    if (entry.startsWith(u'[') && entry.endsWith(u']')) entry = entry.mid(1, entry.size() - 2);
    if (entry.isEmpty()) return false;
    if (entry.contains(u'*')) {
        const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(entry).replace(
                QStringLiteral("\\*"), QStringLiteral(".*"))));
        return pattern.match(host).hasMatch();
    }
    bool isNetwork = false;
    const bool inNetwork = InIpv4Network(host, entry, isNetwork);
    if (isNetwork) return inNetwork;
    return entry == host;
}

}  // namespace

QByteArray ProxyVariable() {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return QByteArray(value);
    }
    return {};
}

std::optional<ProxyEndpoint> SystemProxyFor(const QUrl& url, const SystemProxySettings& settings) {
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) return std::nullopt;
    QString proxyHost = settings.httpsHost.trimmed();
    if (proxyHost.startsWith(u'[') && proxyHost.endsWith(u']')) {
        proxyHost = proxyHost.mid(1, proxyHost.size() - 2);
    }
    if (!settings.httpsEnabled || proxyHost.isEmpty()) return std::nullopt;
    const int port = settings.httpsPort.value_or(kDefaultHttpsProxyPort);
    if (port < 1 || port > 65535) return std::nullopt;

    QString host = url.host().toLower();
    while (host.endsWith(u'.')) host.chop(1);
    if (settings.excludeSimpleHostnames && !host.contains(u'.') && !IsIpAddress(host)) {
        return std::nullopt;
    }
    for (const QString& entry : settings.exceptions) {
        if (Exempts(host, entry)) return std::nullopt;
    }
    // The network settings hold no credentials for the proxy; a challenge of its own stays its
    // answer, as with a proxy from the environment.
    return ProxyEndpoint{proxyHost, port, {}};
}

}  // namespace zandrel::http
