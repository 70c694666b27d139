// The HTTP client's part of the log (category "zandrel.http", off unless turned on): each
// attempt with its status, time and connection, each challenge and whether credentials were
// offered, and why an exchange failed, as libcurl and OpenSSL put it. Never a password, an
// Authorization header, a Digest response or a cookie's value: no header is ever logged.
#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace zandrel::http {

// A URL as it may be logged: without user name and password, should one ever carry them.
QString LoggableUrl(const QString& url);

}  // namespace zandrel::http
