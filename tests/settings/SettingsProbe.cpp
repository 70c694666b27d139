// A separate process for the settings tests: it loads or saves a settings file, or replaces
// one and gets killed halfway. The tests run it as an unprivileged user so that file
// permissions bite even when the suite itself runs as root.
//
//   settings_probe load <path>                  prints one line per field set: "<member> <text>"
//   settings_probe save <path> <user> <vpn>
//   settings_probe close <path> <user> <vpn>     loads, then saves as the window's close does,
//                                                 the fields holding <user> and <vpn>
//   settings_probe kill <written|named> <unnamed|named> <path> <data>
//
// Texts are percent-encoded on the command line and in the output.

#include <QByteArray>
#include <QString>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "settings/ReplaceSeam.h"
#include "settings/SettingsFile.h"

namespace {

QByteArray Bytes(const char* text) { return QByteArray::fromPercentEncoding(text); }
QString Arg(const char* text) { return QString::fromUtf8(Bytes(text)); }

void Print(const char* member, const QString& text) {
    std::printf("%s %s\n", member, text.toUtf8().toPercentEncoding().constData());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zandrel::settings;
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        LoadSettings(
            Bytes(argv[2]), [](const QString& text) { Print("vpn", text); },
            [](const QString& text) { Print("user", text); });
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "save") == 0) {
        SaveSettings(Bytes(argv[2]), Arg(argv[3]), Arg(argv[4]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "close") == 0) {
        const LoadResult loaded = LoadSettings(
            Bytes(argv[2]), [](const QString&) {}, [](const QString&) {});
        SaveSettingsAtClose(Bytes(argv[2]), loaded, Arg(argv[3]), Arg(argv[4]));
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "kill") == 0) {
        const ReplaceStage stage =
            std::strcmp(argv[2], "written") == 0 ? ReplaceStage::Written : ReplaceStage::Named;
        ReplaceSeam seam;
        seam.unnamedTemporary = std::strcmp(argv[3], "unnamed") == 0;
        seam.fault = [stage](ReplaceStage reached) {
            // The harshest interruption there is: nothing in the process runs after it.
            if (reached == stage) std::raise(SIGKILL);
            return true;
        };
        ReplaceFileContents(Bytes(argv[4]), Bytes(argv[5]), seam);
        return 3;  // only reached when the stage never came
    }
    return 2;
}
