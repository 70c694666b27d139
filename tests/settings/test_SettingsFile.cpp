// The settings file's format and its reading: byte-exact output, what each kind of file
// content puts into the fields, the decoding of the bytes, and where the file lives.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringEncoder>
#include <functional>
#include <string>

#include "platform/json/JsonWriter.h"
#include "settings/HomePath.h"
#include "settings/PathCheck.h"
#include "settings/SettingsFile.h"
#include "settings/TextFileReader.h"
#include "tests/settings/SettingsTestSupport.h"

using namespace zandrel::settings;
using zandrel::test::ChildEnd;
using zandrel::test::LoadCalls;
using zandrel::test::LoadRecording;
using zandrel::test::Native;
using zandrel::test::ReadBytes;
using zandrel::test::RunInChild;
using zandrel::test::ScopedEnv;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

LoadCalls Both(const QString& vpn, const QString& user) {
    return {{QStringLiteral("vpn"), vpn}, {QStringLiteral("user"), user}};
}

QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

class SettingsFileTest : public ::testing::Test {
protected:
    TempDir dir;
    QByteArray path = Native(dir.file(QLatin1String(kFileName)));
};

// --- Writing: the exact bytes -------------------------------------------------------------

struct SaveCase {
    const char* what;
    QString user;
    QString vpn;
    QByteArray bytes;
};

TEST_F(SettingsFileTest, SaveWritesExactlyTheFileFormat) {
    const SaveCase cases[] = {
        {.what = "the 33-byte example",
         .user = "alice",
         .vpn = "10.0.0.7",
         .bytes = QByteArray::fromHex(
             "7B2275736572223A22616C696365222C2276706E223A2231302E302E302E37227D")},
        {.what = "the 20-byte empty object",
         .user = "",
         .vpn = "",
         .bytes = QByteArray::fromHex("7B2275736572223A22222C2276706E223A22227D")},
        {.what = "quotation mark",
         .user = "a\"b",
         .vpn = "",
         .bytes = R"({"user":"a\"b","vpn":""})"},
        {.what = "backslash", .user = "a\\b", .vpn = "", .bytes = R"({"user":"a\\b","vpn":""})"},
        {.what = "solidus", .user = "", .vpn = "a/b", .bytes = R"({"user":"","vpn":"a\/b"})"},
        {.what = "backspace, tab, line feed",
         .user = "\b\t\n",
         .vpn = "",
         .bytes = R"({"user":"\b\t\n","vpn":""})"},
        {.what = "form feed, carriage return",
         .user = "",
         .vpn = "\f\r",
         .bytes = R"({"user":"","vpn":"\f\r"})"},
        {.what = "other control characters stay raw",
         .user = QString::fromUtf8("\x01\x0B\x1F\x7F"),
         .vpn = "",
         .bytes = QByteArray("{\"user\":\"\x01\x0B\x1F\x7F\",\"vpn\":\"\"}")},
        {.what = "a NUL stays raw",
         .user = QString(QChar(0)),
         .vpn = "",
         .bytes = QByteArray("{\"user\":\"\0\",\"vpn\":\"\"}", 21)},
        {.what = "non-ASCII is raw UTF-8, never \\u",
         .user = QString::fromUtf8("Jos\u00e9 \u65e5\U0001F600"),
         .vpn = QString::fromUtf8("\u00a0"),
         .bytes = QByteArray(
             "{\"user\":\"Jos\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\",\"vpn\":\"\xC2\xA0\"}")},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        SaveSettings(path, c.user, c.vpn);
        EXPECT_EQ(ReadBytes(path), c.bytes);
        EXPECT_EQ(zandrel::json::WriteStringObject({{"user", c.user}, {"vpn", c.vpn}}), c.bytes);
    }
}

TEST_F(SettingsFileTest, SaveOfALoneSurrogateStillWritesValidUtf8) {
    SaveSettings(path, QString(QChar(0xD800)), "x");
    const std::optional<QByteArray> bytes = ReadBytes(path);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(DecodeText(*bytes).has_value()) << bytes->toHex(' ').constData();
}

TEST_F(SettingsFileTest, SaveRewritesEvenWhenNothingChanged) {
    ASSERT_TRUE(WriteBytes(path, R"( {"vpn" : "1.2.3.4", "user":"bob", "extra": 1} )"
                                 "\n"));
    EXPECT_EQ(LoadRecording(path), Both("1.2.3.4", "bob"));
    SaveSettings(path, "bob", "1.2.3.4");
    EXPECT_EQ(ReadBytes(path), QByteArray(R"({"user":"bob","vpn":"1.2.3.4"})"));
}

