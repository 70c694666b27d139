// The program's start as main runs it, given a check of the libraries that refuses: the
// reason on standard error and in the program's error dialog, status 1, no window; --help,
// --version and command-line mistakes stay on the terminal.
//
// The start makes its own application object, as main's does, so this test has a main of its
// own that makes none; a routine Qt calls as each application object is made brings the
// dialog answerer with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/Program.h"
#include "platform/http/TlsBackend.h"
#include "tests/support/DialogAnswerer.h"

namespace {

using zandrel::test::DialogAnswerer;

// The answerer of the application object of the moment, and what every answerer saw.
std::unique_ptr<DialogAnswerer> answerer;
QList<DialogAnswerer::Seen> dialogsSeen;

void StartAnswering() {
    answerer = std::make_unique<DialogAnswerer>(QStringList{QStringLiteral("mbOK")});
    // Before the application object goes, with everything its timers need still there.
    qAddPostRoutine([] {
        dialogsSeen += answerer->seen;
        answerer.reset();
    });
}

int checksAsked = 0;

// libcurl on GnuTLS where this program is built with OpenSSL 3.
QString RefusingCheck() {
    ++checksAsked;
    return zandrel::http::TlsBackendProblem("GnuTLS/3.7.9", 0x30000000UL);
}

// What a file descriptor receives while it lives: standard output or error, into a file.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd), file_(std::tmpfile()) {
        std::fflush(nullptr);
        saved_ = dup(fd_);
        if (file_) dup2(fileno(file_), fd_);
    }
    ~Capture() {
        Stop();
        if (file_) std::fclose(file_);
    }
    QByteArray Stop() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            dup2(saved_, fd_);
            close(saved_);
            saved_ = -1;
        }
        QByteArray text;
        if (!file_) return text;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
            text.append(buffer, static_cast<qsizetype>(n));
        }
        return text;
    }

private:
    int fd_;
    std::FILE* file_;
    int saved_ = -1;
};

struct StartCase {
    const char* name;
    QList<QByteArray> arguments;  // after the program's name
    int status;
    bool checkAsked;
    const char* out;  // standard output contains it
    const char* err;  // standard error contains it
    bool dialog;      // the error dialog came up
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartRefusal : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartRefusal, IsSeenOnTheTerminalAndInADialogOrNotAtAll) {
    const StartCase& c = GetParam();
    QList<QByteArray> arguments = {"zandrel"};
    arguments += c.arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());

    checksAsked = 0;
    dialogsSeen.clear();
    Capture out(STDOUT_FILENO);
    Capture err(STDERR_FILENO);
    const int status = zandrel::RunProgram(argc, argv.data(), &RefusingCheck);
    const QByteArray outText = out.Stop();
    const QByteArray errText = err.Stop();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(checksAsked, c.checkAsked ? 1 : 0);
    EXPECT_TRUE(outText.contains(c.out)) << outText.toStdString();
    EXPECT_TRUE(errText.contains(c.err)) << errText.toStdString();
    if (!c.dialog) {
        EXPECT_TRUE(dialogsSeen.isEmpty());
        EXPECT_FALSE(errText.contains("libcurl")) << errText.toStdString();
        return;
    }
    // Said once on the terminal, and once in the error dialog, before any window opens.
    EXPECT_EQ(errText.count("libcurl uses"), 1) << errText.toStdString();
    ASSERT_EQ(dialogsSeen.size(), 1);
    const DialogAnswerer::Seen& seen = dialogsSeen.first();
    EXPECT_EQ(seen.title, QStringLiteral("Fehler"));
    EXPECT_EQ(seen.message, zandrel::http::TlsBackendProblem("GnuTLS/3.7.9", 0x30000000UL));
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("mbOK")});
    EXPECT_TRUE(seen.otherWindows.isEmpty()) << seen.otherWindows.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartRefusal,
    ::testing::Values(
        StartCase{.name = "refused",
                  .arguments = {},
                  .status = 1,
                  .checkAsked = true,
                  .out = "",
                  .err = "zandrel: libcurl uses GnuTLS/3.7.9 for TLS, but this program needs "
                         "libcurl built on OpenSSL 3\n",
                  .dialog = true},
        StartCase{.name = "help",
                  .arguments = {"--help"},
                  .status = 0,
                  .checkAsked = false,
                  .out = "--version",
                  .err = "",
                  .dialog = false},
        StartCase{.name = "version",
                  .arguments = {"--version"},
                  .status = 0,
                  .checkAsked = false,
                  .out = "zandrel ",
                  .err = "",
                  .dialog = false},
        StartCase{.name = "mistake",
                  .arguments = {"--bogus"},
                  .status = 2,
                  .checkAsked = false,
                  .out = "",
                  .err = "Unknown option 'bogus'",
                  .dialog = false}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return p.param.name; });

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Should a start ever get past its check, it finds no settings of the user's.
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("HOME", home.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    qAddPreRoutine(StartAnswering);
    return RUN_ALL_TESTS();
}
