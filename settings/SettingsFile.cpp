#include "settings/SettingsFile.h"

#include <optional>

#include "platform/json/Json.h"
#include "platform/json/JsonWriter.h"
#include "settings/AtomicFileWriter.h"
#include "settings/HomePath.h"
#include "settings/SettingsLog.h"
#include "settings/TextFileReader.h"

namespace zandrel::settings {

namespace {

// The text a member gives its field: a missing or null member empties it; nullopt for an
// object or an array, which ends the load.
std::optional<QString> MemberText(const json::Value* root, QStringView name) {
    const json::Value* value = root ? root->Find(name) : nullptr;
    if (!value || value->kind == json::Kind::Null) return QString();
    return json::ScalarText(*value);
}

}  // namespace

QByteArray SettingsPath() {
    const QByteArray home = HomePath();
    if (!IsExistingDirectory(home)) return {};
    // Joined as plain bytes: a home ending in "/" gives "//", which the file system reads as one.
    return home + '/' + kFileName;
}

LoadResult LoadSettings(const QByteArray& path, const TextSetter& setVpn,
                        const TextSetter& setUser) {
    if (path.isEmpty()) {
        qCDebug(lcSettings) << "no home directory: settings are neither loaded nor saved";
        return LoadResult::NoFile;
    }
    // Every failure here is a return value, logged where it happens. Nothing is thrown but an
    // allocation failure, and that is not ours to swallow.
    const FileText file = ReadTextFile(path);
    if (file.status == FileText::Status::Missing) return LoadResult::NoFile;
    if (file.status == FileText::Status::Unreadable) return LoadResult::Unreadable;
    // A text that does not parse counts as no document: both fields are then set empty.
    const std::optional<json::Value> document = json::Parse(file.text);
    const bool object = document && document->kind == json::Kind::Object;
    if (!object)
        LogFailure("loading", path, "the file holds no JSON object; the fields are emptied", 0);
    const json::Value* root = object ? &*document : nullptr;

    // "vpn" first, whatever the order in the file.
    const std::pair<QStringView, const TextSetter*> steps[] = {{u"vpn", &setVpn},
                                                               {u"user", &setUser}};
    for (const auto& [name, setter] : steps) {
        const std::optional<QString> value = MemberText(root, name);
        if (!value) {
            LogFailure("loading", path, "a member is an object or an array; the load ends there",
                       0);
            return LoadResult::Read;
        }
        (*setter)(*value);
    }
    return object ? LoadResult::Read : LoadResult::Unreadable;
}

void SaveSettings(const QByteArray& path, const QString& user, const QString& vpn) {
    if (path.isEmpty()) return;
    // A failed save is logged where it fails and never reaches the window, which closes
    // regardless. The password is not a parameter here on purpose: it never reaches the file.
    const QByteArray content =
        json::WriteStringObject({{QStringLiteral("user"), user}, {QStringLiteral("vpn"), vpn}});
    if (ReplaceFileContents(path, content))
        qCDebug(lcSettings).noquote() << "saved" << QString::fromLocal8Bit(path);
}

void SaveSettingsAtClose(const QByteArray& path, LoadResult loaded, const QString& user,
                         const QString& vpn) {
    if (path.isEmpty()) return;
    if (loaded == LoadResult::Unreadable && user.isEmpty() && vpn.isEmpty()) {
        qCInfo(lcSettings).noquote()
            << "kept" << QString::fromLocal8Bit(path)
            << "as it is: it could not be read at start, and nothing was typed in its place";
        return;
    }
    SaveSettings(path, user, vpn);
}

}  // namespace zandrel::settings
