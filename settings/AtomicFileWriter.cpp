#include "settings/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/FileSystem.h"
#include "settings/InPlaceWriter.h"
#include "settings/PathCheck.h"
#include "settings/ReplaceSeam.h"
#include "settings/SettingsFileAccess.h"
#include "settings/SettingsLog.h"

namespace zandrel::settings {

namespace {

// Temporary files are ".<name>.tmp-" and this many letters or digits: a pattern only this
// program uses, so that a stray one from a killed save can be recognised and removed.
constexpr std::size_t kSuffixLength = 8;

std::string TemporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

bool IsTemporaryNameFor(const std::string& entry, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    if (entry.size() != prefix.size() + kSuffixLength || !entry.starts_with(prefix)) return false;
    return std::all_of(
        entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
}

std::string TemporaryNameFor(const std::string& name) {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string temporary = TemporaryPrefix(name);
    for (std::size_t i = 0; i < kSuffixLength; ++i)
        temporary += kChars[QRandomGenerator::system()->bounded(62)];
    return temporary;
}

// A save killed between naming its temporary file and the rename leaves that file behind;
// the next save removes it. Failures are of no consequence: it is only litter.
void RemoveStrayTemporaries(int dirFd, const std::string& name) {
    const int listing = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listing), &::closedir);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> strays;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsTemporaryNameFor(entry->d_name, name)) strays.emplace_back(entry->d_name);
    }
    for (const std::string& stray : strays) {
        struct stat st {};
        if (::fstatat(dirFd, stray.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            (void)::unlinkat(dirFd, stray.c_str(), 0);
    }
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

// Gives the new file the old one's owner, group and mode. False where it cannot (only root may
// give a file away, and only to a group it is in may a user give one), which is checked on the
// result, since the kernel drops a set-group-ID bit silently. The owner first: changing it
// clears the set-ID bits, which the mode then puts back.
bool TakeOwnerAndMode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0) return false;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777);
}

// The file that is written and then renamed over the target. Its name, while it has one, is
// removed again unless the rename has consumed it.
class TemporaryFile {
public:
    explicit TemporaryFile(int dirFd) : dirFd_(dirFd) {}
    ~TemporaryFile() {
        if (!name_.empty()) ::unlinkat(dirFd_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return file_.get(); }

    // An unnamed file where the system has them, else a named one.
    bool Create(const std::string& target, bool unnamed) {
        if (unnamed) {
            file_ = CreateUnnamedFile(dirFd_);
            if (file_.get() >= 0) return true;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryNameFor(target);
            file_.Reset(::openat(dirFd_, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
            if (file_.get() >= 0) {
                name_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Gives an unnamed file its temporary name beside the target; a named one has it already.
    bool GiveName(const std::string& target) {
        if (!name_.empty()) return true;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = TemporaryNameFor(target);
            if (NameUnnamedFile(file_.get(), dirFd_, name)) {
                name_ = name;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    bool RenameOver(const std::string& target) {
        if (::renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) != 0) return false;
        name_.clear();
        return true;
    }

private:
    int dirFd_;
    FileDescriptor file_;
    std::string name_;
};

// What decides between the two ways of writing the file.
struct RenameFacts {
    bool singleLink = false;        // no other name of the file would keep the old content
    bool temporaryMade = false;     // a new file could be made beside it: the directory is
                                    // writable
    bool ownerKept = false;         // the new file has the old one's owner, group and mode
    bool attributesCopied = false;  // and its extended attributes, ACLs among them
};

enum class Way { Rename, InPlace };

// A rename puts a new file in the old one's place: the file then holds its old or its new
// content whatever happens, but it is the same file to the user only when nothing tied to the
// old one is lost on the way. Where anything would be (its other hard links, its owner or
// group, its attributes), or no new file can be made beside it, the file is written over in
// place, as careful editors do: it keeps all it has, at the price of a save cut short while
// it writes leaving it half-written (a full disk does not: the room is reserved first). (A
// sticky directory refuses the rename only over a file of another user, which the owner
// already rules out.)
Way ChooseWay(const RenameFacts& facts) {
    return facts.singleLink && facts.temporaryMade && facts.ownerKept && facts.attributesCopied
               ? Way::Rename
               : Way::InPlace;
}

bool Fault(const ReplaceSeam& seam, ReplaceStage stage) { return seam.fault && !seam.fault(stage); }

bool ReplaceByRename(const QByteArray& path, TemporaryFile& temporary,
                     const files::FinalTarget& target, const QByteArray& data,
                     const ReplaceSeam& seam) {
    if (!WriteAll(temporary.fd(), data) || !FlushToDisk(temporary.fd()))
        return LogFailure("saving", path, "cannot write the new file beside it", errno);
    if (Fault(seam, ReplaceStage::Written)) return false;
    if (!temporary.GiveName(target.name))
        return LogFailure("saving", path, "cannot name the new file beside it", errno);
    if (Fault(seam, ReplaceStage::Named)) return false;
    if (!temporary.RenameOver(target.name))
        return LogFailure("saving", path, "cannot rename the new file over it", errno);
    qCDebug(lcSettings).noquote() << "replaced" << QString::fromLocal8Bit(path) << "by rename";
    return true;
}

}  // namespace

bool ReplaceFileContents(const QByteArray& path, const QByteArray& data) {
    return ReplaceFileContents(path, data, ReplaceSeam{});
}

bool ReplaceFileContents(const QByteArray& path, const QByteArray& data, const ReplaceSeam& seam) {
    if (!PathPassesChecks(path))
        return LogFailure("saving", path, "the path is not acceptable or its directory is missing",
                          0);
    const std::optional<files::FinalTarget> target = FindFileToUse(path);
    if (!target) return false;
    const int dir = target->dir.get();
    if (target->existing) {
        if (!S_ISREG(target->existing->st_mode))
            return LogFailure("saving", path, "not a regular file", 0);
        // A rename replaces the directory entry without asking the file itself, so its own
        // permission is checked here, as opening it for writing would.
        if (::faccessat(dir, target->name.c_str(), W_OK, AT_EACCESS) != 0)
            return LogFailure("saving", path, "the file may not be written", errno);
    }
    RemoveStrayTemporaries(dir, target->name);

    // Each fact is learnt only while the ones before it hold; a new file has nothing to keep.
    RenameFacts facts;
    TemporaryFile temporary(dir);
    const std::optional<struct stat>& old = target->existing;
    facts.singleLink = !old || old->st_nlink == 1;
    facts.temporaryMade = facts.singleLink && temporary.Create(target->name, seam.unnamedTemporary);
    facts.ownerKept = facts.temporaryMade && (!old || TakeOwnerAndMode(temporary.fd(), *old));
    facts.attributesCopied =
        facts.ownerKept && (!old || CopyExtendedMetadata(dir, target->name, temporary.fd()));
    const bool written = ChooseWay(facts) == Way::Rename
                             ? ReplaceByRename(path, temporary, *target, data, seam)
                             : WriteInPlace(path, *target, data, seam.reservation);
    if (!written) return false;

    // Makes a rename or a new file's entry durable; the content is already on disk, so a
    // failure here leaves a correct file either way.
    FileDescriptor syncDir(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (syncDir.get() >= 0) (void)FlushToDisk(syncDir.get());
    return true;
}

}  // namespace zandrel::settings