TEST_F(SettingsFileTest, SaveWithoutPathWritesNothing) {
    SaveSettings(QByteArray(), "alice", "10.0.0.7");
    EXPECT_TRUE(dir.entries().isEmpty());
}

// --- Reading: what the content puts into the fields ---------------------------------------

struct LoadCase {
    const char* what;
    QByteArray bytes;
    LoadCalls calls;  // in order; an empty list means no field was touched
};

TEST_F(SettingsFileTest, LoadFollowsTheMemberValueRules) {
    const LoadCalls none;
    const LoadCase cases[] = {
        {.what = "the saved form",
         .bytes = R"({"user":"alice","vpn":"10.0.0.7"})",
         .calls = Both("10.0.0.7", "alice")},
        {.what = "members in the other order",
         .bytes = R"({"vpn":"10.0.0.7","user":"alice"})",
         .calls = Both("10.0.0.7", "alice")},
        {.what = "extra members",
         .bytes = R"({"a":[1,{}],"user":"alice","b":null,"vpn":"v","c":{"vpn":"x"}})",
         .calls = Both("v", "alice")},
        {.what = "whitespace and line breaks",
         .bytes = " \t{\r\n \"user\" :\n\"alice\" ,\t\"vpn\":\"v\" }\r\n",
         .calls = Both("v", "alice")},
        {.what = "a line break after the brace",
         .bytes = "{\"user\":\"alice\",\"vpn\":\"v\"}\n",
         .calls = Both("v", "alice")},
        {.what = "two objects in a row",
         .bytes = R"({"user":"alice","vpn":"v"}{"user":"bob","vpn":"w"})",
         .calls = Both("", "")},
        {.what = "garbage after the object",
         .bytes = R"({"user":"alice","vpn":"v"} x)",
         .calls = Both("", "")},
        {.what = "a syntax error",
         .bytes = R"({"user":"alice","vpn":"v",})",
         .calls = Both("", "")},
        {.what = "an empty file", .bytes = "", .calls = Both("", "")},
        {.what = "whitespace alone", .bytes = " \n", .calls = Both("", "")},
        {.what = "a top-level array",
         .bytes = R"([{"user":"alice","vpn":"v"}])",
         .calls = Both("", "")},
        {.what = "a top-level string", .bytes = R"("alice")", .calls = Both("", "")},
        {.what = "no members", .bytes = "{}", .calls = Both("", "")},
        {.what = "numbers as written",
         .bytes = R"({"vpn":10.0,"user":-1.50E+3})",
         .calls = Both("10.0", "-1.50E+3")},
        {.what = "more numbers as written",
         .bytes = R"({"vpn":1e3,"user":10.50})",
         .calls = Both("1e3", "10.50")},
        {.what = "true and false",
         .bytes = R"({"vpn":true,"user":false})",
         .calls = Both("true", "false")},
        {.what = "null", .bytes = R"({"vpn":null,"user":"alice"})", .calls = Both("", "alice")},
        {.what = "vpn an object: nothing is set",
         .bytes = R"({"vpn":{},"user":"alice"})",
         .calls = none},
        {.what = "vpn an array: nothing is set",
         .bytes = R"({"user":"alice","vpn":["10.0.0.7"]})",
         .calls = none},
        {.what = "user an array: vpn is kept",
         .bytes = R"({"vpn":"10.0.0.7","user":["alice"]})",
         .calls = LoadCalls{{"vpn", "10.0.0.7"}}},
        {.what = "user an object: vpn is kept",
         .bytes = R"({"user":{"name":"alice"},"vpn":"10.0.0.7"})",
         .calls = LoadCalls{{"vpn", "10.0.0.7"}}},
        {.what = "names differing in case are other names",
         .bytes = R"({"User":"alice","VPN":"v","vpn":"w"})",
         .calls = Both("w", "")},
        {.what = "a repeated member: the first counts",
         .bytes = R"({"user":"alice","user":"bob","vpn":"v"})",
         .calls = Both("v", "alice")},
        {.what = "escapes resolved",
         .bytes = R"({"vpn":"\"\\\/\b\t\n\f\r","user":"\u00e9\u00E9\ud83d\ude00"})",
         .calls = Both("\"\\/\b\t\n\f\r", QString::fromUtf8("\u00e9\u00e9\U0001F600"))},
        {.what = "raw control characters and non-ASCII",
         .bytes = "{\"vpn\":\"a\x01z\",\"user\":\"Jos\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\"}",
         .calls = Both("a\x01z", QString::fromUtf8("Jos\u00e9 \u65e5\U0001F600"))},
        {.what = "a stray E9 byte fails the whole read",
         .bytes = "{\"vpn\":\"v\",\"user\":\"Jos\xE9\"}",
         .calls = none},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        EXPECT_EQ(LoadRecording(path), c.calls);
    }
}

