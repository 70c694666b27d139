#include "service/ServiceEndpoints.h"

namespace zandrel::service {
namespace {

// The configured URL is scheme, host and optional port; a trailing "/" must not double up.
QString Join(QString base, const char* path) {
    while (base.endsWith(u'/')) base.chop(1);
    return base + QString::fromLatin1(path);
}

}  // namespace

QString MyIpUrl(const QString& serviceUrl) { return Join(serviceUrl, "/myip"); }
QString VpnSessionsUrl(const QString& serviceUrl) { return Join(serviceUrl, "/vpn-sessions"); }

QStringList DropFormLines(const QString& vpnAddress) {
    return {
        QStringLiteral("mollyguard=1"),
        QStringLiteral("redirect=0"),
        QStringLiteral("vpn-ip-addr=") + vpnAddress,
        QStringLiteral("format=json"),
    };
}

}  // namespace zandrel::service
