// Metadata beyond owner and mode where POSIX is all there is: POSIX has no call that lists,
// reads or writes extended attributes or ACLs, so it cannot even tell whether a file carries
// any. A new file renamed over the old one could silently lose them; so this build vouches for
// none, and every existing settings file is written in place, where it keeps all it carries.
// The price: a save killed (or stopped by an I/O error) while it writes may leave a mix of old
// and new bytes, as README.md says for the in-place route. A file that does not exist yet has
// nothing to lose and still gets a temporary file renamed into place.
#include <cerrno>

#include "settings/FileSystem.h"

namespace zandrel::settings {

bool CopyExtendedMetadata(int, const std::string&, int) {
    errno = EOPNOTSUPP;
    return false;
}

}  // namespace zandrel::settings
