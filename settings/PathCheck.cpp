#include "settings/PathCheck.h"

#include <algorithm>

#include "settings/HomePath.h"

namespace zandrel::settings {

namespace {

constexpr qsizetype kMaxPathBytes = 1024;

// Everything before the last "/"; the working directory when there is none.
QByteArray DirectoryPart(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    if (slash == 0) return QByteArrayLiteral("/");
    return path.left(slash);
}

}  // namespace

bool PathPassesChecks(const QByteArray& path) {
    if (path.size() >= kMaxPathBytes) return false;
    // Bytes of a multi-byte UTF-8 character are all 80 hexadecimal or above, so a byte below
    // 20 is a character below U+0020.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<uchar>(c) < 0x20; }))
        return false;
    // With every byte below 20 refused, only spaces are left to make it blank.
    if (std::all_of(path.begin(), path.end(), [](char c) { return c == ' '; })) return false;
    return IsExistingDirectory(DirectoryPart(path));
}

}  // namespace zandrel::settings
