#pragma once
// What an exported chart or table says about itself: the run's title, the
// identity of the supply and the time span it covers. A picture carries it as a
// line above the chart, a CSV file as comment lines above its header line.

#include <QString>

#include <cstdint>
#include <string>

namespace psu {

struct ExportHeading {
    QString title;     // the "t" option's title, or a log's; may be empty
    QString identity;  // the supply's answer to "*IDN?"; may be empty
    QString name;      // names the picture when both are empty ("History", a log's file name)
    // The span shown, in milliseconds since the epoch; none before the first sample.
    bool hasSpan = false;
    int64_t fromMs = 0, toMs = 0;

    void setSpan(int64_t from, int64_t to);
    // Widens the span to take in t.
    void include(int64_t t);
};

// "Bench 2 — DELTA SIM,PS 70-24 — 2026-12-16 08:00:00 to 10:00:00": the title and
// identity (or the name) as one line of at most 80 characters each, then the
// span in local time (the second date only when it differs).
QString exportTitleLine(const ExportHeading& heading);

// The comment lines at the top of a CSV export: "#" first, so tools that skip
// comments skip them, and a comma after the key, so a spreadsheet puts the
// value in a cell of its own:
//   # Title,Bench 2
//   # Supply,"DELTA SIM,PS 70-24,SIM000001,psusim 1.0"
//   # From,2026-12-16T08:00:00.000+01:00
//   # To,2026-12-16T10:00:00.000+01:00
// Always these four lines, empty values included.
std::string csvHeadingLines(const ExportHeading& heading);

// A text as one CSV field: on one line, in quotes when it holds a comma, a
// quote or blanks at its ends (quotes doubled), and with a "'" before a first
// character a spreadsheet would take for the start of a formula (= + - @):
// an identity comes from the supply and is shown, never computed.
std::string csvText(const QString& text);

}  // namespace psu
