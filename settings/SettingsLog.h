// The settings' part of the log (category "zandrel.settings", off unless turned on): what was
// read and written where, and why a load or a save failed, with the system's own words.
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <cerrno>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace zandrel::settings {

// Logs that `what` ("loading", "saving", "looking up") the file at `path` failed at `step`,
// with the text of `error` (errno; 0 where the system gave none), and gives false for the
// caller to return.
bool LogFailure(const char* what, const QByteArray& path, const char* step, int error = errno);

}  // namespace zandrel::settings
