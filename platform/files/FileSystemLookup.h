// What following a path safely needs from the file system beyond plain POSIX calls. Each
// concern is implemented once per system, in a file named for it (…_linux.cpp, …_posix.cpp);
// the CMake choice ZANDREL_FILESYSTEM picks the set, as it does for the settings' own.
#pragma once

#include <sys/types.h>

#include "platform/files/FileDescriptor.h"

namespace zandrel::files {

// --- Directory handles (DirectoryHandle_*.cpp) ----------------------------------------------

// `name` in the directory `at` (or AT_FDCWD), opened as a directory to look names up in and
// to make, rename and remove files in, never through a symbolic link. Invalid (errno set) when
// that cannot be done. Where the system allows, a directory the process may search but not
// read opens too.
FileDescriptor OpenDirectoryHandle(int at, const char* name);

// --- The file-system user (FileSystemUser_*.cpp) ---------------------------------------------

// The user id the system checks file access against for this process.
uid_t FileSystemUser();

}  // namespace zandrel::files
