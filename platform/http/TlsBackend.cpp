#include "platform/http/TlsBackend.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <QRegularExpression>

namespace zandrel::http {

QString TlsBackendProblem(const char* curlTls, unsigned long linkedOpenSsl) {
    const QString name = QString::fromLatin1(curlTls ? curlTls : "");
    static const QRegularExpression openSsl(QStringLiteral("^OpenSSL/(\\d+)\\."));
    // A libcurl built for several TLS libraries names them all, those it does not use in
    // parentheses; only the one it uses counts.
    QString inUse;
    for (const QString& part : name.split(u' ', Qt::SkipEmptyParts)) {
        if (!part.startsWith(u'(')) {
            inUse = part;
            break;
        }
    }
    const auto match = openSsl.match(inUse);
    const unsigned long ourMajor = linkedOpenSsl >> 28;
    if (!match.hasMatch()) {
        return QStringLiteral(
                   "libcurl uses %1 for TLS, but this program needs libcurl built on OpenSSL %2")
            .arg(name.isEmpty() ? QStringLiteral("no TLS library") : name)
            .arg(ourMajor);
    }
    if (match.captured(1).toULong() != ourMajor) {
        return QStringLiteral("libcurl uses %1, but this program is built with OpenSSL %2")
            .arg(name)
            .arg(ourMajor);
    }
    return {};
}

QString TlsBackendProblem() {
    // A libcurl that can use several TLS libraries is asked for OpenSSL before anything else
    // of it runs; one that has only another answers with the rule's text below.
    curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return TlsBackendProblem(info ? info->ssl_version : nullptr, OpenSSL_version_num());
}

}  // namespace zandrel::http
