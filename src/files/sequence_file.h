#pragma once
// Sequence files (".time") and the configuration file share one layout:
// section "Timing" with On/Off/Blink/Runtime/Active 1..6 and section "Curve"
// with Duration/Volt/Ampe 1..n, voltages and currents in milli-units.
// Both operations throw FileError (ini_file.h) when the file cannot be read
// or written; the message names the path.

#include "sequence/sequence_records.h"

#include <QString>

#include <cstdint>

namespace psu {

// Writes the six channels and the first stepCount curve steps (clamped to
// 0..maxCurveSteps) into the file at path. An existing file is updated in
// place: the curve keys of higher step numbers are removed, every other key
// and section it holds stays.
void writeSequenceFile(const QString& path, const SequenceRecords& records, int stepCount);

// Reads the channels and all 50 curve steps; missing or malformed keys take
// -1 (integers), false (Active) and -0.001 (voltage, current). The fields
// state, phaseLeft, usedTime and stepLeft are left alone. Returns the number
// of curve steps to show: the highest step with a positive duration, at least 1.
// An absent file is not an error; it loads as all defaults.
int readSequenceFile(const QString& path, SequenceRecords& records);

// Whether the file at path holds a sequence at all (a "Timing" or "Curve"
// section), and not only the program's settings in sections of their own.
// An absent file holds none. Throws FileError when it cannot be read.
bool holdsSequence(const QString& path);

// Milli-units as stored: value × 1000 truncated toward zero, the product taken
// in extended precision (4.1 → 4099, 5.5 → 5500). Saturates at the int32
// range; NaN gives 0.
int32_t toMilliUnits(double value);
// The stored milli-units back as a value: n × 0.001 in extended precision.
double fromMilliUnits(int32_t milli);

// The save-as rule: unless the file name already ends in ".time" (any case),
// ".time" is appended. "run" → "run.time", "run.TIME" stays, "run.txt" →
// "run.txt.time".
QString withTimeExtension(const QString& path);

// The text after the last "/" (the whole text when there is none).
QString fileNamePart(const QString& path);

}  // namespace psu
