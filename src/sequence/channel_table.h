#pragma once
// The channel grid `channelTable` and its records: default cells, storing cell
// texts into the records, validating an edited cell, and the texts of a row.
// Grid row r (1 to 6) is channel r, held in channelTimings[r - 1].

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "sequence/grid_cell.h"
#include "sequence/sequence_records.h"

namespace psu {

namespace channelcol {
constexpr int channel = 0;  // fixed, " 1" to " 6"
constexpr int status = 1;   // written by the runner, never edited
constexpr int on = 2;
constexpr int off = 3;
constexpr int blink = 4;   // pick list "Light", "Blink"
constexpr int active = 5;  // pick list "ON", "off"
constexpr int total = 6;
}  // namespace channelcol

// Texts of columns 1 to 6 of one channel row.
struct ChannelRowTexts {
    std::string status;
    std::string on;
    std::string off;
    std::string blink;
    std::string active;
    std::string total;

    // By grid column, 1 to 6; std::out_of_range for any other.
    const std::string& cell(int col) const;
};

// The cells as the form holds them before any configuration is loaded.
std::array<ChannelRowTexts, channelCount> defaultChannelRows();

// Sets onTime, offTime, blink, active and total from the cell texts of one row;
// the runner's fields stay. Blink and Active compare exactly ("Blink", "ON").
void storeChannelRow(ChannelTiming& ch, std::string_view on, std::string_view off, std::string_view blink,
                     std::string_view active, std::string_view total);

// storeChannelRow for all six rows (the Status texts are not read). Once the
// records have been evaluated, a channel in its cycle (state 0 or 1) keeps its
// configured total: its Total cell shows the lifetime left.
void storeChannelTable(SequenceRecords& records, const std::array<ChannelRowTexts, channelCount>& rows);

// The user left an edited cell of column col: stores the text into the record and
// returns the normalised text to write back into the cell. nullopt, with the record
// untouched, while the sequence runs and for columns that are not edited.
std::optional<std::string> validateChannelCell(ChannelTiming& ch, int col, std::string_view text, bool sequenceRunning);

// The row as the runner shows it after an evaluation.
ChannelRowTexts renderChannelRow(const ChannelTiming& ch);

// A cell of the row was selected: where the cursor goes and what the detail label
// `totalTimeLabel` shows (exact values: the long form, blink as a number).
CellSelection selectChannelCell(const ChannelTiming& ch, int col);

}  // namespace psu
