// The settings as the window uses them: read into the fields while the window is created,
// written from the fields when it closes, and never holding the password.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "settings/SettingsFile.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/KeyTyping.h"
#include "tests/support/MainWindowStart.h"
#include "ui/fMain.h"

using zandrel::test::ReadBytes;
using zandrel::test::ScopedEnv;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

using zandrel::test::Retype;
using zandrel::test::StartActiveWindow;
using zandrel::test::Type;
using zandrel::test::UnreachableOptions;

class SettingsWindowTest : public ::testing::Test {
protected:
    static std::unique_ptr<TMain> Start() { return StartActiveWindow(UnreachableOptions()); }

    TempDir home;
    ScopedEnv homeVariable{"HOME", home.path().toUtf8()};
    QString file = home.file(QLatin1String(zandrel::settings::kFileName));
};

TEST_F(SettingsWindowTest, TypedValuesComeBackAfterARestartButThePasswordNever) {
    ASSERT_TRUE(WriteBytes(file, R"({"vpn":"10.0.0.7","user":"alice","extra":true})"));
    {
        auto window = Start();
        EXPECT_EQ(window->eVPN->text(), "10.0.0.7");
        EXPECT_EQ(window->eUser->text(), "alice");
        EXPECT_EQ(window->ePass->text(), "");
        EXPECT_FALSE(window->bGo->isEnabled());

        Retype(window->eVPN, "10.1.2.3");
        window->eUser->setFocus();
        QTest::keyClick(window->eUser, Qt::Key_End);
        Type(window->eUser, QString::fromUtf8("/\u00e9\"x"));
        QTest::keyClicks(window->ePass, "Secret-Pa55");
        EXPECT_TRUE(window->bGo->isEnabled());
        window->close();
    }
    const QByteArray expected =
        QByteArray("{\"user\":\"alice\\/\xC3\xA9\\\"x\",\"vpn\":\"10.1.2.3\"}");
    EXPECT_EQ(ReadBytes(file), expected);
    EXPECT_FALSE(ReadBytes(file).value_or("").contains("Secret"));

    auto window = Start();
    EXPECT_EQ(window->eVPN->text(), "10.1.2.3");
    EXPECT_EQ(window->eUser->text(), QString::fromUtf8("alice/\u00e9\"x"));
    EXPECT_EQ(window->ePass->text(), "");
}

TEST_F(SettingsWindowTest, EmptyFieldsWriteTheEmptyObjectAtEveryClose) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        auto window = Start();
        EXPECT_EQ(window->eVPN->text(), "");
        EXPECT_EQ(window->eUser->text(), "");
        QTest::keyClicks(window->ePass, "only the password");
        window->close();
        EXPECT_EQ(ReadBytes(file), QByteArray::fromHex("7B2275736572223A22222C2276706E223A22227D"));
    }
}

TEST_F(SettingsWindowTest, AnUnreadableFileIsReplacedAtClose) {
    ASSERT_TRUE(WriteBytes(file, "{\"vpn\":\"10.0.0.7\",\"user\":\"Jos\xE9\"}"));
    auto window = Start();
    EXPECT_EQ(window->eVPN->text(), "");
    EXPECT_EQ(window->eUser->text(), "");
    QTest::keyClicks(window->eVPN, "10.0.0.8");
    window->close();
    EXPECT_EQ(ReadBytes(file), QByteArray(R"({"user":"","vpn":"10.0.0.8"})"));
}

// A file the window could not read still holds what the user once saved; a close after which
// nothing stands in its place would lose it. Only what the user types replaces it.
struct UnreadableCase {
    const char* what;
    QByteArray bytes;
};

