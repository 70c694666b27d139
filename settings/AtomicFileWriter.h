#pragma once

#include <QByteArray>

namespace zandrel::settings {

// Replaces the whole content of the file at `path` (the file system's bytes) with `data`.
// - `path` must pass the settings path checks;
// - symbolic links are followed as FindFinalTarget follows them, so a link stays a link and
//   its target is written; a dangling link gets its target created, as opening it would;
//   a link that another user planted in a shared sticky directory is not followed, and a file
//   another user planted there is neither read nor written (FindFileToUse);
// - a file the process may not write is left alone; anything but a regular file (a
//   directory, a FIFO, a device) is refused without being opened;
// - a new file gets read and write for everyone, reduced by the umask; an existing one stays
//   the same file to the user: its mode, owner, group, extended attributes and ACLs and its
//   other hard links all keep;
// - where a rename can keep all that, a temporary file beside the target is written, flushed
//   and renamed over it, so the file holds either its old or its new content whatever
//   happens; otherwise the file is written over in place: the space for the new content is
//   reserved first, so a save that finds no room leaves the old content whole;
// - a failed replacement leaves no temporary file; one killed halfway may leave
//   ".<name>.tmp-XXXXXXXX" beside the target, which the next replacement removes.
// Gives true when the new content is in place.
bool ReplaceFileContents(const QByteArray& path, const QByteArray& data);

}  // namespace zandrel::settings
