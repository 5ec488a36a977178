/*
 * Translates the channel grid in both directions: cell texts are parsed into ChannelTiming
 * records, and records are formatted back into row texts. Validating an edited cell does both at
 * once, so the user sees what the record now holds. The runner's state field decides what the
 * Total column means: the lifetime left for a channel in its cycle, the configured lifetime
 * otherwise. Storing and rendering therefore have to agree on which states count as in the cycle.
 */
#include "sequence/channel_table.h"

#include <stdexcept>

#include "util/duration.h"

namespace psu {

const std::string& ChannelRowTexts::cell(int col) const {
    switch (col) {
    case channelcol::status:
        return status;
    case channelcol::on:
        return on;
    case channelcol::off:
        return off;
    case channelcol::blink:
        return blink;
    case channelcol::active:
        return active;
    case channelcol::total:
        return total;
    default:
        throw std::out_of_range("channel grid column " + std::to_string(col));
    }
}

std::array<ChannelRowTexts, channelCount> defaultChannelRows() {
    // The texts follow the member order of ChannelRowTexts, starting with status. Row 1 is thus 5m
    // ON and 3m OFF with a lifetime of 10m.
    return {{
        {"ON 20m", "5m", "3m", "Light", "ON", "10m"},
        {"disabled", "1h", "4h", "Light", "off", "24h"},
        {"ON 50s", "5m 30s", "9m", "Blink", "ON", "24h"},
        {"ON 2h25m", "5m", "5m", "Light", "ON", "24h"},
        {"ON 10m30s", "15m", "15m", "Light", "ON", "48h"},
        {"disabled", "1h", "1h", "Blink", "off", "48h"},
    }};
}

namespace {

int32_t blinkFromText(std::string_view text) { return text == "Blink" ? 1 : -1; }
bool activeFromText(std::string_view text) { return text == "ON"; }
// A blink value other than 1 can come from a file; only 1 reads as "Blink".
const char* blinkText(int32_t blink) { return blink == 1 ? "Blink" : "Light"; }
const char* activeText(bool active) { return active ? "ON" : "off"; }

}  // namespace

void storeChannelRow(ChannelTiming& ch, std::string_view on, std::string_view off, std::string_view blink,
                     std::string_view active, std::string_view total) {
    ch.onTime = parseDuration(on);
    ch.offTime = parseDuration(off);
    ch.blink = blinkFromText(blink);
    ch.active = activeFromText(active);
    ch.total = parseDuration(total);
}

void storeChannelTable(SequenceRecords& records, const std::array<ChannelRowTexts, channelCount>& rows) {
    for (int i = 0; i < channelCount; ++i) {
        const ChannelRowTexts& row = rows[i];
        ChannelTiming& ch = records.channelTimings[i];
        // Taken before storeChannelRow overwrites total from the cell. With total 600 and usedTime
        // 200 the cell shows 400 s; kept as the total, that would leave only 200 s, because
        // usedTime is subtracted again.
        const int32_t configured = ch.total;
        storeChannelRow(ch, row.on, row.off, row.blink, row.active, row.total);
        // A channel in its cycle shows the lifetime left in its Total cell; reading
        // that back would shorten the run. An edit of the cell outside a run is in
        // the record already.
        if (records.evaluated && (ch.state == 0 || ch.state == 1)) ch.total = configured;
    }
}

std::optional<std::string> validateChannelCell(ChannelTiming& ch, int col, std::string_view text,
                                               bool sequenceRunning) {
    // While running the next evaluation rewrites the cell from the record anyway.
    if (sequenceRunning) return std::nullopt;
    // Each case formats the value just stored, not the typed text. Text that is no duration is
    // held as -3, and any blink text other than exactly "Blink" comes back as "Light".
    switch (col) {
    case channelcol::on:
        ch.onTime = parseDuration(text);
        return formatDurationShort(ch.onTime);
    case channelcol::off:
        ch.offTime = parseDuration(text);
        return formatDurationShort(ch.offTime);
    case channelcol::total:
        ch.total = parseDuration(text);
        return formatDurationShort(ch.total);
    case channelcol::blink:
        ch.blink = blinkFromText(text);
        return blinkText(ch.blink);
    case channelcol::active:
        ch.active = activeFromText(text);
        return activeText(ch.active);
    default:
        return std::nullopt;
    }
}

ChannelRowTexts renderChannelRow(const ChannelTiming& ch) {
    ChannelRowTexts row;
    // The same states as in storeChannelTable. If the two tests differed, a lifetime left could be
    // stored as the configured one.
    const bool running = ch.state == 0 || ch.state == 1;
    switch (ch.state) {
    case 1:
        // The second space makes the prefix as long as "OFF ", so the time starts at the same
        // character in both phases.
        row.status = "ON  " + formatDurationShort(ch.phaseLeft);
        break;
    case 0:
        row.status = "OFF " + formatDurationShort(ch.phaseLeft);
        break;
    case -2:
        row.status = "Done...";
        break;
    default:
        row.status = "Disabled";
        break;
    }
    row.on = formatDurationShort(ch.onTime);
    row.off = formatDurationShort(ch.offTime);
    row.blink = blinkText(ch.blink);
    row.active = activeText(ch.active);
    // A channel in its cycle shows the lifetime left; wrap like the int32 it is.
    row.total = formatDurationShort(
        running ? static_cast<int32_t>(static_cast<uint32_t>(ch.total) - static_cast<uint32_t>(ch.usedTime))
                : ch.total);
    return row;
}

CellSelection selectChannelCell(const ChannelTiming& ch, int col) {
    CellSelection sel;
    // The cursor moves on to the ON time, yet the label is still filled below for the Status cell
    // that was selected.
    if (col == channelcol::status)
        sel.moveToColumn = channelcol::on;
    else
        sel.enableEditing = true;
    switch (col) {
    case channelcol::status:
        sel.label = formatDurationLong(ch.phaseLeft);
        break;
    case channelcol::on:
        sel.label = formatDurationLong(ch.onTime);
        break;
    case channelcol::off:
        sel.label = formatDurationLong(ch.offTime);
        break;
    case channelcol::total:
        // The configured lifetime, even while the grid cell shows what is left of it.
        sel.label = formatDurationLong(ch.total);
        break;
    case channelcol::blink:
        sel.label = std::to_string(ch.blink);
        break;
    case channelcol::active:
        sel.label = activeText(ch.active);
        break;
    default:
        break;
    }
    return sel;
}

}  // namespace psu
