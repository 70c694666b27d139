#pragma once

#include <QString>
#include <string>

namespace zandrel::demo {

// Writes the PEM file at `from` to `to` (the file system's bytes), replacing in one step what
// `to` names, so that a client never reads half a certificate. Symbolic links on the way are
// followed by the settings' rule: in a sticky directory others may write, only a link of the
// user's own or of the directory's owner; any other is refused rather than written through,
// since another user may have planted it to have one of our files overwritten. The new file
// is created afresh and never through a link. Throws std::runtime_error when not written.
void WriteCaFile(const QString& from, const std::string& to);

}  // namespace zandrel::demo
