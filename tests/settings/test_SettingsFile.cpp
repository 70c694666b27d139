// The settings file's format and its reading: byte-exact output, what each kind of file
// content puts into the fields, the decoding of the bytes, and where the file lives.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QStringEncoder>

#include "platform/json/JsonWriter.h"
#include "settings/HomePath.h"
#include "settings/PathCheck.h"
#include "settings/SettingsFile.h"
#include "settings/TextFileReader.h"
#include "tests/settings/SettingsTestSupport.h"

using namespace zandrel::settings;
using zandrel::test::LoadCalls;
using zandrel::test::LoadRecording;
using zandrel::test::Native;
using zandrel::test::ReadBytes;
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
        {"the 33-byte example", "alice", "10.0.0.7",
         QByteArray::fromHex("7B2275736572223A22616C696365222C2276706E223A2231302E302E302E37227D")},
        {"the 20-byte empty object", "", "",
         QByteArray::fromHex("7B2275736572223A22222C2276706E223A22227D")},
        {"quotation mark", "a\"b", "", R"({"user":"a\"b","vpn":""})"},
        {"backslash", "a\\b", "", R"({"user":"a\\b","vpn":""})"},
        {"solidus", "", "a/b", R"({"user":"","vpn":"a\/b"})"},
        {"backspace, tab, line feed", "\b\t\n", "", R"({"user":"\b\t\n","vpn":""})"},
        {"form feed, carriage return", "", "\f\r", R"({"user":"","vpn":"\f\r"})"},
        {"other control characters stay raw", QString::fromUtf8("\x01\x0B\x1F\x7F"), "",
         QByteArray("{\"user\":\"\x01\x0B\x1F\x7F\",\"vpn\":\"\"}")},
        {"a NUL stays raw", QString(QChar(0)), "",
         QByteArray("{\"user\":\"\0\",\"vpn\":\"\"}", 21)},
        {"non-ASCII is raw UTF-8, never \\u", QString::fromUtf8("Jos\u00e9 \u65e5\U0001F600"),
         QString::fromUtf8("\u00a0"),
         QByteArray(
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
        {"the saved form", R"({"user":"alice","vpn":"10.0.0.7"})", Both("10.0.0.7", "alice")},
        {"members in the other order", R"({"vpn":"10.0.0.7","user":"alice"})",
         Both("10.0.0.7", "alice")},
        {"extra members", R"({"a":[1,{}],"user":"alice","b":null,"vpn":"v","c":{"vpn":"x"}})",
         Both("v", "alice")},
        {"whitespace and line breaks", " \t{\r\n \"user\" :\n\"alice\" ,\t\"vpn\":\"v\" }\r\n",
         Both("v", "alice")},
        {"a line break after the brace", "{\"user\":\"alice\",\"vpn\":\"v\"}\n",
         Both("v", "alice")},
        {"two objects in a row", R"({"user":"alice","vpn":"v"}{"user":"bob","vpn":"w"})",
         Both("", "")},
        {"garbage after the object", R"({"user":"alice","vpn":"v"} x)", Both("", "")},
        {"a syntax error", R"({"user":"alice","vpn":"v",})", Both("", "")},
        {"an empty file", "", Both("", "")},
        {"whitespace alone", " \n", Both("", "")},
        {"a top-level array", R"([{"user":"alice","vpn":"v"}])", Both("", "")},
        {"a top-level string", R"("alice")", Both("", "")},
        {"no members", "{}", Both("", "")},
        {"numbers as written", R"({"vpn":10.0,"user":-1.50E+3})", Both("10.0", "-1.50E+3")},
        {"more numbers as written", R"({"vpn":1e3,"user":10.50})", Both("1e3", "10.50")},
        {"true and false", R"({"vpn":true,"user":false})", Both("true", "false")},
        {"null", R"({"vpn":null,"user":"alice"})", Both("", "alice")},
        {"vpn an object: nothing is set", R"({"vpn":{},"user":"alice"})", none},
        {"vpn an array: nothing is set", R"({"user":"alice","vpn":["10.0.0.7"]})", none},
        {"user an array: vpn is kept", R"({"vpn":"10.0.0.7","user":["alice"]})",
         LoadCalls{{"vpn", "10.0.0.7"}}},
        {"user an object: vpn is kept", R"({"user":{"name":"alice"},"vpn":"10.0.0.7"})",
         LoadCalls{{"vpn", "10.0.0.7"}}},
        {"names differing in case are other names", R"({"User":"alice","VPN":"v","vpn":"w"})",
         Both("w", "")},
        {"a repeated member: the first counts", R"({"user":"alice","user":"bob","vpn":"v"})",
         Both("v", "alice")},
        {"escapes resolved", R"({"vpn":"\"\\\/\b\t\n\f\r","user":"\u00e9\u00E9\ud83d\ude00"})",
         Both("\"\\/\b\t\n\f\r", QString::fromUtf8("\u00e9\u00e9\U0001F600"))},
        {"raw control characters and non-ASCII",
         "{\"vpn\":\"a\x01z\",\"user\":\"Jos\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\"}",
         Both("a\x01z", QString::fromUtf8("Jos\u00e9 \u65e5\U0001F600"))},
        {"a stray E9 byte fails the whole read", "{\"vpn\":\"v\",\"user\":\"Jos\xE9\"}", none},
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
        {"no mark is UTF-8", sample.toUtf8(), sample},
        {"UTF-8 mark", "\xEF\xBB\xBF" + sample.toUtf8(), sample},
        {"UTF-16 LE mark", "\xFF\xFE" + Utf16(sample, QStringConverter::Utf16LE), sample},
        {"UTF-16 BE mark", "\xFE\xFF" + Utf16(sample, QStringConverter::Utf16BE), sample},
        {"a second UTF-8 mark is text", "\xEF\xBB\xBF\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + "x"},
        {"empty", "", QString()},
        {"a mark alone", "\xEF\xBB\xBF", QString()},
        {"stray E9", "a\xE9z", std::nullopt},
        {"stray E9 after a mark",
         "\xEF\xBB\xBF"
         "a\xE9z",
         std::nullopt},
        {"overlong encoding", "\xC0\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"cut off at the end", "ab\xE2\x82", std::nullopt},
        {"lone continuation byte", "\x80", std::nullopt},
        {"UTF-16 with an odd byte count",
         QByteArray("\xFF\xFE"
                    "a\0b",
                    5),
         std::nullopt},
        {"UTF-16 with a lone high surrogate", QByteArray("\xFF\xFE\x3D\xD8\x61\x00", 6),
         std::nullopt},
        {"UTF-16 with a lone low surrogate", QByteArray("\xFE\xFF\xDE\x00", 4), std::nullopt},
        {"UTF-16 pair reversed", QByteArray("\xFF\xFE\x00\xDE\x3D\xD8", 6), std::nullopt},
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
        {"a directory", base, base + "/" + name},
        {"ending in a slash doubles it", base + "/", base + "//" + name},
        {"a link to a directory", base + "/link-to-dir", base + "/link-to-dir/" + name},
        {"bytes that are not UTF-8, unchanged", notUtf8, notUtf8 + "/" + name},
        {"a dangling link", base + "/dangling", QByteArray()},
        {"a regular file", base + "/plain-file", QByteArray()},
        {"nothing", base + "/missing", QByteArray()},
        {"empty counts as not set", QByteArray(""), fromDatabase},
        {"not set", std::nullopt, fromDatabase},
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
        {"an ordinary path", base + "f", true},
        {"1023 bytes", padded(1023), true},
        {"1024 bytes", padded(1024), false},
        {"1023 characters but 1024 bytes", padded(1022) + e, false},
        {"empty", "", false},
        {"blank", "   ", false},
        {"a tab", base + "a\tb", false},
        {"U+001F", base + QChar(0x1F), false},
        {"U+0020 is fine", base + " x", true},
        {"a missing directory", base + "missing/f", false},
        {"a file as the directory", base + "f/g", false},
    };
    ASSERT_TRUE(WriteBytes(base + "f", "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PathPassesChecks(Native(c.path)), c.passes);
    }
}

}  // namespace
