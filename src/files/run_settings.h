#pragma once
// Resuming an interrupted run: section "Run" of the configuration file.
//   Resume=ask|auto|never   what the next start does with a run that did not end
//                           (default ask; auto is for rack PCs that reboot unattended)
//   ResumeWithin=7          in whole days: an older run is not offered (default 7;
//                           0 offers none)
// A value that is not understood is named in a problem text and the default
// is used. Writing leaves every other section of the file byte for byte.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace psu {

class IniFile;

enum class ResumeMode { ask, automatic, never };

struct RunSettings {
    ResumeMode resume = ResumeMode::ask;
    int resumeWithinDays = 7;

    bool operator==(const RunSettings&) const = default;
};

// The longest ResumeWithin read; ten years is as good as for ever.
inline constexpr int maxResumeWithinDays = 3650;

struct RunSettingsRead {
    RunSettings settings;
    QStringList problems;  // one text per value not understood, naming the file, the key and the value
};

// "ask", "auto" or "never".
const char* resumeModeText(ResumeMode mode);

// Section "Run" of the file at path. An absent file or section gives the defaults
// without a problem; a file that cannot be read gives them with one.
RunSettingsRead readRunSettings(const QString& path);

// Writes both keys into the file at path, keeping every other line; the file and
// its folder are created when missing. Throws FileError.
void writeRunSettings(const QString& path, const RunSettings& settings);

// Puts into ini the keys whose value, as readRunSettings takes it, differs from
// settings (a value it refuses counts as different) and leaves the others as
// they are written; an absent key that would read as the setting stays absent.
// Returns whether a key was put; the caller saves the file.
bool updateRunSettings(IniFile& ini, const RunSettings& settings);

// Whether a run written at `written` is still offered at `now`: less than
// resumeWithinDays days ago (a time ahead of now, a clock set back, counts as recent).
bool runIsRecent(const QDateTime& written, const QDateTime& now, const RunSettings& settings);

}  // namespace psu
