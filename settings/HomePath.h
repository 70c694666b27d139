#pragma once

#include <QString>

namespace zandrel::settings {

// "HOME" when it is set and not empty (used as it stands, relative or not), else the home
// directory the user database records for the real user id, else the empty text.
QString HomePath();

// True when `path` names an existing directory, symbolic links followed; a relative path is
// taken from the working directory. The empty text names nothing.
bool IsExistingDirectory(const QString& path);

}  // namespace zandrel::settings
