#pragma once

#include <QString>

namespace zandrel::settings {

// The checks a settings path passes before it is read or written: shorter than 1024 bytes
// in UTF-8, not blank, no character below U+0020, and the directory part (everything
// before the last "/", the working directory when there is none) is an existing directory.
bool PathPassesChecks(const QString& path);

}  // namespace zandrel::settings
