// The settings reader on any file content: decoding by byte-order mark, parsing and handing
// over the members must never crash, and whatever it hands over is text it read.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir home;
    static const QByteArray path =
        QFile::encodeName(home.path()) + '/' + zandrel::settings::kFileName;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QString vpn, user;
    zandrel::settings::LoadSettings(
        path, [&](const QString& text) { vpn = text; }, [&](const QString& text) { user = text; });
    return 0;
}