TEST_F(SettingsFileTest, LoadWithoutAFileTouchesNoField) {
    EXPECT_EQ(LoadRecording(path), LoadCalls());
    EXPECT_EQ(LoadRecording(QByteArray()), LoadCalls());
}

TEST_F(SettingsFileTest, LoadOfADirectoryFails) {
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(LoadRecording(path), LoadCalls());
}

// --- The close after a load: an unreadable file is kept unless typed over ----------------

struct CloseCase {
    const char* what;
    // Prepares the settings file (or its place) at the path.
    std::function<bool(const QByteArray&)> prepare;
    LoadResult loaded;
    // A close with both fields as the load left them writes nothing.
    bool keptWithoutTyping;
    // What is no regular file is never written, typed or not.
    bool writable = true;
};

std::function<bool(const QByteArray&)> Holding(QByteArray bytes) {
    return [bytes = std::move(bytes)](const QByteArray& path) { return WriteBytes(path, bytes); };
}

const QByteArray kOldSettings = R"({"user":"alice","vpn":"10.0.0.7"})";

const CloseCase kCloseCases[] = {
    {.what = "a stray E9 byte",
     .prepare = Holding("{\"vpn\":\"10.0.0.7\",\"user\":\"Jos\xE9\"}"),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a sequence cut off at the end",
     .prepare = Holding(kOldSettings + "\xC3"),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "UTF-16 with an odd number of bytes",
     .prepare = Holding(QByteArray("\xFF\xFE{\0}\0\n", 7)),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a NUL after the object",
     .prepare = Holding(kOldSettings + QByteArray(1, '\0')),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a NUL between the members",
     .prepare = Holding(QByteArray("{\"user\":\"alice\",") + '\0' + "\"vpn\":\"10.0.0.7\"}"),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a syntax error",
     .prepare = Holding(R"({"user":"alice","vpn":"10.0.0.7",})"),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a top-level array",
     .prepare = Holding(R"([{"user":"alice","vpn":"10.0.0.7"}])"),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "an empty file",
     .prepare = Holding(""),
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "larger than 1 MiB",
     .prepare =
         [](const QByteArray& path) {
             return WriteBytes(path, kOldSettings + QByteArray(1024 * 1024, ' '));
         },
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true},
    {.what = "a directory in the file's place",
     .prepare = [](const QByteArray& path) { return ::mkdir(path.constData(), 0700) == 0; },
     .loaded = LoadResult::Unreadable,
     .keptWithoutTyping = true,
     .writable = false},
    // Against these the close writes as it always has.
    {.what = "a member of the wrong kind",
     .prepare = Holding(R"({"vpn":{"a":1},"user":"alice"})"),
     .loaded = LoadResult::Read,
     .keptWithoutTyping = false},
    {.what = "a readable file",
     .prepare = Holding(R"( {"vpn" : "10.0.0.7", "user" : "alice"} )"),
     .loaded = LoadResult::Read,
     .keptWithoutTyping = false},
    {.what = "no file",
     .prepare = [](const QByteArray&) { return true; },
     .loaded = LoadResult::NoFile,
     .keptWithoutTyping = false},
    {.what = "a link to no file",
     .prepare =
         [](const QByteArray& path) { return ::symlink("elsewhere", path.constData()) == 0; },
     .loaded = LoadResult::NoFile,
     .keptWithoutTyping = false},
};

// The fields as the close finds them: as the load left them, or typed into afterwards.
struct Typed {
    const char* what;
    bool user;
    bool vpn;
};

