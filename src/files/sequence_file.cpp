/*
 * Stores channel timings and curve steps as numbered keys of an IniFile and loads them back.
 * Voltages and currents pass through toMilliUnits on the way out and fromMilliUnits on the way in.
 * Writing changes the keys of the loaded file and saves once at the end; reading fills the
 * caller's records and returns how many steps to show. Two path helpers settle the name a sequence
 * is saved under.
 */
#include "files/sequence_file.h"

#include "files/ini_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace psu {

namespace {

constexpr const char* timingSection = "Timing";
constexpr const char* curveSection = "Curve";

std::string keyOf(const char* word, int number) { return word + std::to_string(number); }

}  // namespace

int32_t toMilliUnits(double value) {
    // NaN fails both range comparisons below and would reach the integer cast, which is undefined
    // for it.
    if (std::isnan(value)) return 0;
    // Extended precision on purpose: 4.1 is held as a little less than 4.1,
    // and the stored millivolts have always shown that (4099).
    const long double product = std::trunc(static_cast<long double>(value) * 1000.0L);
    // The limits are tested before the cast, since casting a value outside int32 is undefined.
    // 3000000.0 gives a product of 3000000000 and so returns 2147483647.
    if (product >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (product <= static_cast<long double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(product);
}

double fromMilliUnits(int32_t milli) { return static_cast<double>(static_cast<long double>(milli) * 0.001L); }

void writeSequenceFile(const QString& path, const SequenceRecords& records, int stepCount) {
    IniFile ini(path);
    for (int i = 0; i < channelCount; ++i) {
        const ChannelTiming& c = records.channelTimings[static_cast<size_t>(i)];
        const int n = i + 1;
        ini.writeInteger(timingSection, keyOf("On", n), c.onTime);
        ini.writeInteger(timingSection, keyOf("Off", n), c.offTime);
        ini.writeInteger(timingSection, keyOf("Blink", n), c.blink);
        ini.writeInteger(timingSection, keyOf("Runtime", n), c.total);
        ini.writeBool(timingSection, keyOf("Active", n), c.active);
    }
    // Keeps the index within the step table; a negative count writes no step and removes the keys
    // of them all.
    const int steps = std::clamp(stepCount, 0, maxCurveSteps);
    for (int i = 0; i < steps; ++i) {
        const CurveStep& s = records.curveSteps[static_cast<size_t>(i)];
        const int n = i + 1;
        ini.writeInteger(curveSection, keyOf("Duration", n), s.duration);
        ini.writeInteger(curveSection, keyOf("Volt", n), toMilliUnits(s.voltage));
        ini.writeInteger(curveSection, keyOf("Ampe", n), toMilliUnits(s.current));
    }
    // Steps left from a longer curve would come back at the next load.
    for (int n = steps + 1; n <= maxCurveSteps; ++n) {
        for (const char* word : {"Duration", "Volt", "Ampe"}) ini.removeKey(curveSection, keyOf(word, n));
    }
    ini.save();
}

bool holdsSequence(const QString& path) {
    const IniFile ini(path);
    return ini.hasSection(timingSection) || ini.hasSection(curveSection);
}

int readSequenceFile(const QString& path, SequenceRecords& records) {
    const IniFile ini(path);
    for (int i = 0; i < channelCount; ++i) {
        ChannelTiming& c = records.channelTimings[static_cast<size_t>(i)];
        const int n = i + 1;
        c.onTime = ini.readInteger(timingSection, keyOf("On", n), -1);
        c.offTime = ini.readInteger(timingSection, keyOf("Off", n), -1);
        c.blink = ini.readInteger(timingSection, keyOf("Blink", n), -1);
        c.total = ini.readInteger(timingSection, keyOf("Runtime", n), -1);
        c.active = ini.readBool(timingSection, keyOf("Active", n), false);
    }
    int last = 1;
    for (int i = 0; i < maxCurveSteps; ++i) {
        CurveStep& s = records.curveSteps[static_cast<size_t>(i)];
        const int n = i + 1;
        s.duration = ini.readInteger(curveSection, keyOf("Duration", n), -1);
        s.voltage = fromMilliUnits(ini.readInteger(curveSection, keyOf("Volt", n), -1));
        s.current = fromMilliUnits(ini.readInteger(curveSection, keyOf("Ampe", n), -1));
        // The highest positive duration wins, gaps included: with durations only at steps 1 and 5
        // the result is 5, and steps 2 to 4 hold -1.
        if (s.duration > 0) last = n;
    }
    return last;
}

QString withTimeExtension(const QString& path) {
    const QString name = fileNamePart(path);
    // The dot is looked for in the file name alone, so "/data.time/run" has no extension and
    // becomes "/data.time/run.time".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    // ASCII upper-casing, as the file name rule has always been applied.
    QString upper = extension;
    for (QChar& ch : upper) {
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ch = QChar(ch.unicode() - 'a' + 'A');
    }
    if (upper == QLatin1String(".TIME")) return path;
    return path + QLatin1String(".time");
}

// Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole text; a path
// ending in a slash gives an empty name.
QString fileNamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

}  // namespace psu
