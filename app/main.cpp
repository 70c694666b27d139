#include <QApplication>
#include <QLoggingCategory>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/SystemLook.h"
#include "platform/http/TlsBackend.h"
#include "ui/fMain.h"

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

int main(int argc, char* argv[]) {
    // Read before the application object exists, so that --help, --version and a mistyped
    // option never need a display and never open the window.
    const zandrel::CommandLine commandLine = zandrel::ParseCommandLine(ArgumentsOf(argc, argv));
    switch (commandLine.action) {
        case zandrel::CommandLine::Action::ShowHelp:
        case zandrel::CommandLine::Action::ShowVersion:
            Print(stdout, commandLine.text);
            return 0;
        case zandrel::CommandLine::Action::Error:
            Print(stderr, commandLine.text + QLatin1Char('\n'));
            return zandrel::kUsageExitStatus;
        case zandrel::CommandLine::Action::RunWindow:
            break;
    }
    // Our categories are off by default; QT_LOGGING_RULES still overrides this, as Qt documents.
    if (commandLine.verbose) QLoggingCategory::setFilterRules(QStringLiteral("zandrel.*=true"));
    // A libcurl on another TLS library than ours would fail every request; it is said once,
    // before any window opens.
    if (const QString problem = zandrel::http::TlsBackendProblem(); !problem.isEmpty()) {
        Print(stderr, QStringLiteral("zandrel: %1\n").arg(problem));
        return 1;
    }

    QApplication app(argc, argv);
    zandrel::AdoptUniformLook();
    // The window is shown only once it has read its settings and asked for the current
    // address.
    TMain window;
    window.show();
    return app.exec();
}
