#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "platform/http/ProxyEndpoint.h"

namespace zandrel::http {

// A proxy variable's value read into the proxy it names, or why it names none the program can
// use. The program reads it before libcurl sees anything of it, and gives libcurl only what it
// read (LibcurlProxyUrl), so libcurl's own words never quote the variable, user info and all.
struct ParsedProxy {
    std::optional<ProxyEndpoint> proxy;
    // When there is none: what is wrong, in words that name the part (scheme, host, port, a
    // character) and never quote the user info.
    QString problem;
};

// Reads "[scheme://][user[:password]@]host[:port][/…]" as libcurl reads a proxy:
// - the scheme, in any case, is http (also when there is none), https, socks (SOCKS 4), socks4,
//   socks4a, socks5 or socks5h; any other is refused;
// - user and password are percent-decoded byte for byte (bytes beyond ASCII stay as they are);
//   a user alone has an empty password; a '%' that starts no escape, or an escape that decodes to
//   a control character, is refused;
// - the host is a name, an IPv4 address or an IPv6 address in brackets;
// - the port is decimal, 1 to 65535; without one, 1080 (libcurl's default for every kind but
//   https, whose default is 443);
// - what follows the host and port (a path) is ignored, as libcurl ignores it;
// - a space or a control character anywhere is refused, as libcurl's URL parser refuses it.
ParsedProxy ParseProxyUrl(QByteArrayView value);

// The URL that gives libcurl exactly this proxy (CURLOPT_PROXY): its kind's scheme, the
// credentials percent-encoded again, the host (an IPv6 address in brackets) and the port.
QByteArray LibcurlProxyUrl(const ProxyEndpoint& proxy);

// The Basic credentials of a plain HTTP proxy's tunnel request, of a user name and password.
QByteArray BasicAuthorization(const ProxyCredentials& credentials);

}  // namespace zandrel::http
