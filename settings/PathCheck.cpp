#include "settings/PathCheck.h"

#include <algorithm>

#include "settings/HomePath.h"

namespace zandrel::settings {

namespace {

constexpr qsizetype kMaxPathBytes = 1024;

// Everything before the last "/"; the working directory when there is none.
QString DirectoryPart(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

}  // namespace

bool PathPassesChecks(const QString& path) {
    if (path.toUtf8().size() >= kMaxPathBytes) return false;
    if (std::any_of(path.begin(), path.end(), [](QChar c) { return c.unicode() < 0x20; }))
        return false;
    // With every character below U+0020 refused, only spaces are left to make it blank.
    if (std::all_of(path.begin(), path.end(), [](QChar c) { return c == u' '; })) return false;
    return IsExistingDirectory(DirectoryPart(path));
}

}  // namespace zandrel::settings
