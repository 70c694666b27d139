#include "settings/SettingsFile.h"

namespace zandrel::settings {

QString SettingsPath() { return {}; }
void LoadSettings(const QString&, const TextSetter&, const TextSetter&) {}
void SaveSettings(const QString&, const QString&, const QString&) {}

}  // namespace zandrel::settings
