#pragma once

#include <QByteArray>
#include <functional>

namespace zandrel::settings {

// Points in a replacement by rename at which a test may make the step fail (or stop the
// process).
enum class ReplaceStage {
    Written,  // the new content is written and flushed, the temporary file may have no name yet
    Named,    // the temporary file has its name beside the target, not yet renamed
};

struct ReplaceOptions {
    // Write into an unnamed file (O_TMPFILE) and give it a name only right before the rename,
    // so a process killed while writing leaves nothing behind. Falls back to a named temporary
    // file where the file system does not offer it; tests switch it off to cover that path.
    bool unnamedTemporary = true;
    // Test seam: called at each stage; returning false fails the step there.
    std::function<bool(ReplaceStage)> fault;
};

// Replaces the whole content of the file at `path` (the file system's bytes) with `data`.
// - `path` must pass the settings path checks;
// - symbolic links are followed as FindFinalTarget follows them, so a link stays a link and
//   its target is written; a dangling link gets its target created, as opening it would;
//   a link that another user planted in a shared sticky directory is not followed;
// - a file the process may not write is left alone; anything but a regular file (a
//   directory, a FIFO) is refused;
// - a new file gets read and write for everyone, reduced by the umask; an existing one stays
//   the same file to the user: its mode, owner, group, extended attributes and ACLs and its
//   other hard links all keep;
// - where a rename can keep all that, a temporary file beside the target is written, flushed
//   and renamed over it, so the file holds either its old or its new content whatever
//   happens; otherwise the file is written over in place and flushed;
// - a failed replacement leaves no temporary file; one killed halfway may leave
//   ".<name>.tmp-XXXXXXXX" beside the target, which the next replacement removes.
// Gives true when the new content is in place.
bool ReplaceFileContents(const QByteArray& path, const QByteArray& data,
                         const ReplaceOptions& options = {});

}  // namespace zandrel::settings
