#pragma once
// Writing a few keys of one section of the configuration file, as every
// setting of ours does: the file is read, the keys are replaced in place (or
// added at the end of their section, a missing section at the end of the
// file), and every other line stays byte for byte, so the default sequence that
// "Save Current config!" wrote is never touched by a setting.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/ini_file.h"

namespace psu {

struct SettingChange {
    std::string key;
    std::optional<std::string> value;  // nullopt: the key is removed
};

// Applies the changes to the file at path; the file and its folder are created
// when missing. Throws FileError.
void writeSettingsSection(const QString& path, std::string_view section, const std::vector<SettingChange>& changes);
// The same on a file already read; the caller saves it.
void applySettingChanges(IniFile& ini, std::string_view section, const std::vector<SettingChange>& changes);

// A key's value as a reader of the settings takes it: `absent` when the key is
// missing or empty, parse(text) otherwise (nullopt: not understood).
template <class T, class Parse>
std::optional<T> settingInFile(const IniFile& ini, std::string_view section, std::string_view key, const T& absent,
                               Parse parse) {
    const std::optional<std::string> text = ini.readString(section, key);
    if (!text || text->empty()) return absent;
    return parse(*text);
}

}  // namespace psu
