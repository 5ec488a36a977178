/*
 * Applies a list of key changes to one section, either on an IniFile the caller saves or as a
 * whole load, change and save of a file.
 */
#include "files/settings_section.h"

namespace psu {

void writeSettingsSection(const QString& path, std::string_view section, const std::vector<SettingChange>& changes) {
    IniFile ini(path);
    applySettingChanges(ini, section, changes);
    ini.save();
}

void applySettingChanges(IniFile& ini, std::string_view section, const std::vector<SettingChange>& changes) {
    for (const SettingChange& change : changes) {
        if (change.value)
            ini.writeString(section, change.key, *change.value);
        else
            ini.removeKey(section, change.key);
    }
}

}  // namespace psu
