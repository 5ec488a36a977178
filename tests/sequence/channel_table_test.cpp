/*
 * Checks how a channel's settings pass between the grid's texts and its record. Typed texts go in
 * through storeChannelTable, storeChannelRow or validateChannelCell and come out through
 * renderChannelRow, evaluateSequence or the label of selectChannelCell. The runner keeps its own
 * fields in the same record, and storing a row must leave those alone. A cell can show less than
 * the record holds, so the shown text alone does not tell the stored value.
 */
#include <gtest/gtest.h>

#include <string>

#include "sequence/channel_table.h"
#include "sequence/sequence_runner.h"
#include "util/duration.h"

namespace psu {
namespace {

TEST(ChannelTable, DefaultCellsStoreAndRender) {
    SequenceRecords rec;
    storeChannelTable(rec, defaultChannelRows());
    const ChannelTiming& ch1 = rec.channelTimings[0];
    EXPECT_EQ(ch1.onTime, 300);
    EXPECT_EQ(ch1.offTime, 180);
    EXPECT_EQ(ch1.blink, -1);
    EXPECT_TRUE(ch1.active);
    EXPECT_EQ(ch1.total, 600);
    EXPECT_EQ(rec.channelTimings[2].blink, 1);
    EXPECT_EQ(rec.channelTimings[2].onTime, 330);
    EXPECT_FALSE(rec.channelTimings[5].active);
    EXPECT_EQ(rec.channelTimings[5].total, 172800);

    // The design's status texts are only placeholders: the first evaluation replaces them.
    uint32_t last = 0;
    // At run second 0 an active channel shows its whole on time as still left, so the 330 seconds
    // of the third channel read 5m 30s; an inactive one reads Disabled.
    const auto ev = evaluateSequence(rec, 0, 0, false, 0, last);
    const char* status[] = {"ON  5m 0s", "Disabled", "ON  5m 30s", "ON  5m 0s", "ON  15m 0s", "Disabled"};
    const char* total[] = {"10m 0s", "1d 0h", "1d 0h", "1d 0h", "2d 0h", "2d 0h"};
    for (int i = 0; i < channelCount; ++i) {
        EXPECT_EQ(ev.channelRows[i].status, status[i]) << i;
        EXPECT_EQ(ev.channelRows[i].total, total[i]) << i;
    }
    EXPECT_EQ(ev.channelRows[2].on, "5m 30s");
    EXPECT_EQ(ev.channelRows[2].blink, "Blink");
    EXPECT_EQ(ev.channelRows[1].active, "off");
    EXPECT_EQ(ev.channelRows[1].off, "4h 0m");
}

TEST(ChannelTable, StoreComparesPickListTextsExactly) {
    ChannelTiming ch;
    ch.state = 1;
    ch.phaseLeft = 7;
    ch.usedTime = 9;
    // Each bad text falls back by itself: junk and the empty total become invalidDuration, while
    // the good 5m still gives 300. Pick-list texts must match in case too, so "blink" gives -1 and
    // "on" gives false.
    storeChannelRow(ch, "5m", "junk", "blink", "on", "");
    EXPECT_EQ(ch.onTime, 300);
    EXPECT_EQ(ch.offTime, invalidDuration);
    EXPECT_EQ(ch.blink, -1);
    EXPECT_FALSE(ch.active);
    EXPECT_EQ(ch.total, invalidDuration);
    // The runner's fields are not the table's business.
    EXPECT_EQ(ch.state, 1);
    EXPECT_EQ(ch.phaseLeft, 7);
    EXPECT_EQ(ch.usedTime, 9);

    storeChannelRow(ch, "5m", "3m", "Blink", "ON", "10m");
    EXPECT_EQ(ch.blink, 1);
    EXPECT_TRUE(ch.active);
    // Nothing is trimmed: one stray space misses the match and undoes the values set just before.
    storeChannelRow(ch, "5m", "3m", "Blink ", " ON", "10m");
    EXPECT_EQ(ch.blink, -1);
    EXPECT_FALSE(ch.active);
}

TEST(ChannelTable, ValidationStoresAndNormalises) {
    const struct {
        int col;
        const char* typed;
        const char* shown;
    } cases[] = {
        {channelcol::on, "1h30", "1h 0m"},     {channelcol::on, "90", "1m 30s"},
        {channelcol::off, "xyz", "0s"},        {channelcol::total, "24h", "1d 0h"},
        {channelcol::blink, "Blink", "Blink"}, {channelcol::blink, "blink", "Light"},
        {channelcol::active, "ON", "ON"},      {channelcol::active, "on", "off"},
    };
    for (const auto& c : cases) {
        ChannelTiming ch;
        EXPECT_EQ(validateChannelCell(ch, c.col, c.typed, false), c.shown) << c.col << ' ' << c.typed;
    }

    ChannelTiming ch;
    validateChannelCell(ch, channelcol::on, "1h30", false);
    // 1h gives 3600 and the bare 30 counts as seconds, not minutes.
    EXPECT_EQ(ch.onTime, 3630);  // the cell shows less than the record holds
    validateChannelCell(ch, channelcol::off, "xyz", false);
    EXPECT_EQ(ch.offTime, invalidDuration);
    validateChannelCell(ch, channelcol::active, "ON", false);
    EXPECT_TRUE(ch.active);

    // Not while running, and never the runner's or the fixed column.
    const ChannelTiming before = ch;
    // No value means the edit was refused, and the record must then still equal the copy taken
    // before.
    EXPECT_EQ(validateChannelCell(ch, channelcol::on, "5m", true), std::nullopt);
    EXPECT_EQ(validateChannelCell(ch, channelcol::active, "off", true), std::nullopt);
    EXPECT_EQ(validateChannelCell(ch, channelcol::status, "ON 5m", false), std::nullopt);
    EXPECT_EQ(validateChannelCell(ch, channelcol::channel, "7", false), std::nullopt);
    EXPECT_EQ(ch.onTime, before.onTime);
    EXPECT_EQ(ch.active, before.active);
}

TEST(ChannelTable, RenderRowByState) {
    ChannelTiming ch;
    ch.onTime = 5430;  // as a file can hold it: the cell drops the seconds
    ch.offTime = -3;
    ch.total = 3600;
    ch.usedTime = 600;
    ch.phaseLeft = 61;
    ch.blink = 2;  // blinks, but only exactly 1 reads "Blink"
    ch.active = true;

    // The state picks both texts. With 1 and 0 the status counts down phaseLeft, 61 seconds as 1m
    // 1s, and the total is what remains: 3600 - 600 = 3000 seconds, or 50m 0s. With -2 and -1
    // usedTime is left out.
    ch.state = 1;
    auto row = renderChannelRow(ch);
    EXPECT_EQ(row.status, "ON  1m 1s");
    EXPECT_EQ(row.total, "50m 0s");  // lifetime left
    EXPECT_EQ(row.on, "1h 30m");
    EXPECT_EQ(row.off, "0s");
    EXPECT_EQ(row.blink, "Light");
    EXPECT_EQ(row.active, "ON");

    ch.state = 0;
    row = renderChannelRow(ch);
    EXPECT_EQ(row.status, "OFF 1m 1s");
    EXPECT_EQ(row.total, "50m 0s");

    ch.state = -2;
    row = renderChannelRow(ch);
    EXPECT_EQ(row.status, "Done...");
    EXPECT_EQ(row.total, "1h 0m");  // the whole lifetime

    ch.state = -1;
    ch.active = false;
    row = renderChannelRow(ch);
    EXPECT_EQ(row.status, "Disabled");
    EXPECT_EQ(row.total, "1h 0m");
    EXPECT_EQ(row.active, "off");
    EXPECT_EQ(row.cell(channelcol::status), "Disabled");
    EXPECT_EQ(row.cell(channelcol::total), "1h 0m");
    // The row carries no text for the fixed channel column, so asking for it throws.
    EXPECT_THROW(row.cell(channelcol::channel), std::out_of_range);
}

TEST(ChannelTable, SelectionMovesOffStatusAndShowsExactValue) {
    ChannelTiming ch;
    ch.phaseLeft = 299;
    ch.onTime = 5430;
    ch.offTime = 180;
    ch.total = 86400;
    ch.usedTime = 500;
    ch.blink = -1;
    ch.active = false;

    // The status cell cannot be edited, so the selection is sent on to the on column, yet the
    // label still gives the phase time left, 299 seconds as 4m59s.
    const auto status = selectChannelCell(ch, channelcol::status);
    EXPECT_EQ(status.moveToColumn, channelcol::on);
    EXPECT_FALSE(status.enableEditing);
    EXPECT_EQ(status.label, " 0d 0h 4m59s");

    const struct {
        int col;
        const char* label;
    } cases[] = {
        {channelcol::on, " 0d 1h30m30s"}, {channelcol::off, " 0d 0h 3m 0s"},   {channelcol::blink, "-1"},
        {channelcol::active, "off"},      {channelcol::total, " 1d 0h 0m 0s"},  // the whole lifetime, not what is left
    };
    for (const auto& c : cases) {
        const auto sel = selectChannelCell(ch, c.col);
        // Zero means the selection stays where it is.
        EXPECT_EQ(sel.moveToColumn, 0) << c.col;
        EXPECT_TRUE(sel.enableEditing) << c.col;
        EXPECT_EQ(sel.label, c.label) << c.col;
    }
    ch.blink = 1;
    ch.active = true;
    EXPECT_EQ(selectChannelCell(ch, channelcol::blink).label, "1");
    EXPECT_EQ(selectChannelCell(ch, channelcol::active).label, "ON");
}

}  // namespace
}  // namespace psu
