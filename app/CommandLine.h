// What the command line asks for: the window (the usual case, as the desktop entry starts it),
// the help or version text, or an error.
#pragma once

#include <QString>
#include <QStringList>

namespace zandrel {

struct CommandLine {
    enum class Action { RunWindow, ShowHelp, ShowVersion, Error };

    Action action = Action::RunWindow;
    bool verbose = false;
    // For ShowHelp and ShowVersion the text to print on standard output; for Error the message
    // for standard error.
    QString text;
};

// Reads the arguments as given to main (program name first). Qt's own options (-platform,
// -style, -display, ...) are accepted and left for QApplication, so the parse runs before the
// application object exists: --help and --version work without a display.
CommandLine ParseCommandLine(const QStringList& arguments);

// Whether the system adds arguments of its own when it starts an application: macOS does
// (a Finder or Dock start, a debugger), and those are never the user's mistakes.
#ifdef Q_OS_MACOS
inline constexpr bool kSystemAddsLaunchArguments = true;
#else
inline constexpr bool kSystemAddsLaunchArguments = false;
#endif

// The arguments without those macOS adds when it starts an application: the process serial
// number "-psn_…", and user defaults given for the run, "-NS… value" and "-Apple… value" (a
// default's name and its value, as the system's argument domain reads them). The program's
// name stays, and nothing after "--" is looked at. ParseCommandLine applies it only where
// kSystemAddsLaunchArguments; elsewhere such arguments are mistakes like any other.
QStringList WithoutSystemLaunchArguments(const QStringList& arguments);

// The exit status for a command line that could not be read.
inline constexpr int kUsageExitStatus = 2;

}  // namespace zandrel
