#include "settings/InPlaceWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "settings/FileSystem.h"
#include "settings/SettingsFileAccess.h"
#include "settings/SettingsLog.h"

namespace zandrel::settings {

namespace {

// Writes `size` bytes from `data` at `offset`, however many calls the system takes.
bool WriteAllAt(int fd, const char* data, qsizetype size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, static_cast<std::size_t>(size), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;  // a write that makes no progress has no room
            return false;
        }
        data += n;
        size -= n;
        offset += n;
    }
    return true;
}

// Writes the part of `data` beyond the old end first, so that every block the new content needs
// is taken before the old bytes are touched; where that fails, the file is cut back to its old
// length and holds its old content again. Used where the system or the file system reserves
// nothing ahead (ReserveSpace gives EOPNOTSUPP). Not posix_fallocate: glibc's emulation of it
// reads the file, which may be write-only to us, and writes zeros, which a failure halfway
// would leave after the old content.
bool ReserveByWritingTheTail(int fd, off_t oldSize, const QByteArray& data) {
    if (data.size() <= oldSize) return true;
    if (WriteAllAt(fd, data.constData() + oldSize, data.size() - oldSize, oldSize)) return true;
    const int error = errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::ftruncate(fd, oldSize) == 0 || errno != EINTR) break;
    }
    errno = error;
    return false;
}

// Makes sure that writing `data` over the file from its start cannot run out of space. The
// reservation leaves the file's length and content as they are, so a failure or a kill right
// after leaves the old content exactly as it was.
bool Reserve(int fd, off_t oldSize, const QByteArray& data, Reservation reservation) {
    if (data.isEmpty()) return true;
    if (reservation == Reservation::Allocate) {
        const int error = ReserveSpace(fd, data.size());
        if (error == 0) return true;
        errno = error;
        if (error != EOPNOTSUPP) return false;
    }
    return ReserveByWritingTheTail(fd, oldSize, data);
}

}  // namespace

// An existing file is opened, for writing without truncate, only when it is the regular file
// the lookup found (OpenRegularFile). Where the lookup found nothing, the file is made new
// (O_EXCL): one that took the name since is another's to write, not ours. O_NOFOLLOW since the
// links are followed already, and one put there since has not passed the rule.
bool WriteInPlace(const QByteArray& path, const files::FinalTarget& target, const QByteArray& data,
                  Reservation reservation) {
    FileDescriptor file;
    off_t oldSize = 0;
    if (target.existing) {
        std::optional<files::OpenedFile> opened = OpenRegularFile(path, target, O_WRONLY, "saving");
        if (!opened) return false;
        file = std::move(opened->fd);
        oldSize = opened->st.st_size;
    } else {
        file.Reset(::openat(target.dir.get(), target.name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.get() < 0) return LogFailure("saving", path, "cannot create the file", errno);
    }
    if (!Reserve(file.get(), oldSize, data, reservation))
        return LogFailure("saving", path, "no room for the new content; the file is unchanged",
                          errno);
    // Over the old bytes, then cut to the new length: at no moment is the file emptied.
    if (!WriteAllAt(file.get(), data.constData(), data.size(), 0) ||
        ::ftruncate(file.get(), data.size()) != 0 || !FlushToDisk(file.get()))
        return LogFailure("saving", path, "cannot write the file in place", errno);
    qCDebug(lcSettings).noquote() << "wrote" << QString::fromLocal8Bit(path) << "in place";
    return true;
}

}  // namespace zandrel::settings
