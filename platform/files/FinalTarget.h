// A path followed safely: every symbolic link on the way judged before it is followed, a file
// another user planted in a shared sticky directory refused, and only the regular file the
// lookup found ever opened. Every refusal says which step refused and why, for the caller's
// log; nothing here logs.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <optional>
#include <string>

#include "platform/files/FileDescriptor.h"

namespace zandrel::files {

// The file a path finally names: the directory it is in and its name there, every symbolic
// link on the way already followed.
struct FinalTarget {
    FileDescriptor dir;                   // a handle to look names up and make files in
    std::string name;                     // never a symbolic link, ".", ".." or empty
    std::optional<struct stat> existing;  // what the name holds now; nullopt when nothing
};

// Whether a link may be followed, by the rule of the kernel's fs.protected_symlinks made
// stricter: in a sticky directory that others may write (its group or everyone), another user
// may have planted it to make us write where they cannot, so it is followed only when it
// belongs to `follower` or to the directory's owner. Applied whatever the machine's own
// setting of that rule.
bool MayFollowLink(const struct stat& directory, const struct stat& link, uid_t follower);

// Whether a file may be read or written, by the same rule as links: in a sticky directory
// that others may write, a file that belongs to neither `user` nor the directory's owner was
// put there by another user, who would choose what is read from it and read back what is
// written to it. The kernel's fs.protected_regular refuses creating opens of such files for
// the same reason, but only where it is on, and an open without O_CREAT passes it.
bool MayUseFile(const struct stat& directory, const struct stat& file, uid_t user);

// Why a lookup or an open refused: the step, in words for a log line ("too many symbolic
// links"), and the system's error (errno), 0 where it gave none.
struct Refusal {
    const char* step = "";
    int error = 0;
};

// Walks `path` (the file system's bytes; relative to the working directory unless it starts
// with "/") one name at a time, following symbolic links under MayFollowLink for the
// user the system checks file access against, at most 40 of them, as the kernel would. Gives
// nullopt when a link may not be followed, a directory on the way is missing or cannot be searched,
// or the path ends in "/", "." or "..". A final name that does not exist is fine: `existing` is
// then empty (a dangling link thus names the file it would create). Why it refused goes to
// `refusal` when given.
std::optional<FinalTarget> FindFinalTarget(const QByteArray& path, Refusal* refusal = nullptr);

// FindFinalTarget for a file whose content is to be read or written: nullopt also when the
// final name holds a file that MayUseFile refuses to the user the system checks file access
// against.
std::optional<FinalTarget> FindFileToUse(const QByteArray& path, Refusal* refusal = nullptr);

// The regular file a FinalTarget names, opened with `access` (O_RDONLY or O_WRONLY), and what
// it is.
struct OpenedFile {
    FileDescriptor fd;
    struct stat st;
};

// Opens the file `target` names, only when the lookup found a regular file there: what else
// a name may hold is never opened, since opening a device runs its driver and opening a FIFO
// releases a writer at its other end. The file opened must then be the one the lookup found
// (the same device and inode), as the name may have been given to another since. nullopt
// otherwise, also when the name held nothing.
std::optional<OpenedFile> OpenRegularFile(const FinalTarget& target, int access,
                                          Refusal* refusal = nullptr);

}  // namespace zandrel::files
