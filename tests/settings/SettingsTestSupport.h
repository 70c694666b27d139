#pragma once

// Small fixtures shared by the settings tests: real files in a temporary directory, HOME
// and the umask set for one test and put back afterwards.

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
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

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// nullopt when the file cannot be read.
inline std::optional<QByteArray> ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

inline mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode;
}

// The setter calls one load made, in order, as (member, text).
using LoadCalls = std::vector<std::pair<QString, QString>>;

// Loads the settings file at `path`, recording what the load hands to each field.
inline LoadCalls LoadRecording(const QString& path) {
    LoadCalls calls;
    settings::LoadSettings(
        path, [&](const QString& text) { calls.emplace_back(QStringLiteral("vpn"), text); },
        [&](const QString& text) { calls.emplace_back(QStringLiteral("user"), text); });
    return calls;
}

}  // namespace zandrel::test
