// Replacing the settings file without ever losing it: permissions that must bite (run as an
// unprivileged user, since the suite may run as root), modes and owners kept, symbolic links,
// files and links another user planted, only the regular file looked up ever opened, and
// saves that fail or are killed halfway.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <QProcess>
#include <QRegularExpression>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/files/FileDescriptor.h"
#include "platform/files/FinalTarget.h"
#include "settings/AtomicFileWriter.h"
#include "settings/InPlaceWriter.h"
#include "settings/ReplaceSeam.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFileAccess.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace zandrel::settings;
using zandrel::files::FileDescriptor;
using zandrel::files::FinalTarget;
using zandrel::files::FindFinalTarget;
using zandrel::test::ChildEnd;
using zandrel::test::LoadCalls;
using zandrel::test::LoadRecording;
using zandrel::test::ModeOf;
using zandrel::test::Native;
using zandrel::test::ReadBytes;
using zandrel::test::RunInChild;
using zandrel::test::ScopedUmask;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

constexpr uid_t kNobody = 65534;
const QByteArray kOld = R"({"user":"alice","vpn":"10.0.0.7"})";
const QByteArray kNew = R"({"user":"bob","vpn":"10.9.9.9"})";
const LoadCalls kOldCalls = {{"vpn", "10.0.0.7"}, {"user", "alice"}};

bool IsRoot() { return ::geteuid() == 0; }

// What the file-system set this build was made with offers. Only the Linux set makes unnamed
// temporary files. The POSIX set cannot see extended attributes or ACLs, so it never renames a
// new file over an existing one, which could lose them: every existing file is written in
// place, and only a file that does not exist yet is made by rename.
constexpr std::string_view kFileSystem = ZANDREL_FILESYSTEM;
constexpr bool kUnnamedFiles = kFileSystem == "linux";
constexpr bool kRenamesExistingFiles = kFileSystem != "posix";

// The probe runs in a process of its own: as an unprivileged user when the suite runs as
// root, else as the suite's own user, for whom the permissions bite already.
class Probe {
public:
    struct Result {
        bool killed = false;
        int exitCode = -1;
        QByteArray output;
    };

    static uid_t User() { return IsRoot() ? kNobody : ::geteuid(); }

    // The arguments are bytes, percent-encoded on the command line.
    // `group`: a supplementary group the unprivileged user is in besides its own.
    static Result Run(const QByteArrayList& args, std::optional<gid_t> group = std::nullopt) {
        static TempDir home;  // a copy of the probe where the unprivileged user may run it
        static const QString program = [] {
            const QString copy = home.file("settings_probe");
            QFile::copy(QStringLiteral(ZANDREL_SETTINGS_PROBE), copy);
            ::chmod(Native(copy).constData(), 0755);
            return copy;
        }();
        QStringList encoded;
        for (const QByteArray& arg : args) encoded << QString::fromLatin1(arg.toPercentEncoding());
        QProcess process;
        if (IsRoot()) {
            const QString groups = group ? QStringLiteral("--groups=%1").arg(*group)
                                         : QStringLiteral("--clear-groups");
            process.start(QStringLiteral("setpriv"),
                          QStringList{"--reuid=65534", "--regid=65534", groups, program} + encoded);
        } else {
            process.start(program, encoded);
        }
        Result result;
        if (!process.waitForFinished(120000)) return result;
        result.killed = process.exitStatus() == QProcess::CrashExit;
        result.exitCode = process.exitCode();
        result.output = process.readAllStandardOutput();
        return result;
    }

    static LoadCalls Load(const QByteArray& path, std::optional<gid_t> group = std::nullopt) {
        LoadCalls calls;
        for (const QByteArray& line : Run({"load", path}, group).output.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space < 0) continue;
            calls.emplace_back(
                QString::fromUtf8(line.left(space)),
                QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(space + 1))));
        }
        return calls;
    }

    static void Save(const QByteArray& path, std::optional<gid_t> group = std::nullopt) {
        Run({"save", path, "bob", "10.9.9.9"}, group);
    }
};

