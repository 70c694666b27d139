#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <cctype>
#include <string>

#include "app/CommandLine.h"
#include "zandrel_config.h"

namespace {

using Action = zandrel::CommandLine::Action;

// What the arguments macOS adds come to: nothing there, a mistake elsewhere.
constexpr Action kLaunchArgumentsAction =
    zandrel::kSystemAddsLaunchArguments ? Action::RunWindow : Action::Error;

struct ParseCase {
    QStringList arguments;  // after the program's name
    Action action;
    bool verbose = false;
};

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, ReadsWhatIsAsked) {
    const ParseCase& c = GetParam();
    const zandrel::CommandLine line =
        zandrel::ParseCommandLine(QStringList{QStringLiteral("zandrel")} + c.arguments);
    EXPECT_EQ(line.action, c.action) << c.arguments.join(u' ').toStdString();
    EXPECT_EQ(line.verbose, c.verbose) << c.arguments.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineParse,
    ::testing::Values(
        // the desktop entry starts it without arguments
        ParseCase{.arguments = {}, .action = Action::RunWindow},
        ParseCase{.arguments = {"--verbose"}, .action = Action::RunWindow, .verbose = true},
        ParseCase{.arguments = {"--help"}, .action = Action::ShowHelp},
        ParseCase{.arguments = {"-h"}, .action = Action::ShowHelp},
        ParseCase{.arguments = {"--version"}, .action = Action::ShowVersion},
        ParseCase{.arguments = {"-v"}, .action = Action::ShowVersion},
        // Qt's own options stay QApplication's, in its single-dash form and with values
        ParseCase{.arguments = {"-platform", "offscreen"}, .action = Action::RunWindow},
        ParseCase{.arguments = {"-style", "fusion", "--verbose"},
                  .action = Action::RunWindow,
                  .verbose = true},
        ParseCase{.arguments = {"-reverse"}, .action = Action::RunWindow},
        // anything else is a mistake, reported rather than ignored
        ParseCase{.arguments = {"--bogus"}, .action = Action::Error},
        ParseCase{.arguments = {"-verbos"}, .action = Action::Error},
        ParseCase{.arguments = {"extra"}, .action = Action::Error},
        ParseCase{.arguments = {"--verbose", "10.20.0.7"}, .action = Action::Error},
        ParseCase{.arguments = {"--version=1"}, .action = Action::Error},
        ParseCase{.arguments = {"-platform"}, .action = Action::Error},
        // what macOS adds when it starts an application: accepted there, a mistake elsewhere
        ParseCase{.arguments = {"-psn_0_1234567"}, .action = kLaunchArgumentsAction},
        ParseCase{.arguments = {"-NSDocumentRevisionsDebugMode", "YES", "--verbose"},
                  .action = kLaunchArgumentsAction,
                  .verbose = zandrel::kSystemAddsLaunchArguments},
        ParseCase{.arguments = {"-AppleLanguages", "(de)"}, .action = kLaunchArgumentsAction},
        // a mistake stays one among them
        ParseCase{.arguments = {"-psn_0_1234567", "--bogus"}, .action = Action::Error}));

struct LaunchArgumentsCase {
    const char* name;
    QStringList arguments;  // the program's name first
    QStringList kept;
};

class SystemLaunchArguments : public ::testing::TestWithParam<LaunchArgumentsCase> {};

