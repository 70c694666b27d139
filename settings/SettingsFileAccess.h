// The settings file found and opened by the rules of platform/files (links judged before they
// are followed, another user's file in a shared sticky directory refused, only the regular file
// looked up opened), every refusal logged as the settings' log tells it.
#pragma once

#include <QByteArray>
#include <optional>

#include "platform/files/FinalTarget.h"

namespace zandrel::settings {

// files::FindFileToUse, a refusal logged as "looking up <path> failed: <why>".
std::optional<files::FinalTarget> FindFileToUse(const QByteArray& path);

// files::OpenRegularFile, a refusal logged as `what` ("loading", "saving") failing for `path`.
std::optional<files::OpenedFile> OpenRegularFile(const QByteArray& path,
                                                 const files::FinalTarget& target, int access,
                                                 const char* what);

}  // namespace zandrel::settings
