#include "settings/SettingsLog.h"

#include <cstring>

// Off by default: a user who never asks for it never sees it.
Q_LOGGING_CATEGORY(lcSettings, "zandrel.settings", QtCriticalMsg)

namespace zandrel::settings {

bool LogFailure(const char* what, const QByteArray& path, const char* step, int error) {
    // The path as the file system spells it; bytes that are not text show as replacement
    // characters.
    if (error != 0) {
        qCWarning(lcSettings).noquote().nospace()
            << what << " " << QString::fromLocal8Bit(path) << " failed: " << step << ": "
            << std::strerror(error);
    } else {
        qCWarning(lcSettings).noquote().nospace()
            << what << " " << QString::fromLocal8Bit(path) << " failed: " << step;
    }
    return false;
}

}  // namespace zandrel::settings
