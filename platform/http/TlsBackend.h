#pragma once

#include <QString>

namespace zandrel::http {

// Why the libcurl this program runs with cannot serve it, or empty when it can. The extra CA
// goes into libcurl's TLS context through our own OpenSSL, so libcurl must use OpenSSL, of the
// same major version as the one we are linked with; any other TLS library (Secure Transport,
// LibreSSL, another OpenSSL) would be handed a context it cannot read. Asked once at start,
// so that such a build refuses to run rather than fail every request.
QString TlsBackendProblem();

// The rule itself: libcurl's name for its TLS library ("OpenSSL/3.0.11") against our
// OpenSSL's version number (OPENSSL_VERSION_NUMBER's form).
QString TlsBackendProblem(const char* curlTls, unsigned long linkedOpenSsl);

}  // namespace zandrel::http
