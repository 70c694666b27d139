// Extended attributes on Linux, ACLs among them (system.posix_acl_access): copied one by one
// with the l*xattr and f*xattr calls.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <vector>

#include "settings/FileSystem.h"

namespace zandrel::settings {

namespace {

// The names of the extended attributes behind `list` (flistxattr or llistxattr); empty where
// the file system has none.
std::optional<std::vector<std::string>> AttributeNames(
    const std::function<ssize_t(char*, std::size_t)>& list) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP) return std::vector<std::string>{};
            return std::nullopt;
        }
        std::string buffer(static_cast<std::size_t>(size), '\0');
        const ssize_t got = list(buffer.data(), buffer.size());
        if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
        if (got < 0) return std::nullopt;
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
            const std::size_t end = buffer.find('\0', start);
            if (end == std::string::npos) break;
            names.push_back(buffer.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
    return std::nullopt;
}

}  // namespace

// The old file is reached by way of its directory's descriptor under /proc: it need not be
// readable for this.
bool CopyExtendedMetadata(int dirFd, const std::string& name, int fd) {
    const std::string source = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    const auto wanted = AttributeNames(
        [&](char* list, std::size_t size) { return ::llistxattr(source.c_str(), list, size); });
    const auto present =
        AttributeNames([&](char* list, std::size_t size) { return ::flistxattr(fd, list, size); });
    if (!wanted || !present) return false;
    for (const std::string& attribute : *wanted) {
        const ssize_t size = ::lgetxattr(source.c_str(), attribute.c_str(), nullptr, 0);
        if (size < 0) return false;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got =
            ::lgetxattr(source.c_str(), attribute.c_str(), value.data(), value.size());
        if (got < 0 ||
            ::fsetxattr(fd, attribute.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0)
            return false;
    }
    for (const std::string& attribute : *present) {
        if (std::find(wanted->begin(), wanted->end(), attribute) == wanted->end() &&
            ::fremovexattr(fd, attribute.c_str()) != 0)
            return false;
    }
    return true;
}

}  // namespace zandrel::settings
