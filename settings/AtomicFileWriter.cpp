#include "settings/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <optional>
#include <string>

#include "settings/FileDescriptor.h"
#include "settings/PathCheck.h"

namespace zandrel::settings {

namespace {

// The same limit as the kernel's for links in one lookup.
constexpr int kMaxLinkHops = 40;

// Removes the temporary name again unless the rename has consumed it.
class TemporaryName {
public:
    explicit TemporaryName(int dirFd) : dirFd_(dirFd) {}
    ~TemporaryName() {
        if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    void Set(std::string name) { name_ = std::move(name); }
    const char* get() const { return name_.c_str(); }
    void Release() { name_.clear(); }

private:
    int dirFd_;
    std::string name_;
};

std::string Dirname(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string Basename(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the links at the end of `path` to the file they finally name, which need not
// exist. Links in the directory part are left to the kernel.
std::optional<std::string> FinalTarget(std::string path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return path;
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        path = target.starts_with('/') ? target : Dirname(path) + "/" + target;
    }
    return std::nullopt;  // a loop, or a chain too long to be meant
}

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(8, '\0');
    for (char& c : suffix) c = kChars[QRandomGenerator::system()->bounded(62)];
    return suffix;
}

std::string TemporaryNameFor(const std::string& name) {
    return "." + name + ".tmp-" + RandomSuffix();
}

bool WriteAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

struct Target {
    int dirFd;
    std::string name;
    std::optional<struct stat> existing;  // the file as it is now; nullopt when new
};

// Gives the new file the old one's owner and mode. The owner first: changing it clears the
// set-user-ID and set-group-ID bits, which the mode then puts back. Only root may give a file
// away, so a failing chown is expected and ignored.
bool CopyOwnerAndMode(int fd, const Target& target) {
    if (!target.existing) return true;
    if (::fchown(fd, target.existing->st_uid, target.existing->st_gid) != 0) {
        // Keep the group at least, where the process belongs to it.
        (void)::fchown(fd, static_cast<uid_t>(-1), target.existing->st_gid);
    }
    return ::fchmod(fd, target.existing->st_mode & 07777) == 0;
}

bool Fault(const ReplaceOptions& options, ReplaceStage stage) {
    return options.fault && !options.fault(stage);
}

bool WriteContent(int fd, const Target& target, const QByteArray& data) {
    return CopyOwnerAndMode(fd, target) && WriteAll(fd, data) && ::fsync(fd) == 0;
}

bool RenameIntoPlace(TemporaryName& temporary, const Target& target,
                     const ReplaceOptions& options) {
    if (Fault(options, ReplaceStage::Named)) return false;
    if (::renameat(target.dirFd, temporary.get(), target.dirFd, target.name.c_str()) != 0)
        return false;
    temporary.Release();
    return true;
}

// The named way: a fresh temporary name beside the target, written, then renamed.
bool ReplaceThroughNamedFile(const Target& target, const QByteArray& data,
                             const ReplaceOptions& options) {
    TemporaryName temporary(target.dirFd);
    FileDescriptor file;
    for (int attempt = 0; attempt < 100 && file.get() < 0; ++attempt) {
        const std::string name = TemporaryNameFor(target.name);
        const int fd = ::openat(target.dirFd, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        temporary.Set(name);
        file.Reset(fd);
    }
    if (file.get() < 0) return false;
    if (!WriteContent(file.get(), target, data)) return false;
    if (Fault(options, ReplaceStage::Written)) return false;
    return RenameIntoPlace(temporary, target, options);
}

// The unnamed way. Gives nullopt when the file system cannot do it, so that the caller
// takes the named way instead.
std::optional<bool> ReplaceThroughUnnamedFile(const Target& target, const QByteArray& data,
                                              const ReplaceOptions& options) {
    FileDescriptor file(::openat(target.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) return std::nullopt;
    if (!WriteContent(file.get(), target, data)) return false;
    if (Fault(options, ReplaceStage::Written)) return false;

    // Linking by the descriptor's /proc entry needs no privilege, unlike AT_EMPTY_PATH.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    TemporaryName temporary(target.dirFd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryNameFor(target.name);
        if (::linkat(AT_FDCWD, self.c_str(), target.dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.Set(name);
            return RenameIntoPlace(temporary, target, options);
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return false;
}

}  // namespace

bool ReplaceFileContents(const QString& path, const QByteArray& data,
                         const ReplaceOptions& options) {
    if (!PathPassesChecks(path)) return false;
    const std::optional<std::string> finalPath = FinalTarget(QFile::encodeName(path).toStdString());
    if (!finalPath) return false;
    const std::string directory = Dirname(*finalPath);

    FileDescriptor dir(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return false;
    Target target{dir.get(), Basename(*finalPath), std::nullopt};
    if (target.name.empty() || target.name == "." || target.name == "..") return false;

    struct stat st {};
    if (::fstatat(dir.get(), target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        // The rename replaces the directory entry without asking the file itself, so its own
        // permission is checked here, as opening it for writing would.
        if (::faccessat(dir.get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) return false;
        target.existing = st;
    } else if (errno != ENOENT) {
        return false;
    }

    bool replaced = false;
    std::optional<bool> unnamed;
    if (options.unnamedTemporary) unnamed = ReplaceThroughUnnamedFile(target, data, options);
    replaced = unnamed ? *unnamed : ReplaceThroughNamedFile(target, data, options);
    if (!replaced) return false;

    // Makes the rename itself durable; the content is already on disk, so a failure here
    // leaves a correct file either way.
    FileDescriptor syncDir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (syncDir.get() >= 0) (void)::fsync(syncDir.get());
    return true;
}

}  // namespace zandrel::settings
