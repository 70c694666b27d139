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

// The exit status for a command line that could not be read.
inline constexpr int kUsageExitStatus = 2;

}  // namespace zandrel