TEST_F(SettingsFileTest, AnUnreadableFileIsKeptByACloseWithoutTyping) {
    for (const CloseCase& c : kCloseCases) {
        for (const Typed typed :
             {Typed{"nothing typed", false, false}, Typed{"a user name typed", true, false},
              Typed{"a VPN address typed", false, true}}) {
            SCOPED_TRACE(std::string(c.what) + ", " + typed.what);
            TempDir home;
            const QByteArray file = Native(home.file(QLatin1String(kFileName)));
            ASSERT_TRUE(c.prepare(file));
            const std::optional<QByteArray> before = ReadBytes(file);
            QString user, vpn;
            const LoadResult loaded = LoadSettings(
                file, [&](const QString& text) { vpn = text; },
                [&](const QString& text) { user = text; });
            EXPECT_EQ(loaded, c.loaded);
            if (typed.user) user += "bob";
            if (typed.vpn) vpn += "10.9.9.9";

            SaveSettingsAtClose(file, loaded, user, vpn);
            const bool kept = !c.writable || (c.keptWithoutTyping && !typed.user && !typed.vpn);
            EXPECT_EQ(
                ReadBytes(file),
                kept ? before : zandrel::json::WriteStringObject({{"user", user}, {"vpn", vpn}}));
        }
    }
}

// --- A file larger than settings can be ---------------------------------------------------

constexpr off_t kMiB = 1024 * 1024;
const QByteArray kSaved = R"({"user":"bob","vpn":"10.9.9.9"})";

// A settings object padded to `size` bytes: with spaces, so that it stays valid JSON, or
// with a hole (zero bytes that take no room on the disk) for a file too large to write out.
bool WriteSettingsOfSize(const QByteArray& path, off_t size, bool sparse) {
    const QByteArray object = R"({"user":"alice","vpn":"10.0.0.7"})";
    if (!sparse) return WriteBytes(path, object + QByteArray(size - object.size(), ' '));
    return WriteBytes(path, object) && ::truncate(path.constData(), size) == 0;
}

off_t SizeOf(const QByteArray& path) {
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 ? st.st_size : -1;
}

