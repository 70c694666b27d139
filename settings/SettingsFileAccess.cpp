#include "settings/SettingsFileAccess.h"

#include "settings/SettingsLog.h"

namespace zandrel::settings {

std::optional<files::FinalTarget> FindFileToUse(const QByteArray& path) {
    files::Refusal refusal;
    std::optional<files::FinalTarget> target = files::FindFileToUse(path, &refusal);
    if (!target) LogFailure("looking up", path, refusal.step, refusal.error);
    return target;
}

std::optional<files::OpenedFile> OpenRegularFile(const QByteArray& path,
                                                 const files::FinalTarget& target, int access,
                                                 const char* what) {
    files::Refusal refusal;
    std::optional<files::OpenedFile> file = files::OpenRegularFile(target, access, &refusal);
    if (!file) LogFailure(what, path, refusal.step, refusal.error);
    return file;
}

}  // namespace zandrel::settings
