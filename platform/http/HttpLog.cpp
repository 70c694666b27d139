#include "platform/http/HttpLog.h"

#include <QUrl>

// Off by default: a user who never asks for it never sees it.
Q_LOGGING_CATEGORY(lcHttp, "zandrel.http", QtCriticalMsg)

namespace zandrel::http {

QString LoggableUrl(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

}  // namespace zandrel::http
