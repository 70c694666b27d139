#pragma once

// Small fixtures shared by the settings tests: real files in a temporary directory, HOME
// and the umask set for one test and put back afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "settings/SettingsFile.h"

namespace zandrel::test {

// Sets an environment variable (or unsets it, for nullopt) for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QByteArray> value)
        : name_(name),
          old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt) {
        Apply(value);
    }
    ~ScopedEnv() { Apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Apply(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

// A temporary directory that an unprivileged child process may also use: open to everyone,
// as a home directory would be to its owner.
class TempDir {
public:
    TempDir() { ::chmod(QFile::encodeName(dir_.path()).constData(), 0777); }
    bool valid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    // Everything in the directory, hidden names included, sorted.
    QStringList entries() const {
        return QDir(dir_.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }

private:
    QTemporaryDir dir_;
};

// Paths in the file system's own bytes, as the settings code takes them.
inline QByteArray Native(const QString& path) { return QFile::encodeName(path); }

inline bool WriteBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
                         static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && written;
}
inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    return WriteBytes(Native(path), bytes);
}

// nullopt when the file cannot be read.
inline std::optional<QByteArray> ReadBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QByteArray bytes;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return bytes;
}
inline std::optional<QByteArray> ReadBytes(const QString& path) { return ReadBytes(Native(path)); }

inline mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(Native(path).constData(), &st) != 0) return 0;
    return st.st_mode;
}

// How a forked child ended: the value its body returned, or the signal that ended it (an abort,
// say, from an exception nothing caught).
struct ChildEnd {
    int code = -1;   // -1 when it did not exit
    int signal = 0;  // 0 when it exited
    bool operator==(const ChildEnd&) const = default;
};

// Runs `body` in a forked child, which ends with the value `body` returns and runs nothing of
// this process's own clean-up. For a step that must run under other credentials or limits than
// the suite's: `body` sets them first. Only the code a test reads back leaves the child, so
// `body` makes no gtest assertions.
inline ChildEnd RunInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        int code = 125;
        try {
            code = body();
        } catch (const std::exception&) {
            code = 124;
        }
        ::_exit(code);
    }
    int status = 0;
    for (int attempt = 0; ::waitpid(child, &status, 0) < 0; ++attempt) {
        if (errno != EINTR || attempt > 1000) return {};
    }
    if (WIFEXITED(status)) return {.code = WEXITSTATUS(status), .signal = 0};
    return {.code = -1, .signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// The setter calls one load made, in order, as (member, text).
using LoadCalls = std::vector<std::pair<QString, QString>>;

// Loads the settings file at `path`, recording what the load hands to each field.
inline LoadCalls LoadRecording(const QByteArray& path) {
    LoadCalls calls;
    settings::LoadSettings(
        path, [&](const QString& text) { calls.emplace_back(QStringLiteral("vpn"), text); },
        [&](const QString& text) { calls.emplace_back(QStringLiteral("user"), text); });
    return calls;
}

}  // namespace zandrel::test
