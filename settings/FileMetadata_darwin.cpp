// Extended attributes and ACLs on macOS, where ACLs are no attributes but a part of the file's
// security information. Written from Apple's manual pages; compiled by scripts/check-darwin-build,
// run by no machine of ours.
#include <copyfile.h>  // fcopyfile(3)
#include <fcntl.h>     // openat(2)
#include <sys/acl.h>   // acl_get_fd_np(3), acl_to_text(3), acl_free(3)

#include <cerrno>
#include <optional>

#include "settings/FileSystem.h"

namespace zandrel::settings {

namespace {

// The file's extended ACL as text: empty where it has none (acl_get_fd_np(3) gives NULL with
// ENOENT then), nullopt where it cannot be read.
std::optional<std::string> AclText(int fd) {
    acl_t acl = ::acl_get_fd_np(fd, ACL_TYPE_EXTENDED);
    if (!acl) return errno == ENOENT ? std::optional<std::string>("") : std::nullopt;
    ssize_t length = 0;
    char* text = ::acl_to_text(acl, &length);
    std::optional<std::string> result;
    if (text) result = std::string(text, static_cast<std::size_t>(length));
    if (text) ::acl_free(text);
    ::acl_free(acl);
    return result;
}

}  // namespace

// fcopyfile(3) needs the old file open: where it may not be read, nothing is vouched for and
// the save goes in place. A new file gets no extended attributes of its own, but it may
// inherit ACL entries from its directory: the two ACLs are compared after the copy, so that
// the new file never carries access the old one did not give.
bool CopyExtendedMetadata(int dirFd, const std::string& name, int fd) {
    // openat(2): O_NOFOLLOW since the links are followed already; O_NONBLOCK so that a FIFO
    // put there since cannot block the save.
    FileDescriptor source(
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.get() < 0) return false;
    // fcopyfile(3): COPYFILE_XATTR copies the extended attributes, COPYFILE_ACL the ACL; the
    // owner and mode are set by the caller, the data is written afterwards.
    if (::fcopyfile(source.get(), fd, nullptr, COPYFILE_XATTR | COPYFILE_ACL) < 0) return false;
    const std::optional<std::string> wanted = AclText(source.get());
    return wanted && wanted == AclText(fd);
}

}  // namespace zandrel::settings