TEST_F(SettingsFileTest, AFileLargerThanAnySettingsIsRefusedAndReplacedAtTheClose) {
    struct Case {
        const char* what;
        off_t size;
        bool sparse;
        bool loads;
    };
    const Case cases[] = {
        {.what = "exactly 1 MiB", .size = kMiB, .sparse = false, .loads = true},
        {.what = "a byte more", .size = kMiB + 1, .sparse = false, .loads = false},
        // Sparse, and no larger than a broken reader could take without harm.
        {.what = "64 MiB, sparse", .size = 64 * kMiB, .sparse = true, .loads = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteSettingsOfSize(path, c.size, c.sparse));
        EXPECT_EQ(LoadRecording(path), c.loads ? Both("10.0.0.7", "alice") : LoadCalls());
        SaveSettings(path, "bob", "10.9.9.9");
        ASSERT_EQ(SizeOf(path), kSaved.size());
        EXPECT_EQ(ReadBytes(path), kSaved);
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST_F(SettingsFileTest, AHugeFileLoadsAndSavesWithinAnAddressSpaceLimit) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory, so no address-space "
                        "limit can hold under it; the size refusal is tested without the limit";
    ASSERT_TRUE(WriteSettingsOfSize(path, 3 * 1024 * kMiB, true));
    // In a child, as a program started under that limit: reading the file whole would throw
    // std::bad_alloc there.
    const ChildEnd end = RunInChild([&] {
        const rlim_t limit = 1536 * kMiB;
        const rlimit asLimit{.rlim_cur = limit, .rlim_max = limit};
        if (::setrlimit(RLIMIT_AS, &asLimit) != 0) return 2;
        const LoadCalls calls = LoadRecording(path);
        SaveSettings(path, "bob", "10.9.9.9");
        return calls.empty() ? 0 : 1;
    });
    EXPECT_EQ(end, (ChildEnd{.code = 0}));
    ASSERT_EQ(SizeOf(path), kSaved.size());
    EXPECT_EQ(ReadBytes(path), kSaved);
}

TEST_F(SettingsFileTest, RoundTripKeepsEveryText) {
    const QString texts[] = {
        "",
        "alice",
        "10.0.0.7",
        "\"quoted\" \\back\\ /slash/",
        "\b\t\n\f\r",
        QString::fromUtf8("\x01\x02\x0B\x1F\x7F"),
        QString::fromUtf8("\u00e9\u00df \u65e5\u672c \U0001F600"),
        QString::fromUtf8("\xEF\xBB\xBF starts with a mark"),
        " spaces ",
        "{\"user\":\"x\"}",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        SaveSettings(path, text, text + "!");
        EXPECT_EQ(LoadRecording(path), Both(text + "!", text));
    }
}

// --- Decoding by the byte-order mark -------------------------------------------------------

struct DecodeCase {
    const char* what;
    QByteArray bytes;
    std::optional<QString> text;
};

TEST(SettingsDecoding, DecodesByTheByteOrderMark) {
    const QString sample = QString::fromUtf8("{\"user\":\"Jos\u00e9\U0001F600\"}");
    const DecodeCase cases[] = {
        {.what = "no mark is UTF-8", .bytes = sample.toUtf8(), .text = sample},
        {.what = "UTF-8 mark", .bytes = "\xEF\xBB\xBF" + sample.toUtf8(), .text = sample},
        {.what = "UTF-16 LE mark",
         .bytes = "\xFF\xFE" + Utf16(sample, QStringConverter::Utf16LE),
         .text = sample},
        {.what = "UTF-16 BE mark",
         .bytes = "\xFE\xFF" + Utf16(sample, QStringConverter::Utf16BE),
         .text = sample},
        {.what = "a second UTF-8 mark is text",
         .bytes = "\xEF\xBB\xBF\xEF\xBB\xBFx",
         .text = QString(QChar(0xFEFF)) + "x"},
        {.what = "empty", .bytes = "", .text = QString()},
        {.what = "a mark alone", .bytes = "\xEF\xBB\xBF", .text = QString()},
        {.what = "stray E9", .bytes = "a\xE9z", .text = std::nullopt},
        {.what = "stray E9 after a mark",
         .bytes = "\xEF\xBB\xBF"
                  "a\xE9z",
         .text = std::nullopt},
        {.what = "overlong encoding", .bytes = "\xC0\xAF", .text = std::nullopt},
        {.what = "encoded surrogate", .bytes = "\xED\xA0\x80", .text = std::nullopt},
        {.what = "beyond U+10FFFF", .bytes = "\xF4\x90\x80\x80", .text = std::nullopt},
        {.what = "cut off at the end", .bytes = "ab\xE2\x82", .text = std::nullopt},
        {.what = "lone continuation byte", .bytes = "\x80", .text = std::nullopt},
        {.what = "UTF-16 with an odd byte count",
         .bytes = QByteArray("\xFF\xFE"
                             "a\0b",
                             5),
         .text = std::nullopt},
        {.what = "UTF-16 with a lone high surrogate",
         .bytes = QByteArray("\xFF\xFE\x3D\xD8\x61\x00", 6),
         .text = std::nullopt},
        {.what = "UTF-16 with a lone low surrogate",
         .bytes = QByteArray("\xFE\xFF\xDE\x00", 4),
         .text = std::nullopt},
        {.what = "UTF-16 pair reversed",
         .bytes = QByteArray("\xFF\xFE\x00\xDE\x3D\xD8", 6),
         .text = std::nullopt},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeText(c.bytes), c.text);
    }
}

TEST_F(SettingsFileTest, Utf16FilesAreReadNormally) {
    const QString content = QString::fromUtf8(R"({"user":"Jos\u00e9","vpn":"10.0.0.7"})");
    for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        const QByteArray mark = encoding == QStringConverter::Utf16LE ? "\xFF\xFE" : "\xFE\xFF";
        ASSERT_TRUE(WriteBytes(path, mark + Utf16(content, encoding)));
        EXPECT_EQ(LoadRecording(path), Both("10.0.0.7", QString::fromUtf8("Jos\u00e9")));
    }
}

// --- Where the file lives -------------------------------------------------------------------

QByteArray UserDatabaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? QByteArray(entry->pw_dir) : QByteArray();
}