const UnreadableCase kUnreadableFiles[] = {
    {.what = "a stray E9 byte", .bytes = "{\"vpn\":\"10.0.0.7\",\"user\":\"Jos\xE9\"}"},
    {.what = "a NUL", .bytes = QByteArray(R"({"user":"alice","vpn":"10.0.0.7"})") + '\0'},
    {.what = "UTF-16 with a lone surrogate", .bytes = QByteArray("\xFF\xFE{\0}\0\x00\xD8", 8)},
    {.what = "no JSON object", .bytes = R"(["alice","10.0.0.7"])"},
    {.what = "larger than 1 MiB",
     .bytes = R"({"user":"alice","vpn":"10.0.0.7"})" + QByteArray(1024 * 1024, '\n')},
};

// How the user leaves the fields before closing, and whether that replaces the file.
struct Typing {
    const char* what;
    std::function<void(TMain&)> type;
    QByteArray written;  // empty: the file stays as it was
};

const Typing kTypings[] = {
    {.what = "nothing typed", .type = [](TMain&) {}, .written = {}},
    {.what = "only the password typed",
     .type = [](TMain& w) { Type(w.ePass, "secret"); },
     .written = {}},
    {.what = "a VPN address typed and erased again",
     .type =
         [](TMain& w) {
             Type(w.eVPN, "10");
             QTest::keyClick(w.eVPN, Qt::Key_Backspace);
             QTest::keyClick(w.eVPN, Qt::Key_Backspace);
         },
     .written = {}},
    {.what = "a VPN address typed",
     .type = [](TMain& w) { Type(w.eVPN, "10.0.0.8"); },
     .written = R"({"user":"","vpn":"10.0.0.8"})"},
    {.what = "a user name typed",
     .type = [](TMain& w) { Type(w.eUser, "bob"); },
     .written = R"({"user":"bob","vpn":""})"},
};

TEST_F(SettingsWindowTest, AnUnreadableFileIsKeptUnlessAFieldIsTypedInto) {
    for (const UnreadableCase& unreadable : kUnreadableFiles) {
        for (const Typing& typing : kTypings) {
            SCOPED_TRACE(std::string(unreadable.what) + ", " + typing.what);
            ASSERT_TRUE(WriteBytes(file, unreadable.bytes));
            auto window = Start();
            EXPECT_EQ(window->eVPN->text(), "");
            EXPECT_EQ(window->eUser->text(), "");
            typing.type(*window);
            window->close();
            EXPECT_EQ(ReadBytes(file),
                      typing.written.isEmpty() ? unreadable.bytes : typing.written);
        }
    }
}

TEST_F(SettingsWindowTest, AHomeWhoseNameIsNotUtf8KeepsTheSettings) {
    const QByteArray other = zandrel::test::Native(home.path()) + "/\xC9t\xE9";  // Latin-1
    ASSERT_EQ(::mkdir(other.constData(), 0755), 0);
    ScopedEnv otherHome("HOME", other);
    {
        auto window = Start();
        QTest::keyClicks(window->eVPN, "10.0.0.7");
        QTest::keyClicks(window->eUser, "alice");
        window->close();
    }
    EXPECT_EQ(ReadBytes(other + "/" + zandrel::settings::kFileName),
              QByteArray(R"({"user":"alice","vpn":"10.0.0.7"})"));
    auto window = Start();
    EXPECT_EQ(window->eVPN->text(), "10.0.0.7");
    EXPECT_EQ(window->eUser->text(), "alice");
}

TEST_F(SettingsWindowTest, HomeNamingNoDirectoryDisablesTheSettings) {
    ASSERT_TRUE(WriteBytes(home.file("a-file"), "x"));
    for (const QString& notADirectory : {home.file("a-file"), home.file("missing")}) {
        SCOPED_TRACE(notADirectory.toStdString());
        ScopedEnv badHome("HOME", notADirectory.toUtf8());
        auto window = Start();
        QTest::keyClicks(window->eVPN, "10.0.0.7");
        QTest::keyClicks(window->eUser, "alice");
        window->close();
        EXPECT_EQ(home.entries(), QStringList{"a-file"});
    }
}

}  // namespace
