// The settings as the window uses them: read into the fields while the window is created,
// written from the fields when it closes, and never holding the password.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "settings/SettingsFile.h"
#include "tests/settings/SettingsTestSupport.h"
#include "ui/fMain.h"

using zandrel::test::ReadBytes;
using zandrel::test::ScopedEnv;
using zandrel::test::TempDir;
using zandrel::test::WriteBytes;

namespace {

// Nothing listens on port 1, so the start-up lookup fails at once.
TMainOptions Unreachable() { return TMainOptions{QStringLiteral("https://127.0.0.1:1"), {}, 2000}; }

class SettingsWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TMain> Start() {
        auto window = std::make_unique<TMain>(Unreachable());
        window->show();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    static void Retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // Types `text` key by key; characters beyond ASCII come as key events carrying their text,
    // as an input method delivers them.
    static void Type(QLineEdit* field, const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(field, QString(c));
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
    }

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
