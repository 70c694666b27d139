#include "settings/HomePath.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zandrel::settings {

namespace {

QByteArray UserDatabaseHome() {
    // getpwuid_r rather than getpwuid: the latter's static buffer is shared with every
    // other user of the user database in the process.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return {};
        return QByteArray(found->pw_dir);
    }
}

}  // namespace

QByteArray HomePath() {
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty()) return home;
    return UserDatabaseHome();
}

bool IsExistingDirectory(const QByteArray& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zandrel::settings
