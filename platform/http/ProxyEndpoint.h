#pragma once

#include <QByteArray>
#include <QString>

namespace zandrel::http {

// A plain HTTP proxy, as the environment or the system's network settings name it.
struct ProxyEndpoint {
    QString host;
    int port = 0;
    // The Proxy-Authorization of the tunnel request: Basic, of the user name and password in
    // the proxy's URL, percent-decoded; empty when the URL names none. For this proxy alone,
    // never sent to the service.
    QByteArray authorization;
};

}  // namespace zandrel::http
