#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zandrel::http {

// What kind of proxy an endpoint is. A plain HTTP proxy is tunnelled through by the program
// itself (HttpProxyTunnel.cpp), so that its refusal reaches the caller whole; libcurl speaks to
// the others itself.
enum class ProxyKind {
    Http,     // CONNECT over plain HTTP, by the program's own tunnel
    Https,    // CONNECT over TLS to the proxy, by libcurl
    Socks4,   // SOCKS 4, by libcurl; the service's name resolved here
    Socks4a,  // SOCKS 4a: the proxy resolves the name
    Socks5,   // SOCKS 5; the name resolved here
    Socks5h,  // SOCKS 5: the proxy resolves the name
};

// A user name and password for the proxy alone, percent-decoded, byte for byte.
struct ProxyCredentials {
    QByteArray user;
    QByteArray password;
};

// A proxy, as the environment or the system's network settings name it.
struct ProxyEndpoint {
    QString host{};  // an IPv6 address without brackets
    int port = 0;
    // The Proxy-Authorization of the tunnel request of a plain HTTP proxy: Basic, of the user
    // name and password in the proxy's URL, percent-decoded; empty when the URL names none. For
    // this proxy alone, never sent to the service.
    QByteArray authorization{};
    ProxyKind kind = ProxyKind::Http;
    // For the kinds libcurl speaks to: the credentials the proxy's URL names, which libcurl
    // gives that proxy alone. None from the network settings, which hold no proxy password.
    std::optional<ProxyCredentials> credentials{};
};

}  // namespace zandrel::http
