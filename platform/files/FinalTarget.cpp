#include "platform/files/FinalTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/files/FileSystemLookup.h"

namespace zandrel::files {

namespace {

// Notes why, where the caller asked, and gives nothing for the caller to return.
std::nullopt_t Refuse(Refusal* refusal, const char* step, int error) {
    if (refusal) *refusal = Refusal{step, error};
    return std::nullopt;
}

// The same limit as the kernel's for links in one lookup.
constexpr int kMaxLinkHops = 40;

// The names of `path` in order; empty names (from "//" or a trailing "/") are kept, so that
// a trailing "/" stays visible to the caller.
void PrependNames(std::deque<std::string>& names, const std::string& path) {
    std::deque<std::string> split;
    std::string::size_type start = path.starts_with('/') ? 1 : 0;
    for (;;) {
        const auto slash = path.find('/', start);
        split.push_back(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    names.insert(names.begin(), split.begin(), split.end());
}

std::optional<std::string> ReadLinkAt(int dir, const std::string& name, off_t size) {
    std::string target(static_cast<std::size_t>(size > 0 ? size : 255) + 1, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// Whether `entry` in `directory` may be trusted by `user`: in a sticky directory that others
// may write, only what `user` or the directory's owner put there. Group-writable counts as
// well as world-writable: in a sticky home shared by a team (mode 1770), every member may
// plant a link or a file, and the kernel's rules would not stop it.
bool MayTrust(const struct stat& directory, const struct stat& entry, uid_t user) {
    const bool shared = (directory.st_mode & S_ISVTX) && (directory.st_mode & (S_IWOTH | S_IWGRP));
    return !shared || entry.st_uid == user || entry.st_uid == directory.st_uid;
}

}  // namespace

bool MayFollowLink(const struct stat& directory, const struct stat& link, uid_t follower) {
    return MayTrust(directory, link, follower);
}

bool MayUseFile(const struct stat& directory, const struct stat& file, uid_t user) {
    return MayTrust(directory, file, user);
}

std::optional<FinalTarget> FindFinalTarget(const QByteArray& path, Refusal* refusal) {
    if (path.isEmpty()) return Refuse(refusal, "the path is empty", 0);
    const std::string text = path.toStdString();
    FileDescriptor dir = OpenDirectoryHandle(AT_FDCWD, text.starts_with('/') ? "/" : ".");
    std::deque<std::string> names;
    PrependNames(names, text);
    const uid_t follower = FileSystemUser();

    const auto fail = [&](const char* step, int error) { return Refuse(refusal, step, error); };
    int hops = 0;
    while (!names.empty()) {
        if (dir.get() < 0) return fail("a directory on the way cannot be opened", errno);
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name.empty() || name == "." || name == "..") {
            if (last) return fail("the path names a directory", 0);
            if (name == "..") dir = OpenDirectoryHandle(dir.get(), "..");
            continue;
        }

        struct stat st {};
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) return FinalTarget{std::move(dir), name, std::nullopt};
            return fail("a name on the way cannot be looked up", errno);
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat dirStat {};
            if (++hops > kMaxLinkHops) return fail("too many symbolic links", ELOOP);
            if (::fstat(dir.get(), &dirStat) != 0)
                return fail("a directory on the way cannot be examined", errno);
            if (!MayFollowLink(dirStat, st, follower))
                return fail(
                    "a symbolic link in a shared sticky directory belongs to another user "
                    "and is not followed",
                    0);
            const std::optional<std::string> target = ReadLinkAt(dir.get(), name, st.st_size);
            if (!target) return fail("a symbolic link cannot be read", errno);
            if (target->starts_with('/')) dir = OpenDirectoryHandle(AT_FDCWD, "/");
            PrependNames(names, *target);
            continue;
        }
        if (last) return FinalTarget{std::move(dir), name, st};
        dir = OpenDirectoryHandle(dir.get(), name.c_str());
    }
    return fail("the path names a directory", 0);
}

std::optional<FinalTarget> FindFileToUse(const QByteArray& path, Refusal* refusal) {
    std::optional<FinalTarget> target = FindFinalTarget(path, refusal);
    if (!target || !target->existing) return target;
    struct stat dirStat {};
    if (::fstat(target->dir.get(), &dirStat) != 0) {
        return Refuse(refusal, "the file's directory cannot be examined", errno);
    }
    if (!MayUseFile(dirStat, *target->existing, FileSystemUser())) {
        return Refuse(refusal,
                      "a file in a shared sticky directory belongs to another user and is "
                      "neither read nor written",
                      0);
    }
    return target;
}

std::optional<OpenedFile> OpenRegularFile(const FinalTarget& target, int access, Refusal* refusal) {
    if (!target.existing) return Refuse(refusal, "cannot open the file", ENOENT);
    if (!S_ISREG(target.existing->st_mode)) return Refuse(refusal, "not a regular file", 0);
    // O_NOFOLLOW: a link put there since the lookup has not passed the rule for links.
    // O_NONBLOCK: a FIFO put there since cannot hang the open; it is refused below.
    OpenedFile file{FileDescriptor(::openat(target.dir.get(), target.name.c_str(),
                                            access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)),
                    {}};
    if (file.fd.get() < 0) return Refuse(refusal, "cannot open the file", errno);
    if (::fstat(file.fd.get(), &file.st) != 0) {
        return Refuse(refusal, "cannot examine the file", errno);
    }
    if (file.st.st_dev != target.existing->st_dev || file.st.st_ino != target.existing->st_ino) {
        return Refuse(refusal, "the name was given to another file while it was being opened", 0);
    }
    return file;
}

}  // namespace zandrel::files
