/*
 * Loads and stores the two keys that govern resuming an interrupted run, and judges whether such a
 * run is young enough to offer. Reading starts from the defaults and replaces only what parses, so
 * the caller gets usable settings even from an unreadable file and learns of bad values from the
 * problem texts. Writing instead lets FileError through to the caller.
 */
#include "files/run_settings.h"

#include <charconv>
#include <string>

#include "files/ini_file.h"

namespace psu {

namespace {

constexpr const char* section = "Run";
constexpr const char* resumeKey = "Resume";
constexpr const char* withinKey = "ResumeWithin";

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Folds only A to Z, whatever the locale, so "Auto" and "AUTO" both match; other bytes pass
// unchanged.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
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
    // An empty value counts like a missing key: the default stays and no problem is noted.
    if (const auto value = ini.readString(section, resumeKey); value && !value->empty()) {
        const std::string mode = lowered(*value);
        if (mode == "ask")
            read.settings.resume = ResumeMode::ask;
        else if (mode == "auto")
            read.settings.resume = ResumeMode::automatic;
        else if (mode == "never")
            read.settings.resume = ResumeMode::never;
        else
            read.problems << QStringLiteral("%1: [Run] Resume=%2 is not ask, auto or never; asking instead")
                                 .arg(path, latin1(*value));
    }
    if (const auto value = ini.readString(section, withinKey); value && !value->empty()) {
        int days = -1;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), days);
        // The whole text must be the number: "7d" stops before its end and "99999999999"
        // overflows, so both keep the default.
        if (ec == std::errc() && end == value->data() + value->size() && days >= 0 && days <= maxResumeWithinDays)
            read.settings.resumeWithinDays = days;
        else
            read.problems << QStringLiteral(
                                 "%1: [Run] ResumeWithin=%2 is not a number of days from 0 to %3; "
                                 "taking %4")
                                 .arg(path, latin1(*value))
                                 .arg(maxResumeWithinDays)
                                 .arg(read.settings.resumeWithinDays);
    }
    return read;
}

void writeRunSettings(const QString& path, const RunSettings& settings) {
    IniFile ini(path);
    ini.writeString(section, resumeKey, resumeModeText(settings.resume));
    ini.writeInteger(section, withinKey, settings.resumeWithinDays);
    ini.save();
}

bool runIsRecent(const QDateTime& written, const QDateTime& now, const RunSettings& settings) {
    if (!written.isValid() || !now.isValid() || settings.resumeWithinDays <= 0) return false;
    // A limit of 7 days is 604800 seconds, and a run exactly that old is no longer recent. The
    // widening comes before the multiplication, since a large day count would overflow an int.
    return written.secsTo(now) < static_cast<qint64>(settings.resumeWithinDays) * 24 * 3600;
}

}  // namespace psu
