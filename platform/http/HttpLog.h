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

// Text that may quote URLs, such as libcurl's error text (which quotes a proxy URL it cannot
// use whole), with the user info of every URL in it removed: "scheme://user:password@host"
// becomes "scheme://host", whatever the scheme, wherever the URL stands in the text, and
// whatever characters the password holds unencoded. A quoted "user:password@host" loses its
// user info the same way. Where a URL's end is not plain, more is removed rather than less.
QString WithoutUrlUserInfo(const QString& text);

}  // namespace zandrel::http
