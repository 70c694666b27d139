#pragma once

#include <QString>
#include <QStringList>

namespace zandrel::httpsserver {

// A certificate authority and a server certificate signed by it, made afresh when a server starts
// and written as PEM files into a directory the caller owns.
struct ServerCertificates {
    QString caFile;    // the CA certificate, to be trusted by the client
    QString certFile;  // the server certificate followed by nothing else
    QString keyFile;   // the server's private key

    // serverNames become the certificate's subjectAltName entries: IP addresses where they
    // parse as such, DNS names otherwise. Throws std::runtime_error when OpenSSL fails.
    static ServerCertificates Make(const QString& directory,
                                   const QStringList& serverNames = {QStringLiteral("127.0.0.1"),
                                                                     QStringLiteral("localhost")});
};

}  // namespace zandrel::httpsserver
