#include "app/Program.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMenuBar>
#include <cstdio>
#include <memory>

#include "app/ApplicationMenuTranslator.h"
#include "app/CommandLine.h"
#include "app/MenuBar.h"
#include "app/SessionEnd.h"
#include "app/SystemLook.h"
#include "platform/dialogs/DialogService.h"
#include "ui/fMain.h"

namespace zandrel {
namespace {

QStringList ArgumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void Print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int RunProgram(int& argc, char* argv[], LibraryCheck libraryCheck) {
    // Read before the application object exists, so that --help, --version and a mistyped
    // option never need a display and never open a window.
    const CommandLine commandLine = ParseCommandLine(ArgumentsOf(argc, argv));
    switch (commandLine.action) {
        case CommandLine::Action::ShowHelp:
        case CommandLine::Action::ShowVersion:
            Print(stdout, commandLine.text);
            return 0;
        case CommandLine::Action::Error:
            Print(stderr, commandLine.text + QLatin1Char('\n'));
            return kUsageExitStatus;
        case CommandLine::Action::RunWindow:
            break;
    }
    // Our categories are off by default; QT_LOGGING_RULES still overrides this, as Qt documents.
    if (commandLine.verbose) QLoggingCategory::setFilterRules(QStringLiteral("zandrel.*=true"));

    // A libcurl on another TLS library than ours would fail every request; it is said before
    // anything else happens. Standard error first: it needs no display, and a terminal user
    // without one still learns why.
    const QString refusal = libraryCheck();
    if (!refusal.isEmpty()) Print(stderr, QStringLiteral("zandrel: %1\n").arg(refusal));

    QApplication app(argc, argv);
    AdoptUniformLook();
    ApplicationMenuTranslator menuTranslator;
    std::unique_ptr<QMenuBar> menuBar;
    if constexpr (kScreenMenuBar) {
        // Qt titles its application menu whenever it sets up a menu bar, and only then: the
        // translator comes first, and without a bar of ours the menu would keep Qt's English.
        QCoreApplication::installTranslator(&menuTranslator);
        menuBar = MakeMenuBar();
    }

    if (!refusal.isEmpty()) {
        TDialogServiceSync::MessageDialog(refusal, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK},
                                          TMsgDlgBtn::mbOK, 0);
        return 1;
    }

    // The session's end, however it comes, runs the window's close; the session manager's
    // request to save saves what the window holds. Nothing can tell of either before the window
    // exists: no loop runs until the window's first lookup.
    SessionEnd sessionEnd(
        [] {
            if (Main) Main->SaveSettingsForTheSession();
        },
        [] {
            if (Main) Main->EndSession();
        });
    // The window is shown only once it has read its settings and asked for the current
    // address.
    TMain window;
    // Told while the window was made (during its first lookup): its close has run already.
    if (sessionEnd.Ended()) return 0;
    window.show();
    return QApplication::exec();
}

}  // namespace zandrel
