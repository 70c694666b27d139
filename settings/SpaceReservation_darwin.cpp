// Reserving space on macOS with fcntl(2) F_PREALLOCATE: it takes blocks beyond the file's
// physical end (F_PEOFPOSMODE) without changing its length, all of them or none
// (F_ALLOCATEALL). File systems without it refuse; the caller then writes the tail first.
// Written from Apple's manual pages; compiled by scripts/check-darwin-build, run by no machine of
// ours.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

int ReserveSpace(int fd, off_t length) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    // The blocks the file holds now (st_blocks counts 512-byte units, stat(2)) stay its own.
    const off_t held = static_cast<off_t>(st.st_blocks) * 512;
    if (length <= held) return 0;
    fstore_t store{};
    store.fst_flags = F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_offset = 0;
    store.fst_length = length - held;
    if (::fcntl(fd, F_PREALLOCATE, &store) != -1) return 0;
    // ENOTSUP from a file system that reserves nothing: the caller's fallback takes over.
    return errno == ENOTSUP ? EOPNOTSUPP : errno;
}

}  // namespace zandrel::settings
