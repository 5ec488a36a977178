/*
 * Applies a list of key changes to one INI section in memory, in list order, then saves the file
 * once for all.
 */
#include "files/settings_section.h"

#include "files/ini_file.h"

namespace psu {

void writeSettingsSection(const QString& path, std::string_view section, const std::vector<SettingChange>& changes) {
    IniFile ini(path);
    for (const SettingChange& change : changes) {
        if (change.value)
            ini.writeString(section, change.key, *change.value);
        else
            ini.removeKey(section, change.key);
    }
    ini.save();
}

}  // namespace psu
