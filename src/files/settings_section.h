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

namespace psu {

struct SettingChange {
    std::string key;
    std::optional<std::string> value;  // nullopt: the key is removed
};

// Applies the changes to the file at path; the file and its folder are created
// when missing. Throws FileError.
void writeSettingsSection(const QString& path, std::string_view section, const std::vector<SettingChange>& changes);

}  // namespace psu
