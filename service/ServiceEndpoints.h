#pragma once

#include <QString>
#include <QStringList>

namespace zandrel::service {

// Sent as User-Agent on every request; the service may rely on it.
inline constexpr char kUserAgent[] = "Embarcadero URI Client/1.0";

// The current-address lookup.
QString MyIpUrl(const QString& serviceUrl);
// The session drop.
QString VpnSessionsUrl(const QString& serviceUrl);

// The form lines of a drop, in the order the service reads them, built anew for every drop;
// the address goes as it was given, untrimmed.
QStringList DropFormLines(const QString& vpnAddress);

}  // namespace zandrel::service
