#pragma once

#include <QByteArray>

namespace zandrel::settings {

// Paths are the file system's bytes from the environment to the system calls: a home whose
// name is not valid UTF-8 is still a home.

// "HOME" when it is set and not empty (used as it stands, relative or not), else the home
// directory the user database records for the real user id, else the empty path.
QByteArray HomePath();

// True when `path` names an existing directory, symbolic links followed; a relative path is
// taken from the working directory. The empty path names nothing.
bool IsExistingDirectory(const QByteArray& path);

}  // namespace zandrel::settings