TEST_P(SystemLaunchArguments, RemovesWhatTheSystemAddsAndNothingElse) {
    const LaunchArgumentsCase& c = GetParam();
    EXPECT_EQ(zandrel::WithoutSystemLaunchArguments(c.arguments), c.kept) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SystemLaunchArguments,
    ::testing::Values(
        LaunchArgumentsCase{.name = "process serial number",
                            .arguments = {"zandrel", "-psn_0_1234567"},
                            .kept = {"zandrel"}},
        LaunchArgumentsCase{
            .name = "a default with its value",
            .arguments = {"zandrel", "-NSDocumentRevisionsDebugMode", "YES", "--verbose"},
            .kept = {"zandrel", "--verbose"}},
        LaunchArgumentsCase{.name = "an Apple default with a list",
                            .arguments = {"zandrel", "-AppleLanguages", "(de)"},
                            .kept = {"zandrel"}},
        LaunchArgumentsCase{.name = "a value that looks like an option is the default's",
                            .arguments = {"zandrel", "-AppleLocale", "-v"},
                            .kept = {"zandrel"}},
        LaunchArgumentsCase{.name = "a default last, without a value",
                            .arguments = {"zandrel", "--verbose", "-NSQuitAlwaysKeepsWindows"},
                            .kept = {"zandrel", "--verbose"}},
        LaunchArgumentsCase{.name = "among Qt's options",
                            .arguments = {"zandrel", "-psn_0_42", "-platform", "offscreen",
                                          "-NSHighlightColor", "blue"},
                            .kept = {"zandrel", "-platform", "offscreen"}},
        LaunchArgumentsCase{.name = "our options and mistakes stay",
                            .arguments = {"zandrel", "--bogus", "-v", "extra"},
                            .kept = {"zandrel", "--bogus", "-v", "extra"}},
        LaunchArgumentsCase{.name = "bare prefixes and look-alikes stay",
                            .arguments = {"zandrel", "-NS", "-Apple", "-psn_", "--NSHidden",
                                          "-nsHidden", "-apple", "NSHidden"},
                            .kept = {"zandrel", "-NS", "-Apple", "-psn_", "--NSHidden", "-nsHidden",
                                     "-apple", "NSHidden"}},
        LaunchArgumentsCase{
            .name = "nothing after --",
            .arguments = {"zandrel", "-psn_1", "--", "-psn_0_1", "-NSHidden", "YES"},
            .kept = {"zandrel", "--", "-psn_0_1", "-NSHidden", "YES"}},
        LaunchArgumentsCase{.name = "the program's name stays",
                            .arguments = {"-psn_0_1", "-psn_0_1"},
                            .kept = {"-psn_0_1"}}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with no display at all: a program that tried to open its window would
// abort instead of exiting with the status the test expects.
ProgramRun RunProgram(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ZANDREL_PROGRAM), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit) return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(CommandLineProgram, VersionIsTheProjectsOwn) {
    const ProgramRun run = RunProgram({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, QByteArray("zandrel ") + zandrel::config::kVersion + "\n");
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(CommandLineProgram, HelpNamesEveryOptionButQtsOwn) {
    const ProgramRun run = RunProgram({QStringLiteral("--help")});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option : {"--help", "--version", "--verbose"})
        EXPECT_TRUE(run.out.contains(option)) << option << "\n" << run.out.toStdString();
    // Qt's own options would be listed as words of their own; the usage line's path to the
    // program may hold the same letters (a checkout named "...-platform").
    const QString out = QString::fromUtf8(run.out);
    EXPECT_FALSE(out.contains(QRegularExpression(QStringLiteral("(^|\\s)-platform\\b"))))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("<executable_name>")) << run.out.toStdString();
}

TEST(CommandLineProgram, MistakesExitWithStatusTwoWithoutAWindow) {
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"10.20.0.7"}}) {
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("--help")) << run.err.toStdString();
    }
    EXPECT_TRUE(RunProgram({QStringLiteral("--bogus")}).err.contains("Unknown option 'bogus'"));
}

TEST(CommandLineProgram, TakesWhatMacOSAddsThereAndRefusesItElsewhere) {
    const ProgramRun run =
        RunProgram({QStringLiteral("-psn_0_1234567"), QStringLiteral("-AppleLanguages"),
                    QStringLiteral("(de)"), QStringLiteral("--version")});
    if (zandrel::kSystemAddsLaunchArguments) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("zandrel ")) << run.out.toStdString();
    } else {
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains("psn_0_1234567")) << run.err.toStdString();
    }
}

}  // namespace
