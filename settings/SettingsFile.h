#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace zandrel::settings {

inline constexpr char kFileName[] = "Zandrelsettings.dnfg";

using TextSetter = std::function<void(const QString&)>;

// The settings file's path for this run: the home directory ("HOME" when set and not empty,
// else the user database's entry for the real user id) joined with "/" and the file name;
// empty when that home directory does not exist, which disables the settings for the run.
// The file system's bytes, as the environment gave them.
QByteArray SettingsPath();

// What the load found, for the close to decide whether it writes.
enum class LoadResult {
    // The file held a JSON object; a member that is an object or an array ends the load early
    // but counts here, and the close writes as always.
    Read,
    // No file yet, or settings disabled (no path): the close creates the file.
    NoFile,
    // Something is in the file's place that gave no settings: it could not be opened, read or
    // decoded (not UTF-8, no permission, larger than 1 MiB, not a regular file, an I/O
    // error), or its text holds no JSON object (a NUL, a syntax error, an empty file, a
    // top-level array). The close keeps it unless the user typed (SaveSettingsAtClose).
    Unreadable,
};

// Reads the file at `path` and hands the member "vpn", then the member "user", to the
// setters. Any failure ends the load silently where it happened; a value already handed
// over stays.
LoadResult LoadSettings(const QByteArray& path, const TextSetter& setVpn,
                        const TextSetter& setUser);

// Replaces the file at `path` with the object {"user":...,"vpn":...}. Every failure is
// silent; a save that fails (no room, no permission) leaves the previous file whole. Only one
// cut short while writing in place (killed, an I/O error) may leave it half-written.
void SaveSettings(const QByteArray& path, const QString& user, const QString& vpn);

// The save when the window closes: SaveSettings, except that a file the load found
// Unreadable is kept as it is, and the log says so, while both texts are empty. The load puts
// nothing but empty texts into the fields when it cannot read the file, so a field holds
// text only when the user typed it; the values the file may still hold (a single bad byte
// spoils the whole read) are replaced only by values the user typed.
void SaveSettingsAtClose(const QByteArray& path, LoadResult loaded, const QString& user,
                         const QString& vpn);

}  // namespace zandrel::settings
