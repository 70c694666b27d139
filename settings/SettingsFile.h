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

// Reads the file at `path` and hands the member "vpn", then the member "user", to the
// setters. Any failure ends the load silently where it happened; a value already handed
// over stays.
void LoadSettings(const QByteArray& path, const TextSetter& setVpn, const TextSetter& setUser);

// Replaces the file at `path` with the object {"user":...,"vpn":...}. Every failure is
// silent; a save that fails (no room, no permission) leaves the previous file whole. Only one
// cut short while writing in place (killed, an I/O error) may leave it half-written.
void SaveSettings(const QByteArray& path, const QString& user, const QString& vpn);

}  // namespace zandrel::settings
