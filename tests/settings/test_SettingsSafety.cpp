// Replacing the settings file without ever losing it: permissions that must bite (run as an
// unprivileged user, since the suite may run as root), modes and owners kept, symbolic links,
// and saves that fail or are killed halfway.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>

#include "settings/AtomicFileWriter.h"
#include "settings/FileDescriptor.h"
#include "settings/SettingsFile.h"
#include "tests/settings/SettingsTestSupport.h"

using namespace zandrel::settings;
using zandrel::test::LoadCalls;
using zandrel::test::LoadRecording;
using zandrel::test::ModeOf;
using zandrel::test::ReadBytes;
using zandrel::test::ScopedUmask;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

constexpr uid_t kNobody = 65534;
const QByteArray kOld = R"({"user":"alice","vpn":"10.0.0.7"})";
const QByteArray kNew = R"({"user":"bob","vpn":"10.9.9.9"})";
const LoadCalls kOldCalls = {{"vpn", "10.0.0.7"}, {"user", "alice"}};

bool IsRoot() { return ::geteuid() == 0; }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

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

    static Result Run(const QStringList& args) {
        static TempDir home;  // a copy of the probe where the unprivileged user may run it
        static const QString program = [] {
            const QString copy = home.file("settings_probe");
            QFile::copy(QStringLiteral(ZANDREL_SETTINGS_PROBE), copy);
            ::chmod(Native(copy).constData(), 0755);
            return copy;
        }();
        QStringList encoded;
        for (const QString& arg : args)
            encoded << QString::fromLatin1(arg.toUtf8().toPercentEncoding());
        QProcess process;
        if (IsRoot()) {
            process.start(
                QStringLiteral("setpriv"),
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + encoded);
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

    static LoadCalls Load(const QString& path) {
        LoadCalls calls;
        for (const QByteArray& line : Run({"load", path}).output.split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space < 0) continue;
            calls.emplace_back(
                QString::fromUtf8(line.left(space)),
                QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(space + 1))));
        }
        return calls;
    }

    static void Save(const QString& path) { Run({"save", path, "bob", "10.9.9.9"}); }
};

QString ReadLink(const QString& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(Native(path).constData(), buffer, sizeof buffer);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(buffer, n));
}

bool SupportsUnnamedFiles(const QString& dir) {
    FileDescriptor fd(::open(Native(dir).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    return fd.get() >= 0;
}

class SettingsSafetyTest : public ::testing::Test {
protected:
    TempDir dir;
    QString name = QLatin1String(kFileName);
    QString path = dir.file(name);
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

TEST_F(SettingsSafetyTest, PermissionsBite) {
    const PermissionCase cases[] = {
        {"an ordinary file", true, 0640, false, 0755, true, true},
        {"a read-only file stays unchanged", true, 0444, false, 0755, true, false},
        {"another user's file in a writable directory", true, 0644, true, 0777, true, false},
        {"a writable but unreadable file", true, 0200, false, 0755, false, true},
        {"a read-only directory without a file", false, 0, false, 0555, false, false},
        {"a writable file in a read-only directory", true, 0644, false, 0555, true, false},
        {"a directory that cannot be searched", true, 0644, false, 0600, false, false},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileOwnedByOther && !IsRoot()) continue;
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

        EXPECT_EQ(Probe::Load(file), c.loads ? kOldCalls : LoadCalls());
        Probe::Save(file);

        ::chmod(Native(home).constData(), 0777);  // so that this process may look and clean up
        const QStringList expectedEntries =
            c.withFile || c.replaces ? QStringList{name} : QStringList{};
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                       QDir::NoDotAndDotDot),
                  expectedEntries);
        if (c.withFile) {
            ::chmod(Native(file).constData(), 0600);  // the suite's user may not be root
            EXPECT_EQ(ReadBytes(file), c.replaces ? kNew : kOld);
        }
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

    EXPECT_EQ(Probe::Load(path), kOldCalls);
    Probe::Save(path);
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
            SaveSettings(path, "bob", "10.9.9.9");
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
        SaveSettings(path, "bob", "10.9.9.9");
        EXPECT_EQ(ReadBytes(path), kNew);
        EXPECT_EQ(ModeOf(path), S_IFREG | mode);
    }
}

