/*
 * Turns the two keys of section "Run" into a RunSettings and back. Reading is lenient:
 * settingInFile hands each text to parseResumeMode or parseDays, and a nullopt from them leaves
 * the default in place and adds a problem text. Writing goes two ways: one function opens, fills
 * and saves the file itself, the other changes an IniFile that the caller holds and must save.
 */
#include "files/run_settings.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "files/ini_file.h"
#include "files/settings_section.h"

namespace psu {

namespace {

constexpr const char* section = "Run";
constexpr const char* resumeKey = "Resume";
constexpr const char* withinKey = "ResumeWithin";

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::optional<ResumeMode> parseResumeMode(const std::string& text) {
    const std::string mode = lowered(text);
    if (mode == "ask") return ResumeMode::ask;
    if (mode == "auto") return ResumeMode::automatic;
    if (mode == "never") return ResumeMode::never;
    return std::nullopt;
}

// from_chars takes no leading space or plus sign and stops at the first character that is no
// digit, so the end check refuses "7d" and "7 ". A number too large for int is reported through
// ec.
std::optional<int> parseDays(const std::string& text) {
    int days = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), days);
    if (ec != std::errc() || end != text.data() + text.size() || days < 0 || days > maxResumeWithinDays)
        return std::nullopt;
    return days;
}

}  // namespace

const char* resumeModeText(ResumeMode mode) {
    switch (mode) {
    case ResumeMode::automatic:
        return "auto";
    case ResumeMode::never:
        return "never";
    case ResumeMode::ask:
        break;
    }
    return "ask";
}

RunSettingsRead readRunSettings(const QString& path) {
    RunSettingsRead read;
    IniFile ini;
    try {
        ini = IniFile(path);
    } catch (const FileError& e) {
        read.problems << e.message();
        return read;
    }
    // The default stands in for a missing or empty key, so nullopt can only come from a text that
    // is present. That is why the else branch may dereference readString.
    if (const auto mode = settingInFile(ini, section, resumeKey, read.settings.resume, parseResumeMode))
        read.settings.resume = *mode;
    else
        read.problems << QStringLiteral("%1: [Run] Resume=%2 is not ask, auto or never; asking instead")
                             .arg(path, latin1(*ini.readString(section, resumeKey)));
    if (const auto days = settingInFile(ini, section, withinKey, read.settings.resumeWithinDays, parseDays))
        read.settings.resumeWithinDays = *days;
    else
        read.problems << QStringLiteral(
                             "%1: [Run] ResumeWithin=%2 is not a number of days from 0 to %3; "
                             "taking %4")
                             .arg(path, latin1(*ini.readString(section, withinKey)))
                             .arg(maxResumeWithinDays)
                             .arg(read.settings.resumeWithinDays);
    return read;
}

void writeRunSettings(const QString& path, const RunSettings& settings) {
    IniFile ini(path);
    ini.writeString(section, resumeKey, resumeModeText(settings.resume));
    ini.writeInteger(section, withinKey, settings.resumeWithinDays);
    ini.save();
}

bool updateRunSettings(IniFile& ini, const RunSettings& settings) {
    const RunSettings defaults;
    std::vector<SettingChange> changes;
    // nullopt compares unequal to every mode, so a text that is not understood is replaced even
    // when the setting is the default.
    if (settingInFile(ini, section, resumeKey, defaults.resume, parseResumeMode) != settings.resume)
        changes.push_back({resumeKey, resumeModeText(settings.resume)});
    if (settingInFile(ini, section, withinKey, defaults.resumeWithinDays, parseDays) != settings.resumeWithinDays)
        changes.push_back({withinKey, std::to_string(settings.resumeWithinDays)});
    applySettingChanges(ini, section, changes);
    return !changes.empty();
}

bool runIsRecent(const QDateTime& written, const QDateTime& now, const RunSettings& settings) {
    if (!written.isValid() || !now.isValid() || settings.resumeWithinDays <= 0) return false;
    // With 7 days the limit is 604800 seconds: a run written 604799 seconds ago is recent, one of
    // 604800 is not.
    return written.secsTo(now) < static_cast<qint64>(settings.resumeWithinDays) * 24 * 3600;
}

}  // namespace psu
