// What saving the settings file needs from the file system beyond plain POSIX calls (what
// finding it safely needs is platform/files' FileSystemLookup.h). Each concern is implemented
// once per system, in a file named for it (…_linux.cpp, …_posix.cpp, …_darwin.cpp); the CMake
// choice ZANDREL_FILESYSTEM picks the set. The rest of settings/ includes only this header.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/FileDescriptor.h"

namespace zandrel::settings {

using files::FileDescriptor;

// --- Unnamed temporary files (UnnamedFile_*.cpp) ---------------------------------------------

// A new regular file in the directory `dirFd` that has no name yet, open for writing, with
// read and write for everyone reduced by the umask. Invalid where the system or the file system
// has no such files, or could not give it a name later: the caller makes a named one instead.
FileDescriptor CreateUnnamedFile(int dirFd);

// Gives the file CreateUnnamedFile made the name `name` in `dirFd`. False with errno set (EEXIST
// when the name is taken).
bool NameUnnamedFile(int fd, int dirFd, const std::string& name);

// --- Metadata beyond owner and mode (FileMetadata_*.cpp) -------------------------------------

// Makes the extended attributes and ACLs of the new file `fd` those of the file `name` in
// `dirFd`, removing any the new file got from its directory that the old one does not have.
// False when that cannot be vouched for, which sends the save in place, where the file keeps
// whatever it carries.
bool CopyExtendedMetadata(int dirFd, const std::string& name, int fd);

// --- Flushing to the disk (DiskFlush_*.cpp) --------------------------------------------------

// Puts what was written to `fd` (a file or a directory) on the disk itself before returning.
// False with errno set when the system reports a failure.
bool FlushToDisk(int fd);

// --- Reserving space (SpaceReservation_*.cpp) ------------------------------------------------

// Takes the blocks for the first `length` bytes of the file `fd` without changing its length
// or content, so that writing that many bytes from its start cannot run out of space. 0 when
// done; else an errno value: EOPNOTSUPP where this system or file system reserves nothing
// ahead (the caller then writes the tail first), anything else when there is no room.
int ReserveSpace(int fd, off_t length);

}  // namespace zandrel::settings