// In a forked child, before it saves: becomes the probe's user, with no other group.
bool BecomeTheUser() {
    if (!IsRoot()) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

QString ReadLink(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(Native(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

bool SupportsUnnamedFiles(const QString& dir) {
    if (!kUnnamedFiles) return false;
    FileDescriptor fd(::open(Native(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    return fd.get() >= 0;
}

class SettingsSafetyTest : public ::testing::Test {
protected:
    TempDir dir;
    QString name = QLatin1String(kFileName);
    QString path = dir.file(name);
    QByteArray native = Native(path);
};

// --- Permissions, as an unprivileged user ---------------------------------------------------

struct PermissionCase {
    const char* what;
    bool withFile;
    mode_t fileMode;
    bool fileOwnedByOther;  // owned by root while the probe is not: only when running as root
    mode_t dirMode;
    bool loads;     // the load sees the old content
    bool replaces;  // the save puts the new content in place
};

const PermissionCase kPermissionCases[] = {
    {.what = "an ordinary file",
     .withFile = true,
     .fileMode = 0640,
     .fileOwnedByOther = false,
     .dirMode = 0755,
     .loads = true,
     .replaces = true},
    {.what = "a read-only file stays unchanged",
     .withFile = true,
     .fileMode = 0444,
     .fileOwnedByOther = false,
     .dirMode = 0755,
     .loads = true,
     .replaces = false},
    {.what = "another user's file in a writable directory",
     .withFile = true,
     .fileMode = 0644,
     .fileOwnedByOther = true,
     .dirMode = 0777,
     .loads = true,
     .replaces = false},
    {.what = "a writable but unreadable file",
     .withFile = true,
     .fileMode = 0200,
     .fileOwnedByOther = false,
     .dirMode = 0755,
     .loads = false,
     .replaces = true},
    {.what = "a read-only directory without a file",
     .withFile = false,
     .fileMode = 0,
     .fileOwnedByOther = false,
     .dirMode = 0555,
     .loads = false,
     .replaces = false},
    {.what = "a writable file in a read-only directory",
     .withFile = true,
     .fileMode = 0644,
     .fileOwnedByOther = false,
     .dirMode = 0555,
     .loads = true,
     .replaces = true},
    {.what = "a directory that cannot be searched",
     .withFile = true,
     .fileMode = 0644,
     .fileOwnedByOther = false,
     .dirMode = 0600,
     .loads = false,
     .replaces = false},
};

void CheckPermissions(const PermissionCase& c) {
    SCOPED_TRACE(c.what);
    const QString name = QLatin1String(kFileName);
    TempDir outer;
    const QString home = outer.file("home");
    const QString file = home + "/" + name;
    ASSERT_TRUE(QDir().mkdir(home));
    ASSERT_EQ(::chown(Native(home).constData(), Probe::User(), Probe::User()), 0);
    if (c.withFile) {
        ASSERT_TRUE(WriteBytes(file, kOld));
        const uid_t owner = c.fileOwnedByOther ? 0 : Probe::User();
        ASSERT_EQ(::chown(Native(file).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(Native(file).constData(), c.fileMode), 0);
    }
    ASSERT_EQ(::chmod(Native(home).constData(), c.dirMode), 0);

    EXPECT_EQ(Probe::Load(Native(file)), c.loads ? kOldCalls : LoadCalls());
    Probe::Save(Native(file));

    ::chmod(Native(home).constData(), 0777);  // so that this process may look and clean up
    const QStringList expectedEntries =
        c.withFile || c.replaces ? QStringList{name} : QStringList{};
    EXPECT_EQ(
        QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        expectedEntries);
    if (c.withFile) {
        ::chmod(Native(file).constData(), 0600);  // the suite's user may not be root
        EXPECT_EQ(ReadBytes(file), c.replaces ? kNew : kOld);
    }
}

TEST(SettingsPermissions, Bite) {
    for (const PermissionCase& c : kPermissionCases)
        if (!c.fileOwnedByOther) CheckPermissions(c);
}

TEST(SettingsPermissions, BiteOnAnotherUsersFile) {
    if (!IsRoot()) GTEST_SKIP() << "only root can give the file to another user";
    for (const PermissionCase& c : kPermissionCases)
        if (c.fileOwnedByOther) CheckPermissions(c);
}

// A file the user may write but not read gives the window nothing, so a close without typing
// keeps it; typing replaces it as before.
TEST(SettingsPermissions, AnUnreadableFileIsKeptByACloseWithoutTyping) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "nothing typed");
        TempDir home;
        const QString file = home.file(QLatin1String(kFileName));
        ASSERT_TRUE(WriteBytes(file, kOld));
        ASSERT_EQ(::chown(Native(file).constData(), Probe::User(), Probe::User()), 0);
        ASSERT_EQ(::chmod(Native(file).constData(), 0200), 0);
        EXPECT_EQ(Probe::Load(Native(file)), LoadCalls());  // the permission bites
        const Probe::Result result = typed ? Probe::Run({"close", Native(file), "bob", "10.9.9.9"})
                                           : Probe::Run({"close", Native(file), "", ""});
        EXPECT_EQ(result.exitCode, 0);
        ::chmod(Native(file).constData(), 0600);
        EXPECT_EQ(ReadBytes(file), typed ? kNew : kOld);
    }
}

TEST_F(SettingsSafetyTest, ReadOnlyFileThroughALinkStaysUnchanged) {
    // The directory is the probe user's, so only the file's own permission stands in the way.
    ASSERT_TRUE(QDir().mkdir(dir.file("real")));
    ASSERT_EQ(::chown(Native(dir.file("real")).constData(), Probe::User(), Probe::User()), 0);
    const QString target = dir.file("real/settings");
    ASSERT_TRUE(WriteBytes(target, kOld));
    ASSERT_EQ(::chown(Native(target).constData(), Probe::User(), Probe::User()), 0);
    ASSERT_EQ(::chmod(Native(target).constData(), 0444), 0);
    ASSERT_TRUE(QFile::link("real/settings", path));

    EXPECT_EQ(Probe::Load(native), kOldCalls);
    Probe::Save(native);
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(QDir(dir.file("real")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings"});
}

// --- Modes and owners -----------------------------------------------------------------------

TEST_F(SettingsSafetyTest, NewFileGetsReadWriteForAllLessTheUmask) {
    for (const auto& [mask, mode] :
         {std::pair<mode_t, mode_t>{022, 0644}, {077, 0600}, {0, 0666}, {027, 0640}}) {
        SCOPED_TRACE(mask);
        QFile::remove(path);
        {
            ScopedUmask umask(mask);
            SaveSettings(native, "bob", "10.9.9.9");
        }
        EXPECT_EQ(ReadBytes(path), kNew);
        EXPECT_EQ(ModeOf(path) & 07777, mode);
    }
}

TEST_F(SettingsSafetyTest, ExistingFileKeepsItsModeWhateverTheUmask) {
    ScopedUmask umask(077);
    for (const mode_t mode : {0600, 0640, 0604, 0664, 0400 | 0200 | 0004}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(WriteBytes(path, kOld));
        ASSERT_EQ(::chmod(Native(path).constData(), mode), 0);
        SaveSettings(native, "bob", "10.9.9.9");
        EXPECT_EQ(ReadBytes(path), kNew);
        EXPECT_EQ(ModeOf(path), S_IFREG | mode);
    }
}

TEST_F(SettingsSafetyTest, ExistingFileKeepsItsOwnerWhereTheProcessMaySetIt) {
    if (!IsRoot()) GTEST_SKIP() << "only root may give a file to another user";
    ASSERT_TRUE(WriteBytes(path, kOld));
    ASSERT_EQ(::chown(Native(path).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(Native(path).constData(), 0640), 0);
    SaveSettings(native, "bob", "10.9.9.9");
    struct stat st {};
    ASSERT_EQ(::stat(Native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), kNew);
}

// --- The same file after the save ----------------------------------------------------------

constexpr uid_t kOtherUser = 65533;  // "another user", for files and links that are not ours

enum class Who { User, Other, Member, Root };

// Another user in a team with the user: an existing system account, so nothing is created.
uid_t MemberId() {
    const passwd* daemon = ::getpwnam("daemon");
    return daemon ? daemon->pw_uid : 1;
}

uid_t IdOf(Who who) {
    switch (who) {
        case Who::User:
            return Probe::User();
        case Who::Other:
            return kOtherUser;
        case Who::Member:
            return MemberId();
        case Who::Root:
            return 0;
    }
    return 0;
}

// A group the user and another user share for a test: a group id no group of the system's
// has, so nobody else is in it and nothing needs creating or removing.
gid_t TeamGroup() {
    for (gid_t gid = 65500; gid > 65000; --gid)
        if (!::getgrgid(gid)) return gid;
    return 65500;
}

// Everything in the directory, hidden names included, sorted.
QStringList EntriesOf(const QByteArray& dir) {
    return QDir(QFile::decodeName(dir))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

using Attributes = std::map<std::string, QByteArray>;

Attributes AttributesOf(const QByteArray& path) {
    Attributes attributes;
    char names[4096];
    const ssize_t size = ::llistxattr(path.constData(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        const ssize_t n = ::lgetxattr(path.constData(), names + at, value, sizeof value);
        attributes[names + at] = n < 0 ? QByteArray("<unreadable>") : QByteArray(value, n);
    }
    return attributes;
}

// An access ACL in the kernel's form that also lets `user` read and write: more than the mode
// can say, so the file system stores it as an attribute.
QByteArray AclAlsoFor(uid_t user) {
    QByteArray acl;
    auto put = [&](auto value) { acl.append(reinterpret_cast<const char*>(&value), sizeof value); };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        put(tag);
        put(perm);
        put(id);
    };
    constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    put(std::uint32_t{2});  // version
    entry(0x01, 6, kNoId);  // owner: rw
    entry(0x02, 6, user);   // that user: rw
    entry(0x04, 4, kNoId);  // group: r
    entry(0x10, 6, kNoId);  // mask: rw
    entry(0x20, 4, kNoId);  // others: r
    return acl;
}

enum class Way { Rename, InPlace };

// The route a save of an existing file takes where the build can vouch for what a rename keeps.
Way ExpectedWay(Way way) { return kRenamesExistingFiles ? way : Way::InPlace; }

struct KeepCase {
    const char* what;
    mode_t dirMode = 0755;  // the directory that holds the file
    Who dirOwner = Who::User;
    bool throughLink = false;  // the settings name is a link to the file in a directory of its own
    Who fileOwner = Who::User;
    Who fileGroup = Who::User;  // the probe user's own group, or another one
    mode_t fileMode = 0644;
    bool secondLink = false;
    const char* attribute = nullptr;  // an extended attribute the file has, set by the suite
    bool acl = false;
    bool dirDefaultAcl = false;  // new files in the directory get an ACL the file does not have
    Way way;                     // the route the save takes: a new inode or the same one
};

const KeepCase kKeepCases[] = {
    {.what = "an ordinary file", .way = Way::Rename},
    {.what = "a writable file in a directory the user may not write",
     .dirMode = 0555,
     .way = Way::InPlace},
    {.what = "a link to a writable file in a directory the user may not write",
     .dirMode = 0555,
     .throughLink = true,
     .way = Way::InPlace},
    {.what = "the directory owner's writable file in a sticky directory everyone may write",
     .dirMode = 01777,
     .dirOwner = Who::Other,
     .fileOwner = Who::Other,
     .fileGroup = Who::Other,
     .fileMode = 0666,
     .way = Way::InPlace},
    {.what = "the user's own file in a sticky directory everyone may write",
     .dirMode = 01777,
     .dirOwner = Who::Root,
     .way = Way::Rename},
    {.what = "a file of root's that the user may write",
     .fileOwner = Who::Root,
     .fileGroup = Who::Root,
     .fileMode = 0666,
     .way = Way::InPlace},
    {.what = "the user's file in a group the user is not in",
     .fileGroup = Who::Root,
     .way = Way::InPlace},
    {.what = "a file with a second hard link", .secondLink = true, .way = Way::InPlace},
    {.what = "a file with a user attribute", .attribute = "user.origin", .way = Way::Rename},
    {.what = "a file with an attribute only root may set",
     .attribute = "security.zandrel",
     .way = Way::InPlace},
    {.what = "a file with an ACL", .acl = true, .way = Way::Rename},
    {.what = "a file without the ACL its directory gives new files",
     .dirDefaultAcl = true,
     .way = Way::Rename},
};

// Only root can give files to other users and set attributes outside the user's namespace.
bool NeedsRoot(const KeepCase& c) {
    return c.dirOwner != Who::User || c.fileOwner != Who::User || c.fileGroup != Who::User ||
           (c.attribute && !QByteArray(c.attribute).startsWith("user."));
}

void CheckKeeps(const KeepCase& c) {
    SCOPED_TRACE(c.what);
    TempDir outer;
    const QByteArray home = Native(outer.file("home"));
    const QByteArray settings = home + "/" + kFileName;
    const QByteArray fileDir = c.throughLink ? home + "/real" : home;
    const QByteArray file = c.throughLink ? fileDir + "/settings" : settings;
    ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
    ASSERT_EQ(::chown(home.constData(), Probe::User(), Probe::User()), 0);
    if (c.throughLink) {
        ASSERT_EQ(::mkdir(fileDir.constData(), 0755), 0);
        ASSERT_EQ(::symlink("real/settings", settings.constData()), 0);
        ASSERT_EQ(::lchown(settings.constData(), Probe::User(), Probe::User()), 0);
    }
    ASSERT_TRUE(WriteBytes(file, kOld));
    ASSERT_EQ(::chown(file.constData(), IdOf(c.fileOwner), IdOf(c.fileGroup)), 0);
    ASSERT_EQ(::chmod(file.constData(), c.fileMode), 0);
    const QByteArray second = fileDir + "/second-name";
    if (c.secondLink) {
        ASSERT_EQ(::link(file.constData(), second.constData()), 0);
    }
    if (c.attribute) {
        ASSERT_EQ(::setxattr(file.constData(), c.attribute, "typed", 5, 0), 0);
    }
    if (c.acl) {
        const QByteArray acl = AclAlsoFor(kOtherUser);
        ASSERT_EQ(::setxattr(file.constData(), "system.posix_acl_access", acl.constData(),
                             static_cast<std::size_t>(acl.size()), 0),
                  0);
    }
    if (c.dirDefaultAcl) {
        const QByteArray acl = AclAlsoFor(kOtherUser);
        ASSERT_EQ(::setxattr(fileDir.constData(), "system.posix_acl_default", acl.constData(),
                             static_cast<std::size_t>(acl.size()), 0),
                  0);
    }
    ASSERT_EQ(::chown(fileDir.constData(), IdOf(c.dirOwner), IdOf(c.dirOwner)), 0);
    ASSERT_EQ(::chmod(fileDir.constData(), c.dirMode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.constData(), &before), 0);
    const Attributes attributes = AttributesOf(file);
    ASSERT_EQ(attributes.empty(), !c.attribute && !c.acl);
    const QStringList entries = EntriesOf(fileDir);

    EXPECT_EQ(Probe::Load(settings), kOldCalls);
    Probe::Save(settings);

    EXPECT_EQ(ReadBytes(file), kNew);
    if (c.secondLink) {
        EXPECT_EQ(ReadBytes(second), kNew);
    }
    struct stat after {};
    ASSERT_EQ(::stat(file.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(AttributesOf(file), attributes);
    EXPECT_EQ(after.st_ino == before.st_ino ? Way::InPlace : Way::Rename, ExpectedWay(c.way));
    EXPECT_EQ(EntriesOf(fileDir), entries);
    if (c.throughLink) {
        EXPECT_EQ(ReadLink(QFile::decodeName(settings)), "real/settings");
    }
    ::chmod(fileDir.constData(), 0755);  // so that the temporary directory can go
}

TEST(SettingsKeep, TheSavedFileIsTheSameFileToTheUser) {
    for (const KeepCase& c : kKeepCases)
        if (!NeedsRoot(c)) CheckKeeps(c);
}

TEST(SettingsKeep, TheSavedFileIsTheSameFileToTheUserWhateverItsOwnerAndAttributes) {
    if (!IsRoot())
        GTEST_SKIP() << "only root can give files to other users and set attributes "
                        "outside the user namespace";
    for (const KeepCase& c : kKeepCases)
        if (NeedsRoot(c)) CheckKeeps(c);
}

// --- Links planted by another user ----------------------------------------------------------

struct PlantCase {
    const char* what;
    mode_t sharedMode;  // the shared directory, root's, where the link is
    bool team = false;  // the directory's group is a team of the user and the link's owner
    Who linkOwner;
    bool toTheDirectory = false;  // the link stands for the home on the way, not for the file
    bool followed;
};

TEST_F(SettingsSafetyTest, ALinkPlantedInASharedDirectoryIsNotFollowed) {
    if (!IsRoot()) GTEST_SKIP() << "only root can plant links as other users";
    const PlantCase cases[] = {
        {.what = "another user's link in a sticky directory everyone may write",
         .sharedMode = 01777,
         .linkOwner = Who::Other,
         .followed = false},
        {.what = "another user's link there to the directory on the way",
         .sharedMode = 01777,
         .linkOwner = Who::Other,
         .toTheDirectory = true,
         .followed = false},
        {.what = "the user's own link there",
         .sharedMode = 01777,
         .linkOwner = Who::User,
         .followed = true},
        {.what = "the directory owner's link there",
         .sharedMode = 01777,
         .linkOwner = Who::Root,
         .followed = true},
        {.what = "another user's link in a sticky directory that its group may write",
         .sharedMode = 01775,
         .linkOwner = Who::Other,
         .followed = false},
        {.what = "a team member's link in a sticky home of the team's (1770)",
         .sharedMode = 01770,
         .team = true,
         .linkOwner = Who::Member,
         .followed = false},
        {.what = "a team member's link there to the directory on the way",
         .sharedMode = 01770,
         .team = true,
         .linkOwner = Who::Member,
         .toTheDirectory = true,
         .followed = false},
        {.what = "the user's own link in the team's sticky home",
         .sharedMode = 01770,
         .team = true,
         .linkOwner = Who::User,
         .followed = true},
        {.what = "the directory owner's link in the team's sticky home",
         .sharedMode = 01770,
         .team = true,
         .linkOwner = Who::Root,
         .followed = true},
        {.what = "a team member's link in the team's home, not sticky",
         .sharedMode = 0770,
         .team = true,
         .linkOwner = Who::Member,
         .followed = true},
        {.what = "another user's link in a sticky directory only its owner may write",
         .sharedMode = 01755,
         .linkOwner = Who::Other,
         .followed = true},
        {.what = "another user's link in a directory everyone may write, not sticky",
         .sharedMode = 0777,
         .linkOwner = Who::Other,
         .followed = true},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir outer;
        const QByteArray shared = Native(outer.file("shared"));
        const QByteArray own = Native(outer.file("own"));  // the user's: a shell start-up file
        const QByteArray target = own + "/" + kFileName;
        ASSERT_EQ(::mkdir(own.constData(), 0755), 0);
        ASSERT_EQ(::chown(own.constData(), Probe::User(), Probe::User()), 0);
        ASSERT_TRUE(WriteBytes(target, kOld));
        ASSERT_EQ(::chown(target.constData(), Probe::User(), Probe::User()), 0);
        ASSERT_EQ(::mkdir(shared.constData(), 0755), 0);
        const std::optional<gid_t> team = c.team ? std::optional(TeamGroup()) : std::nullopt;
        ASSERT_EQ(::chown(shared.constData(), 0, team.value_or(0)), 0);
        ASSERT_EQ(::chmod(shared.constData(), c.sharedMode), 0);
        const QByteArray link = shared + (c.toTheDirectory ? "/home" : QByteArray("/") + kFileName);
        ASSERT_EQ(
            ::symlink(c.toTheDirectory ? own.constData() : target.constData(), link.constData()),
            0);
        ASSERT_EQ(::lchown(link.constData(), IdOf(c.linkOwner), team.value_or(IdOf(c.linkOwner))),
                  0);
        const QByteArray settings = c.toTheDirectory ? link + "/" + kFileName : link;
        struct stat before {};
        ASSERT_EQ(::stat(target.constData(), &before), 0);

        EXPECT_EQ(Probe::Load(settings, team), c.followed ? kOldCalls : LoadCalls());
        Probe::Save(settings, team);

        EXPECT_EQ(ReadBytes(target), c.followed ? kNew : kOld);
        struct stat after {};
        ASSERT_EQ(::stat(target.constData(), &after), 0);
        if (!c.followed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
        EXPECT_EQ(EntriesOf(own), QStringList{kFileName});
        EXPECT_EQ(EntriesOf(shared), QStringList{QFile::decodeName(link.mid(shared.size() + 1))});
        EXPECT_TRUE(S_ISLNK(ModeOf(QFile::decodeName(link))));
    }
}

// --- Files planted by another user ----------------------------------------------------------

struct PlantedFileCase {
    const char* what;
    mode_t homeMode;    // the shared home where the settings file is
    bool team = false;  // the home's group is a team of the user and the file's owner
    Who homeOwner = Who::Root;
    Who fileOwner;
    bool byRoot = false;  // root loads and saves, not the unprivileged user
    bool used;            // read at the start and written at the close
};

// In a shared sticky home another member may leave a file of theirs, writable by all, under the
// settings' name: read, it would choose what the window shows; written, it would hand them
// what the user typed. Such a file is neither, by the rule for links.
TEST(SettingsPlantedFile, AnotherMembersFileInASharedStickyHomeIsNeitherReadNorWritten) {
    if (!IsRoot()) GTEST_SKIP() << "only root can plant files as other users";
    const PlantedFileCase cases[] = {
        {.what = "a team member's file in a sticky home of the team's (1770)",
         .homeMode = 01770,
         .team = true,
         .fileOwner = Who::Member,
         .used = false},
        {.what = "another user's file in a sticky directory everyone may write",
         .homeMode = 01777,
         .fileOwner = Who::Other,
         .used = false},
        {.what = "another user's file in a sticky directory its group may write",
         .homeMode = 01775,
         .fileOwner = Who::Other,
         .used = false},
        {.what = "the user's own file in the team's sticky home",
         .homeMode = 01770,
         .team = true,
         .fileOwner = Who::User,
         .used = true},
        {.what = "the home owner's file in the team's sticky home",
         .homeMode = 01770,
         .team = true,
         .fileOwner = Who::Root,
         .used = true},
        {.what = "the file of a team member who owns the sticky home",
         .homeMode = 01770,
         .team = true,
         .homeOwner = Who::Member,
         .fileOwner = Who::Member,
         .used = true},
        {.what = "a team member's file in the team's home, not sticky",
         .homeMode = 0770,
         .team = true,
         .fileOwner = Who::Member,
         .used = true},
        {.what = "another user's file in a sticky directory only its owner may write",
         .homeMode = 01755,
         .fileOwner = Who::Other,
         .used = true},
        {.what = "root's save: another user's file in a member's sticky home",
         .homeMode = 01770,
         .team = true,
         .homeOwner = Who::Member,
         .fileOwner = Who::Other,
         .byRoot = true,
         .used = false},
        {.what = "root's save: root's own file in a member's sticky home",
         .homeMode = 01770,
         .team = true,
         .homeOwner = Who::Member,
         .fileOwner = Who::Root,
         .byRoot = true,
         .used = true},
    };
    for (const PlantedFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir outer;
        const QByteArray home = Native(outer.file("home"));
        const QByteArray settings = home + "/" + kFileName;
        const std::optional<gid_t> team = c.team ? std::optional(TeamGroup()) : std::nullopt;
        ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
        ASSERT_TRUE(WriteBytes(settings, kOld));
        ASSERT_EQ(
            ::chown(settings.constData(), IdOf(c.fileOwner), team.value_or(IdOf(c.fileOwner))), 0);
        ASSERT_EQ(::chmod(settings.constData(), 0666), 0);
        ASSERT_EQ(::chown(home.constData(), IdOf(c.homeOwner), team.value_or(IdOf(c.homeOwner))),
                  0);
        ASSERT_EQ(::chmod(home.constData(), c.homeMode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(settings.constData(), &before), 0);

        if (c.byRoot) {
            EXPECT_EQ(LoadRecording(settings), c.used ? kOldCalls : LoadCalls());
            SaveSettings(settings, "bob", "10.9.9.9");
        } else {
            EXPECT_EQ(Probe::Load(settings, team), c.used ? kOldCalls : LoadCalls());
            Probe::Save(settings, team);
        }

        EXPECT_EQ(ReadBytes(settings), c.used ? kNew : kOld);
        EXPECT_EQ(EntriesOf(home), QStringList{kFileName});
        struct stat after {};
        ASSERT_EQ(::stat(settings.constData(), &after), 0);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (!c.used) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
    }
}

// --- Symbolic links -------------------------------------------------------------------------

TEST_F(SettingsSafetyTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    ASSERT_TRUE(QDir().mkpath(dir.file("real/deeper")));
    ASSERT_TRUE(WriteBytes(dir.file("real/deeper/settings"), kOld));
    ASSERT_TRUE(QFile::link("deeper/settings", dir.file("real/hop")));  // relative to its own dir
    ASSERT_TRUE(QFile::link(dir.file("real/hop"), path));               // absolute

    EXPECT_EQ(LoadRecording(native), kOldCalls);
    SaveSettings(native, "bob", "10.9.9.9");

    EXPECT_EQ(ReadLink(path), dir.file("real/hop"));
    EXPECT_EQ(ReadLink(dir.file("real/hop")), "deeper/settings");
    EXPECT_EQ(ReadBytes(dir.file("real/deeper/settings")), kNew);
    EXPECT_EQ(QDir(dir.file("real/deeper")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings"});
    EXPECT_EQ(dir.entries(), (QStringList{name, "real"}));
}

TEST_F(SettingsSafetyTest, DotsAndDoubledSlashesInALinkReadAsTheKernelReadsThem) {
    ASSERT_TRUE(QDir().mkpath(dir.file("real/sub")));
    ASSERT_TRUE(WriteBytes(dir.file("real/settings"), kOld));
    ASSERT_TRUE(QFile::link("real/sub/..//./settings", path));
    EXPECT_EQ(LoadRecording(native), kOldCalls);
    SaveSettings(native, "bob", "10.9.9.9");
    EXPECT_EQ(ReadBytes(dir.file("real/settings")), kNew);
    EXPECT_EQ(ReadLink(path), "real/sub/..//./settings");
}

TEST_F(SettingsSafetyTest, ADanglingLinkGetsItsTargetCreated) {
    ASSERT_TRUE(QDir().mkdir(dir.file("real")));
    ASSERT_TRUE(QFile::link("real/settings", path));
    EXPECT_EQ(LoadRecording(native), LoadCalls());
    SaveSettings(native, "bob", "10.9.9.9");
    EXPECT_EQ(ReadLink(path), "real/settings");
    EXPECT_EQ(ReadBytes(dir.file("real/settings")), kNew);
    EXPECT_EQ(LoadRecording(native), (LoadCalls{{"vpn", "10.9.9.9"}, {"user", "bob"}}));
}

TEST_F(SettingsSafetyTest, LinksThatLeadNowhereFailQuietly) {
    struct Case {
        const char* what;
        QString from;
        QString to;
    };
    ASSERT_TRUE(QDir().mkdir(dir.file("a-directory")));
    const Case cases[] = {
        {.what = "into a missing directory", .from = path, .to = "missing/settings"},
        {.what = "a loop", .from = path, .to = "loop"},
        {.what = "to a directory", .from = path, .to = "a-directory"},
    };
    ASSERT_TRUE(QFile::link(name, dir.file("loop")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(c.from);
        ASSERT_TRUE(QFile::link(c.to, c.from));
        const QStringList before = dir.entries();
        EXPECT_EQ(LoadRecording(native), LoadCalls());
        SaveSettings(native, "bob", "10.9.9.9");
        EXPECT_EQ(dir.entries(), before);
        EXPECT_EQ(ReadLink(c.from), c.to);
        EXPECT_TRUE(QDir(dir.file("a-directory")).isEmpty());
    }
}

// --- Failures halfway -----------------------------------------------------------------------

struct FaultCase {
    const char* what;
    bool unnamed;
    ReplaceStage stage;
};

const FaultCase kFaults[] = {
    {.what = "unnamed, after writing", .unnamed = true, .stage = ReplaceStage::Written},
    {.what = "unnamed, after naming", .unnamed = true, .stage = ReplaceStage::Named},
    {.what = "named, after writing", .unnamed = false, .stage = ReplaceStage::Written},
    {.what = "named, before the rename", .unnamed = false, .stage = ReplaceStage::Named},
};

TEST_F(SettingsSafetyTest, AFailedReplaceKeepsTheOldFileAndLeavesNothingBehind) {
    for (const FaultCase& c : kFaults) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", existing file" : ", new file"));
            QFile::remove(path);
            if (existing) {
                ASSERT_TRUE(WriteBytes(path, kOld));
            }
            ReplaceSeam seam;
            seam.unnamedTemporary = c.unnamed;
            bool reached = false;
            seam.fault = [&](ReplaceStage stage) {
                reached = true;
                return stage != c.stage;
            };
            if (existing && !kRenamesExistingFiles) {
                // Written in place: no stage of a rename comes, and the save goes through.
                EXPECT_TRUE(ReplaceFileContents(native, kNew, seam));
                EXPECT_FALSE(reached);
                EXPECT_EQ(dir.entries(), QStringList{name});
                EXPECT_EQ(ReadBytes(path), kNew);
                continue;
            }
            EXPECT_FALSE(ReplaceFileContents(native, kNew, seam));
            EXPECT_TRUE(reached);
            EXPECT_EQ(dir.entries(), existing ? QStringList{name} : QStringList{});
            if (existing) {
                EXPECT_EQ(ReadBytes(path), kOld);
            }
        }
    }
}

TEST_F(SettingsSafetyTest, BothWaysOfReplacingGiveTheSameFile) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed);
        // Where existing files are written in place, a new one is what takes the rename.
        if (kRenamesExistingFiles) {
            ASSERT_TRUE(WriteBytes(path, kOld));
        } else {
            QFile::remove(path);
        }
        std::vector<ReplaceStage> reached;
        ReplaceSeam seam;
        seam.unnamedTemporary = unnamed;
        seam.fault = [&](ReplaceStage stage) {
            reached.push_back(stage);
            return true;
        };
        EXPECT_TRUE(ReplaceFileContents(native, kNew, seam));
        EXPECT_EQ(ReadBytes(path), kNew);
        EXPECT_EQ(dir.entries(), QStringList{name});
        EXPECT_EQ(reached, (std::vector{ReplaceStage::Written, ReplaceStage::Named}));
    }
}

// --- A full disk ----------------------------------------------------------------------------

// A file system of its own for one test, unmounted again at its end: a tmpfs of a few pages
// that can be filled up, or a ramfs, which reserves no space ahead. Only root may mount.
class ScratchMount {
public:
    ScratchMount(const char* type, const char* options) {
        if (::mkdir(point_.constData(), 0755) != 0 ||
            ::mount(type, point_.constData(), type, MS_NOSUID | MS_NODEV, options) != 0) {
            error_ = errno;
            return;
        }
        mounted_ = true;
    }
    ~ScratchMount() {
        if (mounted_) ::umount2(point_.constData(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return mounted_; }
    std::string error() const { return std::strerror(error_); }
    QByteArray file(const char* name) const { return point_ + "/" + name; }

private:
    TempDir outer_;
    QByteArray point_ = Native(outer_.file("disk"));
    bool mounted_ = false;
    int error_ = 0;
};

// Fills the file system up with a file of root's, until not one more block fits.
bool FillUp(const QByteArray& path) {
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const QByteArray block(4096, 'x');
    for (int i = 0; fd.get() >= 0 && i < 100000; ++i) {  // far more blocks than the disk has
        if (::write(fd.get(), block.constData(), block.size()) < 0) return errno == ENOSPC;
    }
    return false;
}

std::uint64_t FreeBytes(const QByteArray& path) {
    struct statvfs st {};
    return ::statvfs(path.constData(), &st) == 0 ? std::uint64_t{st.f_bavail} * st.f_frsize : 0;
}

// Three pages of user name: more than the old file's page can take.
const QByteArray kLong =
    QByteArray(R"({"user":")") + QByteArray(3 * 4096, 'b') + R"(","vpn":"10.9.9.9"})";

// Saves `data` as the unprivileged user, in a child of its own: 0 when saved, 1 when not.
ChildEnd SaveAsTheUser(const QByteArray& path, const QByteArray& data, Reservation reservation) {
    return RunInChild([&] {
        if (!BecomeTheUser()) return 2;
        ReplaceSeam seam;
        seam.reservation = reservation;
        return ReplaceFileContents(path, data, seam) ? 0 : 1;
    });
}

struct FullDiskCase {
    const char* what;
    mode_t homeMode = 0755;  // the user's home, where the file is
    bool secondLink = false;
    Reservation reservation = Reservation::Allocate;
    Way way;
};

TEST(SettingsFullDisk, ASaveThatFindsNoRoomLeavesTheOldFileWhole) {
    if (!IsRoot()) GTEST_SKIP() << "only root may mount the small tmpfs this fills up";
    const FullDiskCase cases[] = {
        {.what = "a home the user may write: a new file renamed over the old", .way = Way::Rename},
        {.what = "a home the user may not write: in place", .homeMode = 0555, .way = Way::InPlace},
        {.what = "a file with a second hard link: in place",
         .secondLink = true,
         .way = Way::InPlace},
        {.what = "in place where the file system would reserve nothing",
         .homeMode = 0555,
         .reservation = Reservation::TailFirst,
         .way = Way::InPlace},
    };
    for (const FullDiskCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchMount disk("tmpfs", "size=64k,mode=0755");
        if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
        const QByteArray home = disk.file("home");
        const QByteArray settings = home + "/" + kFileName;
        ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
        ASSERT_TRUE(WriteBytes(settings, kOld));
        ASSERT_EQ(::chown(settings.constData(), Probe::User(), Probe::User()), 0);
        const QByteArray second = home + "/second-name";
        if (c.secondLink) {
            ASSERT_EQ(::link(settings.constData(), second.constData()), 0);
        }
        ASSERT_EQ(::chown(home.constData(), Probe::User(), Probe::User()), 0);
        ASSERT_EQ(::chmod(home.constData(), c.homeMode), 0);
        const QStringList entries = EntriesOf(home);
        struct stat before {};
        ASSERT_EQ(::stat(settings.constData(), &before), 0);
        ASSERT_TRUE(FillUp(disk.file("filler")));
        ASSERT_LT(FreeBytes(home), static_cast<std::uint64_t>(kLong.size() - kOld.size()));

        EXPECT_EQ(SaveAsTheUser(settings, kLong, c.reservation), (ChildEnd{.code = 1}));
        EXPECT_EQ(ReadBytes(settings), kOld);
        EXPECT_EQ(Probe::Load(settings), kOldCalls);
        EXPECT_EQ(EntriesOf(home), entries);

        // With room again, the same save goes through by the same route.
        ASSERT_EQ(::unlink(disk.file("filler").constData()), 0);
        EXPECT_EQ(SaveAsTheUser(settings, kLong, c.reservation), (ChildEnd{.code = 0}));
        EXPECT_EQ(ReadBytes(settings), kLong);
        if (c.secondLink) {
            EXPECT_EQ(ReadBytes(second), kLong);
        }
        struct stat after {};
        ASSERT_EQ(::stat(settings.constData(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino ? Way::InPlace : Way::Rename, ExpectedWay(c.way));
        EXPECT_EQ(EntriesOf(home), entries);
    }
}

TEST(SettingsFullDisk, WhereTheFileSystemReservesNothingTheNewContentStillArrivesWhole) {
    if (!IsRoot()) GTEST_SKIP() << "only root may mount the ramfs this needs";
    const ScratchMount disk("ramfs", "mode=0755");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a ramfs here: " << disk.error();
    const QByteArray settings = disk.file(kFileName);
    const QByteArray second = disk.file("second-name");  // so the save goes in place
    ASSERT_TRUE(WriteBytes(settings, kOld));
    ASSERT_EQ(::link(settings.constData(), second.constData()), 0);
    {
        FileDescriptor fd(::open(settings.constData(), O_WRONLY | O_CLOEXEC));
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, 65536) == 0 || errno != EOPNOTSUPP)
            GTEST_SKIP() << "this ramfs reserves space after all";
    }
    // Longer, shorter, and longer again than what the file holds.
    for (const QByteArray& content : {kLong, kNew, kOld}) {
        SCOPED_TRACE(content.left(20).toStdString());
        EXPECT_TRUE(ReplaceFileContents(settings, content));
        EXPECT_EQ(ReadBytes(settings), content);
        EXPECT_EQ(ReadBytes(second), content);
    }
}

bool IsStrayTemporary(const QString& entry) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(R"(\.Zandrelsettings\.dnfg\.tmp-[A-Za-z0-9]{8})"));
    return pattern.match(entry).hasMatch();
}

TEST_F(SettingsSafetyTest, AKilledSaveKeepsTheOldFileAndTheNextSaveClearsUp) {
    struct KillCase {
        const char* what;
        const char* way;  // "unnamed" or "named": the probe's choice of temporary file
        const char* stage;
        bool mayLeaveAStray;  // a killed save that had named its temporary file
    };
    const KillCase cases[] = {
        {.what = "unnamed, killed after writing",
         .way = "unnamed",
         .stage = "written",
         .mayLeaveAStray = false},
        {.what = "unnamed, killed after naming",
         .way = "unnamed",
         .stage = "named",
         .mayLeaveAStray = true},
        {.what = "named, killed after writing",
         .way = "named",
         .stage = "written",
         .mayLeaveAStray = true},
        {.what = "named, killed before the rename",
         .way = "named",
         .stage = "named",
         .mayLeaveAStray = true},
    };
    for (const KillCase& c : cases) {
        if (std::strcmp(c.way, "unnamed") == 0 && !SupportsUnnamedFiles(dir.path())) continue;
        for (const bool existing : {true, false}) {
            // Written in place: no stage of a rename comes to be killed at (the in-place route
            // has tests of its own above).
            if (existing && !kRenamesExistingFiles) continue;
            SCOPED_TRACE(std::string(c.what) + (existing ? ", existing file" : ", new file"));
            for (const QString& entry : dir.entries()) QFile::remove(dir.file(entry));
            if (existing) {
                ASSERT_TRUE(WriteBytes(path, kOld));
                ASSERT_EQ(::chown(native.constData(), Probe::User(), Probe::User()), 0);
            }
            const Probe::Result result = Probe::Run({"kill", c.stage, c.way, native, kNew});
            EXPECT_TRUE(result.killed);
            EXPECT_EQ(ReadBytes(path), existing ? std::optional(kOld) : std::nullopt);
            QStringList strays = dir.entries();
            strays.removeAll(name);
            EXPECT_EQ(strays.size(), c.mayLeaveAStray ? 1 : 0) << strays.join(' ').toStdString();
            for (const QString& stray : strays)
                EXPECT_TRUE(IsStrayTemporary(stray)) << stray.toStdString();

            // The next run's save removes what the killed one left.
            Probe::Save(native);
            EXPECT_EQ(ReadBytes(path), kNew);
            EXPECT_EQ(dir.entries(), QStringList{name});
        }
    }
}

TEST_F(SettingsSafetyTest, ASaveRemovesOnlyTheTemporaryFilesOfItsOwnPattern) {
    const QString stray = "." + name + ".tmp-abcdEFG1";
    const QStringList kept = {
        "." + name + ".tmp-abc",       // too short
        "." + name + ".tmp-abcdEFG!",  // not a letter or digit
        name + ".tmp-abcdEFG1",        // no leading dot
        ".other.tmp-abcdEFG1",         // another file's
        "." + name + ".tmp-dirDIR12",  // a directory, see below
    };
    ASSERT_TRUE(WriteBytes(dir.file(stray), "unfinished"));
    for (const QString& entry : kept.mid(0, 4)) ASSERT_TRUE(WriteBytes(dir.file(entry), "mine"));
    ASSERT_TRUE(QDir().mkdir(dir.file(kept.last())));

    SaveSettings(native, "bob", "10.9.9.9");
    QStringList expected = kept;
    expected << name;
    expected.sort();
    EXPECT_EQ(dir.entries(), expected);
}

TEST_F(SettingsSafetyTest, OnlyRegularFilesAreReplaced) {
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(WriteBytes(path + "/inside", "x"));
    EXPECT_FALSE(ReplaceFileContents(native, kNew));
    EXPECT_EQ(ReadBytes(path + "/inside"), QByteArray("x"));
    EXPECT_EQ(dir.entries(), QStringList{name});

    const QString fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0644), 0);
    EXPECT_EQ(LoadRecording(Native(fifo)), LoadCalls());  // neither blocks on the FIFO
    EXPECT_FALSE(ReplaceFileContents(Native(fifo), kNew));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

// --- The file opened is the file looked up --------------------------------------------------

// Between looking the name up and opening it, the name may come to hold another file: one
// renamed over it, or one made where there was none. That file is neither read nor written.
TEST_F(SettingsSafetyTest, AFileThatTookTheNameSinceTheLookupIsNeitherReadNorWritten) {
    struct Case {
        const char* what;
        bool existing;  // the lookup found a file
        bool read;      // opened to be read, else written in place
    };
    const Case cases[] = {
        {.what = "read, another file renamed over it", .existing = true, .read = true},
        {.what = "written, another file renamed over it", .existing = true, .read = false},
        {.what = "written, a file made where none was", .existing = false, .read = false},
    };
    const QByteArray theirs = R"({"user":"mallory","vpn":"10.6.6.6"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.existing) {
            ASSERT_TRUE(WriteBytes(path, kOld));
        }
        const std::optional<FinalTarget> target = FindFinalTarget(native);
        ASSERT_TRUE(target);
        ASSERT_TRUE(WriteBytes(dir.file("theirs"), theirs));
        ASSERT_EQ(::rename(Native(dir.file("theirs")).constData(), native.constData()), 0);

        zandrel::test::LogCapture log;
        if (c.read) {
            EXPECT_FALSE(OpenRegularFile(native, *target, O_RDONLY, "loading"));
        } else {
            EXPECT_FALSE(WriteInPlace(native, *target, kNew));
        }
        EXPECT_EQ(ReadBytes(path), theirs);
        EXPECT_EQ(dir.entries(), QStringList{name});
        EXPECT_TRUE(log.text().contains((c.read ? "loading " : "saving ") + path + " failed: "))
            << log.text().toStdString();
    }
}

#ifdef __linux__
// --- What is no regular file is never opened ------------------------------------------------
// Linux only: inotify reports every open of a file, so a test can tell that one never came.

// Counts the opens of one file while the object lives.
class OpenCounter {
public:
    explicit OpenCounter(const QByteArray& path)
        : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watching_ = inotify_.get() >= 0 &&
                    ::inotify_add_watch(inotify_.get(), path.constData(), IN_OPEN) >= 0;
    }
    bool watching() const { return watching_; }

    // The opens reported since the last call.
    int Opens() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
            if (n <= 0) return opens;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    FileDescriptor inotify_;
    bool watching_ = false;
};

struct NotAFileCase {
    const char* what;
    // Makes it at the given path; false when this machine does not let the suite.
    std::function<bool(const QByteArray&)> make;
};

// The settings name is a link, the user's own, to something that is no regular file: opening a
// device runs its driver's open, opening a FIFO releases a writer waiting at its other end.
// What it is is known from the directory without opening it, so the load and the save refuse
// it unopened.
TEST_F(SettingsSafetyTest, ALinkToWhatIsNoRegularFileLeavesItUnopened) {
    const NotAFileCase cases[] = {
        {.what = "a FIFO",
         .make = [](const QByteArray& at) { return ::mkfifo(at.constData(), 0666) == 0; }},
        {.what = "a device, the one /dev/zero is",
         .make =
             [](const QByteArray& at) {
                 struct stat zero {};
                 return ::stat("/dev/zero", &zero) == 0 &&
                        ::mknod(at.constData(), S_IFCHR | 0666, zero.st_rdev) == 0;
             }},
        {.what = "a directory",
         .make = [](const QByteArray& at) { return ::mkdir(at.constData(), 0777) == 0; }},
    };
    std::string skipped;  // a device needs root, or a system that lets root make one
    for (const NotAFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray target = Native(dir.file("target"));
        QFile::remove(path);
        ::rmdir(target.constData());
        ::unlink(target.constData());
        if (!c.make(target)) {
            skipped +=
                std::string(c.what) + ": cannot be made here: " + std::strerror(errno) + "; ";
            continue;
        }
        ASSERT_EQ(::symlink("target", native.constData()), 0);
        const mode_t type = ModeOf(QFile::decodeName(target)) & S_IFMT;
        OpenCounter opens(target);
        ASSERT_TRUE(opens.watching()) << std::strerror(errno);

        EXPECT_EQ(LoadRecording(native), LoadCalls());
        EXPECT_EQ(opens.Opens(), 0) << "the load opened it";
        SaveSettings(native, "bob", "10.9.9.9");
        EXPECT_EQ(opens.Opens(), 0) << "the save opened it";
        const std::optional<FinalTarget> found = FindFinalTarget(native);
        ASSERT_TRUE(found);
        EXPECT_FALSE(WriteInPlace(native, *found, kNew));
        EXPECT_EQ(opens.Opens(), 0) << "the in-place writer opened it";

        EXPECT_EQ(ModeOf(QFile::decodeName(target)) & S_IFMT, type);
        EXPECT_EQ(ReadLink(path), "target");

        // And an open would have been seen: where none may happen (a device on a file system
        // mounted nodev), the row showed nothing.
        const FileDescriptor control(::open(target.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (control.get() < 0) {
            skipped +=
                std::string(c.what) + ": cannot be opened here: " + std::strerror(errno) + "; ";
            continue;
        }
        EXPECT_EQ(opens.Opens(), 1) << "an open is not seen";
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}
#endif  // __linux__

}  // namespace
