#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <optional>
#include <string>

#include "settings/FileDescriptor.h"

namespace zandrel::settings {

// The file a settings path finally names: the directory it is in and its name there, every
// symbolic link on the way already followed.
struct FinalTarget {
    FileDescriptor dir;                   // from OpenDirectoryHandle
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

// Walks `path` (the file system's bytes; relative to the working directory unless it starts
// with "/") one name at a time, following symbolic links under MayFollowLink for the
// user the system checks file access against, at most 40 of them, as the kernel would. Gives
// nullopt when a link may not be followed, a directory on the way is missing or cannot be searched,
// or the path ends in "/", "." or "..". A final name that does not exist is fine: `existing` is
// then empty (a dangling link thus names the file it would create).
std::optional<FinalTarget> FindFinalTarget(const QByteArray& path);

// FindFinalTarget for a file whose content is to be read or written: nullopt also when the
// final name holds a file that MayUseFile refuses to the user the system checks file access
// against. Every refusal is logged.
std::optional<FinalTarget> FindFileToUse(const QByteArray& path);

// The regular file `target` names, opened with `access` (O_RDONLY or O_WRONLY), and what it is.
struct OpenedFile {
    FileDescriptor fd;
    struct stat st;
};

// Opens the file `target` names, only when the lookup found a regular file there: what else
// a name may hold is never opened, since opening a device runs its driver and opening a FIFO
// releases a writer at its other end. The file opened must then be the one the lookup found
// (the same device and inode), as the name may have been given to another since. nullopt
// otherwise, also when the name held nothing, logged as `what` ("loading", "saving") failing
// for `path`.
std::optional<OpenedFile> OpenRegularFile(const QByteArray& path, const FinalTarget& target,
                                          int access, const char* what);

}  // namespace zandrel::settings
