// What the administrator reads when the settings are not loaded or saved: the path and the
// cause, in the system's own words where it gave some; nothing at all unless asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "settings/SettingsFile.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace zandrel::settings;
using zandrel::test::LogCapture;
using zandrel::test::Native;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

enum class Step { Load, Save };

struct LogCase {
    const char* what;
    // Prepares the directory; gives the settings path to use.
    std::function<QByteArray(const TempDir&)> prepare;
    Step step;
    QStringList expected;  // each must appear in one logged line
};

QByteArray InDir(const TempDir& dir, const char* name) { return Native(dir.file(name)); }

QByteArray DirectoryInTheFilesPlace(const TempDir& dir) {
    QDir(dir.path()).mkdir("s");
    return InDir(dir, "s");
}

// Neither ours nor the directory owner's (the owner is us, too), and writable by all.
QByteArray PlantedFile(const TempDir& dir) {
    QDir(dir.path()).mkdir("shared");
    ::chmod(InDir(dir, "shared").constData(), 01777);
    const QByteArray file = InDir(dir, "shared/s");
    WriteBytes(file, "{}");
    EXPECT_EQ(::chown(file.constData(), 65533, 65533), 0);
    ::chmod(file.constData(), 0666);
    return file;
}

const LogCase kCases[] = {
    {.what = "invalid UTF-8",
     .prepare =
         [](const TempDir& dir) {
             WriteBytes(InDir(dir, "s"), "{\"vpn\":\"\xE9\"}");
             return InDir(dir, "s");
         },
     .step = Step::Load,
     .expected = {"zandrel.settings: loading ",
                  "/s failed: the file is not valid UTF-8 or UTF-16"}},
    {.what = "a directory in the file's place, loaded",
     .prepare = DirectoryInTheFilesPlace,
     .step = Step::Load,
     .expected = {"/s failed: not a regular file"}},
    {.what = "a directory in the file's place, saved",
     .prepare = DirectoryInTheFilesPlace,
     .step = Step::Save,
     .expected = {"saving ", "/s failed: not a regular file"}},
    {.what = "a loop of links, with the system's error text",
     .prepare =
         [](const TempDir& dir) {
             EXPECT_EQ(::symlink("b", InDir(dir, "a").constData()), 0);
             EXPECT_EQ(::symlink("a", InDir(dir, "b").constData()), 0);
             return InDir(dir, "a");
         },
     .step = Step::Save,
     .expected = {"/a failed: too many symbolic links: Too many levels of symbolic links"}},
    {.what = "a link another user planted in a shared sticky directory",
     .prepare =
         [](const TempDir& dir) {
             QDir(dir.path()).mkdir("shared");
             ::chmod(InDir(dir, "shared").constData(), 01777);
             WriteBytes(InDir(dir, "target"), "{}");
             const QByteArray link = InDir(dir, "shared/s");
             EXPECT_EQ(::symlink(InDir(dir, "target").constData(), link.constData()), 0);
             // Neither ours nor the directory owner's (the owner is us, too).
             EXPECT_EQ(::lchown(link.constData(), 65533, 65533), 0);
             return link;
         },
     .step = Step::Load,
     .expected = {"looking up ",
                  "shared/s failed: a symbolic link in a shared sticky directory "
                  "belongs to another user and is not followed"}},
    {.what = "a file another user planted in a shared sticky directory, loaded",
     .prepare = PlantedFile,
     .step = Step::Load,
     .expected = {"looking up ",
                  "shared/s failed: a file in a shared sticky directory belongs to another "
                  "user and is neither read nor written"}},
    {.what = "a file another user planted in a shared sticky directory, saved",
     .prepare = PlantedFile,
     .step = Step::Save,
     .expected = {"looking up ",
                  "shared/s failed: a file in a shared sticky directory belongs to another "
                  "user and is neither read nor written"}},
    {.what = "a file larger than settings can be",
     .prepare =
         [](const TempDir& dir) {
             WriteBytes(InDir(dir, "s"), "{}");
             EXPECT_EQ(::truncate(InDir(dir, "s").constData(), 2 * 1024 * 1024), 0);
             return InDir(dir, "s");
         },
     .step = Step::Load,
     .expected = {"/s failed: the file is larger than 1 MiB"}},
    {.what = "a JSON text that is not an object",
     .prepare =
         [](const TempDir& dir) {
             WriteBytes(InDir(dir, "s"), "[1]");
             return InDir(dir, "s");
         },
     .step = Step::Load,
     .expected = {"/s failed: the file holds no JSON object"}},
};

class SettingsLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(SettingsLog, NamesThePathAndTheCause) {
    const LogCase& c = GetParam();
    if (c.expected.join(' ').contains("another user") && ::geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs root";
    TempDir dir;
    const QByteArray path = c.prepare(dir);
    LogCapture log;
    if (c.step == Step::Load)
        LoadSettings(
            path, [](const QString&) {}, [](const QString&) {});
    else
        SaveSettings(path, QStringLiteral("jdoe"), QStringLiteral("10.20.0.7"));
    const QString text = log.text();
    for (const QString& expected : c.expected)
        EXPECT_TRUE(text.contains(expected))
            << c.what << "\nwanted: " << expected.toStdString() << "\nlogged:\n"
            << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(path))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLog, ::testing::ValuesIn(kCases));

// A close that keeps a file it could not read says so, and a close that replaces it does not.
TEST(SettingsLogKept, AFileKeptAtTheCloseIsNamed) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed" : "nothing typed");
        TempDir dir;
        const QByteArray path = InDir(dir, "s");
        WriteBytes(path, "{\"vpn\":\"\xE9\"}");
        LogCapture log;
        const LoadResult loaded = LoadSettings(
            path, [](const QString&) {}, [](const QString&) {});
        SaveSettingsAtClose(path, loaded, typed ? QStringLiteral("jdoe") : QString(), {});
        const QString kept = QStringLiteral("zandrel.settings: kept ") +
                             QString::fromLocal8Bit(path) +
                             QStringLiteral(
                                 " as it is: it could not be read at start, and "
                                 "nothing was typed in its place");
        EXPECT_EQ(log.lines().contains(kept), !typed) << log.text().toStdString();
        EXPECT_EQ(log.text().contains(QStringLiteral("saved ")), typed) << log.text().toStdString();
    }
}

TEST(SettingsLogOff, NothingIsLoggedUnlessAskedFor) {
    TempDir dir;
    WriteBytes(InDir(dir, "s"), "\xE9");
    LogCapture log{QString()};  // the program's defaults
    LoadSettings(
        InDir(dir, "s"), [](const QString&) {}, [](const QString&) {});
    SaveSettings(InDir(dir, "missing/s"), {}, {});
    EXPECT_TRUE(log.lines().isEmpty()) << log.text().toStdString();
}

}  // namespace
