#pragma once

#include <QString>

namespace zandrel::service {

// Sent as User-Agent on every request; the service may rely on it.
inline constexpr char kUserAgent[] = "Embarcadero URI Client/1.0";

// The current-address lookup.
QString MyIpUrl(const QString& serviceUrl);
// The session drop.
QString VpnSessionsUrl(const QString& serviceUrl);

}  // namespace zandrel::service