TEST(SettingsPath, FollowsHome) {
    TempDir dir;
    ASSERT_TRUE(WriteBytes(dir.file("plain-file"), "x"));
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("link-to-dir")));
    ASSERT_TRUE(QDir().mkdir(dir.file("real")));
    ASSERT_TRUE(QFile::link(dir.file("missing"), dir.file("dangling")));
    const QByteArray base = Native(dir.path());
    const QByteArray notUtf8 = base + "/caf\xE9-\xFF\xC0";  // Latin-1 and bytes UTF-8 never has
    ASSERT_EQ(::mkdir(notUtf8.constData(), 0755), 0);
    const QByteArray name = kFileName;

    struct Case {
        const char* what;
        std::optional<QByteArray> home;
        QByteArray path;
    };
    const QByteArray fromDatabase =
        IsExistingDirectory(UserDatabaseHome()) ? UserDatabaseHome() + "/" + name : QByteArray();
    const Case cases[] = {
        {.what = "a directory", .home = base, .path = base + "/" + name},
        {.what = "ending in a slash doubles it", .home = base + "/", .path = base + "//" + name},
        {.what = "a link to a directory",
         .home = base + "/link-to-dir",
         .path = base + "/link-to-dir/" + name},
        {.what = "bytes that are not UTF-8, unchanged",
         .home = notUtf8,
         .path = notUtf8 + "/" + name},
        {.what = "a dangling link", .home = base + "/dangling", .path = QByteArray()},
        {.what = "a regular file", .home = base + "/plain-file", .path = QByteArray()},
        {.what = "nothing", .home = base + "/missing", .path = QByteArray()},
        {.what = "empty counts as not set", .home = QByteArray(""), .path = fromDatabase},
        {.what = "not set", .home = std::nullopt, .path = fromDatabase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(SettingsPath(), c.path);
    }
}

TEST(SettingsPath, RelativeHomeIsTakenFromTheWorkingDirectory) {
    TempDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.file("sub")));
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        ScopedEnv home("HOME", QByteArray("sub"));
        const QByteArray path = SettingsPath();
        EXPECT_EQ(path, QByteArray("sub/") + kFileName);
        SaveSettings(path, "alice", "v");
    }
    {
        ScopedEnv home("HOME", QByteArray("nope"));
        EXPECT_EQ(SettingsPath(), QString());
    }
    QDir::setCurrent(oldCwd);
    EXPECT_EQ(ReadBytes(dir.file("sub/") + QLatin1String(kFileName)),
              QByteArray(R"({"user":"alice","vpn":"v"})"));
}

TEST(SettingsPath, DoubledSeparatorReadsAndWritesNormally) {
    TempDir dir;
    ScopedEnv home("HOME", (dir.path() + "/").toUtf8());
    const QByteArray path = SettingsPath();
    SaveSettings(path, "alice", "10.0.0.7");
    EXPECT_EQ(ReadBytes(dir.file(QLatin1String(kFileName))),
              QByteArray(R"({"user":"alice","vpn":"10.0.0.7"})"));
    EXPECT_EQ(LoadRecording(path), Both("10.0.0.7", "alice"));
}

TEST(SettingsPath, HomeThatIsNotUtf8IsUsedUnchanged) {
    TempDir dir;
    const QByteArray home = Native(dir.path()) + "/\xE9t\xE9";  // "été" in Latin-1
    ASSERT_EQ(::mkdir(home.constData(), 0755), 0);
    ScopedEnv variable("HOME", home);
    const QByteArray path = SettingsPath();
    ASSERT_EQ(path, home + "/" + kFileName);
    SaveSettings(path, "alice", "10.0.0.7");
    EXPECT_EQ(ReadBytes(path), QByteArray(R"({"user":"alice","vpn":"10.0.0.7"})"));
    EXPECT_EQ(LoadRecording(path), Both("10.0.0.7", "alice"));
}

TEST(SettingsPath, PathChecks) {
    TempDir dir;
    const QString base = dir.path() + "/";
    auto padded = [&](qsizetype totalBytes) {
        return base + QString(totalBytes - base.toUtf8().size(), u'a');
    };
    const QString e = QString::fromUtf8("\u00e9");  // two bytes in UTF-8
    struct Case {
        const char* what;
        QString path;
        bool passes;
    };
    const Case cases[] = {
        {.what = "an ordinary path", .path = base + "f", .passes = true},
        {.what = "1023 bytes", .path = padded(1023), .passes = true},
        {.what = "1024 bytes", .path = padded(1024), .passes = false},
        {.what = "1023 characters but 1024 bytes", .path = padded(1022) + e, .passes = false},
        {.what = "empty", .path = "", .passes = false},
        {.what = "blank", .path = "   ", .passes = false},
        {.what = "a tab", .path = base + "a\tb", .passes = false},
        {.what = "U+001F", .path = base + QChar(0x1F), .passes = false},
        {.what = "U+0020 is fine", .path = base + " x", .passes = true},
        {.what = "a missing directory", .path = base + "missing/f", .passes = false},
        {.what = "a file as the directory", .path = base + "f/g", .passes = false},
    };
    ASSERT_TRUE(WriteBytes(base + "f", "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathPassesChecks(Native(c.path)), c.passes);
    }
}

}  // namespace
