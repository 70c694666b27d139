#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace zandrel::settings {

// Points in a replacement at which a test may make the step fail (or stop the process).
enum class ReplaceStage {
    Written,  // the new content is written and flushed, the temporary file has no name yet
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

// Replaces the whole content of the file at `path` with `data` so that the file holds either
// its old or its new content, whatever happens meanwhile:
// - `path` must pass the settings path checks;
// - symbolic links are followed, so a link stays a link and its target is replaced; a
//   dangling link gets its target created, as opening it for writing would;
// - a file the process may not write is left alone (the rename would not ask the file);
//   anything but a regular file (a directory, a FIFO) is refused;
// - a new file gets read and write for everyone, reduced by the umask; an existing one keeps
//   its mode and, where the process may set it, its owner and group;
// - the data is flushed to disk before the rename, the directory after it;
// - no temporary file is left after any failure.
// Gives true when the new content is in place.
bool ReplaceFileContents(const QString& path, const QByteArray& data,
                         const ReplaceOptions& options = {});

}  // namespace zandrel::settings