TEST_F(SettingsSafetyTest, ExistingFileKeepsItsOwnerWhereTheProcessMaySetIt) {
    if (!IsRoot()) GTEST_SKIP() << "only root may give a file to another user";
    ASSERT_TRUE(WriteBytes(path, kOld));
    ASSERT_EQ(::chown(Native(path).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(Native(path).constData(), 0640), 0);
    SaveSettings(path, "bob", "10.9.9.9");
    struct stat st {};
    ASSERT_EQ(::stat(Native(path).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), kNew);
}

// --- Symbolic links -------------------------------------------------------------------------

TEST_F(SettingsSafetyTest, ALinkStaysALinkAndItsTargetIsReplaced) {
    ASSERT_TRUE(QDir().mkpath(dir.file("real/deeper")));
    ASSERT_TRUE(WriteBytes(dir.file("real/deeper/settings"), kOld));
    ASSERT_TRUE(QFile::link("deeper/settings", dir.file("real/hop")));  // relative to its own dir
    ASSERT_TRUE(QFile::link(dir.file("real/hop"), path));               // absolute

    EXPECT_EQ(LoadRecording(path), kOldCalls);
    SaveSettings(path, "bob", "10.9.9.9");

    EXPECT_EQ(ReadLink(path), dir.file("real/hop"));
    EXPECT_EQ(ReadLink(dir.file("real/hop")), "deeper/settings");
    EXPECT_EQ(ReadBytes(dir.file("real/deeper/settings")), kNew);
    EXPECT_EQ(QDir(dir.file("real/deeper")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"settings"});
    EXPECT_EQ(dir.entries(), (QStringList{name, "real"}));
}

TEST_F(SettingsSafetyTest, ADanglingLinkGetsItsTargetCreated) {
    ASSERT_TRUE(QDir().mkdir(dir.file("real")));
    ASSERT_TRUE(QFile::link("real/settings", path));
    EXPECT_EQ(LoadRecording(path), LoadCalls());
    SaveSettings(path, "bob", "10.9.9.9");
    EXPECT_EQ(ReadLink(path), "real/settings");
    EXPECT_EQ(ReadBytes(dir.file("real/settings")), kNew);
    EXPECT_EQ(LoadRecording(path), (LoadCalls{{"vpn", "10.9.9.9"}, {"user", "bob"}}));
}

TEST_F(SettingsSafetyTest, LinksThatLeadNowhereFailQuietly) {
    struct Case {
        const char* what;
        QString from;
        QString to;
    };
    ASSERT_TRUE(QDir().mkdir(dir.file("a-directory")));
    const Case cases[] = {
        {"into a missing directory", path, "missing/settings"},
        {"a loop", path, "loop"},
        {"to a directory", path, "a-directory"},
    };
    ASSERT_TRUE(QFile::link(name, dir.file("loop")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(c.from);
        ASSERT_TRUE(QFile::link(c.to, c.from));
        const QStringList before = dir.entries();
        EXPECT_EQ(LoadRecording(path), LoadCalls());
        SaveSettings(path, "bob", "10.9.9.9");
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
    {"unnamed, after writing", true, ReplaceStage::Written},
    {"unnamed, after naming", true, ReplaceStage::Named},
    {"named, after writing", false, ReplaceStage::Written},
    {"named, before the rename", false, ReplaceStage::Named},
};

TEST_F(SettingsSafetyTest, AFailedReplaceKeepsTheOldFileAndLeavesNothingBehind) {
    for (const FaultCase& c : kFaults) {
        for (const bool existing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (existing ? ", existing file" : ", new file"));
            QFile::remove(path);
            if (existing) {
                ASSERT_TRUE(WriteBytes(path, kOld));
            }
            ReplaceOptions options;
            options.unnamedTemporary = c.unnamed;
            options.fault = [&](ReplaceStage stage) { return stage != c.stage; };
            EXPECT_FALSE(ReplaceFileContents(path, kNew, options));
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
        ASSERT_TRUE(WriteBytes(path, kOld));
        std::vector<ReplaceStage> reached;
        ReplaceOptions options;
        options.unnamedTemporary = unnamed;
        options.fault = [&](ReplaceStage stage) {
            reached.push_back(stage);
            return true;
        };
        EXPECT_TRUE(ReplaceFileContents(path, kNew, options));
        EXPECT_EQ(ReadBytes(path), kNew);
        EXPECT_EQ(dir.entries(), QStringList{name});
        EXPECT_EQ(reached, (std::vector{ReplaceStage::Written, ReplaceStage::Named}));
    }
}

TEST_F(SettingsSafetyTest, AKilledSaveKeepsTheOldFileAndLeavesNothingBehind) {
    if (!SupportsUnnamedFiles(dir.path()))
        GTEST_SKIP() << "the temporary directory's file system has no unnamed files";
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        QFile::remove(path);
        if (existing) {
            ASSERT_TRUE(WriteBytes(path, kOld));
            ASSERT_EQ(::chown(Native(path).constData(), Probe::User(), Probe::User()), 0);
        }
        const Probe::Result result =
            Probe::Run({"kill", "written", "unnamed", path, QString::fromUtf8(kNew)});
        EXPECT_TRUE(result.killed);
        EXPECT_EQ(dir.entries(), existing ? QStringList{name} : QStringList{});
        if (existing) {
            EXPECT_EQ(ReadBytes(path), kOld);
        }
    }
}

TEST_F(SettingsSafetyTest, OnlyRegularFilesAreReplaced) {
    ASSERT_TRUE(QDir().mkdir(path));
    ASSERT_TRUE(WriteBytes(path + "/inside", "x"));
    EXPECT_FALSE(ReplaceFileContents(path, kNew));
    EXPECT_EQ(ReadBytes(path + "/inside"), QByteArray("x"));
    EXPECT_EQ(dir.entries(), QStringList{name});

    const QString fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(Native(fifo).constData(), 0644), 0);
    EXPECT_EQ(LoadRecording(fifo), LoadCalls());  // neither blocks on the FIFO
    EXPECT_FALSE(ReplaceFileContents(fifo, kNew));
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

}  // namespace
