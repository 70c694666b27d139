#include "app/CommandLine.h"

#include <QCommandLineParser>

#include "zandrel_config.h"

namespace zandrel {

namespace {

// QGuiApplication's and the xcb platform's own options, which QApplication removes from the
// arguments later. Declared here only so that they are not reported as unknown.
// clang-format off
const char* const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
    "stylesheet", "name", "title", "visual", "bg", "fg", "btn", "font"};
// clang-format on
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap", "im"};

}  // namespace

QStringList WithoutSystemLaunchArguments(const QStringList& arguments) {
    QStringList kept;
    kept.reserve(arguments.size());
    bool options = true;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i == 0 || !options) {
            kept << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            options = false;
            kept << argument;
            continue;
        }
        // The name must go on after the prefix: a bare "-NS" is nobody's default.
        const auto named = [&argument](QLatin1String prefix) {
            return argument.size() > prefix.size() && argument.startsWith(prefix);
        };
        if (named(QLatin1String("-psn_"))) continue;
        if (named(QLatin1String("-NS")) || named(QLatin1String("-Apple"))) {
            ++i;  // the default's value, whatever it looks like
            continue;
        }
        kept << argument;
    }
    return kept;
}

CommandLine ParseCommandLine(const QStringList& given) {
    const QStringList arguments =
        kSystemAddsLaunchArguments ? WithoutSystemLaunchArguments(given) : given;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows this machine's external IPv4 address as the organisation's network service sees "
        "it, and drops the VPN session bound to an address you type."));
    // "-platform offscreen" is one option, as Qt reads it, not the letters p, l, a, ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Our own help and version options: Qt's would print through an application object,
    // which does not exist yet.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show the options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Write what the program does and why a request or the settings failed "
                       "to standard error (never a password)."));
    parser.addOption(verbose);
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    CommandLine result;
    const QString program = arguments.isEmpty() ? QStringLiteral("zandrel") : arguments.first();
    const QString usage = QStringLiteral("Try '%1 --help' for the options.").arg(program);
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Error;
        result.text = parser.errorText() + QLatin1Char('\n') + usage;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.action = CommandLine::Action::Error;
        result.text =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()) +
            QLatin1Char('\n') + usage;
        return result;
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        // Without an application object the parser cannot know the program's name.
        result.text = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        result.text = QStringLiteral("zandrel %1\n").arg(QString::fromLatin1(config::kVersion));
        return result;
    }
    result.verbose = parser.isSet(verbose);
    return result;
}

}  // namespace zandrel
