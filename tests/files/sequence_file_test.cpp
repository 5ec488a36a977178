/*
 * Checks how the channel and curve tables are saved as INI text and loaded again, down to the
 * bytes of the file. The tests put a file into a temporary folder, through writeSequenceFile or as
 * hand-made text, and then look at its bytes or at what readSequenceFile fills in and returns as
 * the step count. initialTables is the common starting data and has to agree with the example
 * file, or the byte comparisons fail. Voltages and currents are stored as whole thousandths and
 * durations unscaled, so a value can change on its first save. The name helpers at the end are
 * tested without any file.
 */
#include "support/file_bytes.h"
#include "files/ini_file.h"
#include "files/sequence_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

// The tables as the window first shows them.
SequenceRecords initialTables() {
    SequenceRecords r;
    // One row per channel, in the order on time, off time, blink, total, active. Row 0 is written
    // with the number 1, so its 300 becomes On1=300.
    const int ch[6][5] = {
        {300, 180, -1, 600, 1},   {3600, 14400, -1, 86400, 0}, {330, 540, 1, 86400, 1},
        {300, 300, -1, 86400, 1}, {900, 900, -1, 172800, 1},   {3600, 3600, 1, 172800, 0},
    };
    for (size_t i = 0; i < 6; ++i) {
        ChannelTiming& c = r.channelTimings[i];
        c.onTime = ch[i][0];
        c.offTime = ch[i][1];
        c.blink = ch[i][2];
        c.total = ch[i][3];
        c.active = ch[i][4] == 1;
    }
    // The last two steps have no voltage or current but a positive duration, so they still count
    // and the curve has six steps.
    const int durations[6] = {300, 360, 180, 3600, 7200, 10800};
    const double volts[6] = {5, 4, 6, 5.5, 0, 0};
    const double amps[6] = {4, 10, 20, 20, 0, 0};
    for (size_t i = 0; i < 6; ++i) r.curveSteps[i] = CurveStep{volts[i], amps[i], durations[i], 0};
    return r;
}

// Shared by the tests, so one that needs a changed text edits a copy.
const QByteArray& exampleFile = psutest::exampleSequenceFile();

class SequenceFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString file(const char* name) const { return tmp.path() + "/" + name; }
    QTemporaryDir tmp;
};

TEST_F(SequenceFile, SavingTheInitialTablesGivesTheExampleFileByteForByte) {
    // The folder "new" does not exist yet, so the save has to create it.
    const QString path = file("new/Default.time");
    writeSequenceFile(path, initialTables(), 6);
    EXPECT_EQ(readBytes(path), exampleFile);

    // A second save into the same file changes nothing.
    writeSequenceFile(path, initialTables(), 6);
    EXPECT_EQ(readBytes(path), exampleFile);
}

TEST_F(SequenceFile, SaveThenLoadGivesTheTablesBack) {
    const QString path = file("round.time");
    const SequenceRecords saved = initialTables();
    writeSequenceFile(path, saved, 6);

    SequenceRecords loaded;
    // Marks the run state with values no file supplies, to show below that loading fills in the
    // stored fields and leaves the rest of each record alone.
    for (auto& c : loaded.channelTimings) {
        c.state = 7;
        c.phaseLeft = 8;
        c.usedTime = 9;
    }
    loaded.curveSteps[0].stepLeft = 11;
    // Six, because the sixth duration, 10800, is the last positive one.
    ASSERT_EQ(readSequenceFile(path, loaded), 6);
    for (size_t i = 0; i < 6; ++i) {
        const ChannelTiming& a = saved.channelTimings[i];
        const ChannelTiming& b = loaded.channelTimings[i];
        EXPECT_EQ(b.onTime, a.onTime) << i;
        EXPECT_EQ(b.offTime, a.offTime) << i;
        EXPECT_EQ(b.blink, a.blink) << i;
        EXPECT_EQ(b.total, a.total) << i;
        EXPECT_EQ(b.active, a.active) << i;
        // Run state is not part of the file.
        EXPECT_EQ(b.state, 7);
        EXPECT_EQ(b.phaseLeft, 8);
        EXPECT_EQ(b.usedTime, 9);
        EXPECT_EQ(loaded.curveSteps[i].duration, saved.curveSteps[i].duration) << i;
        EXPECT_DOUBLE_EQ(loaded.curveSteps[i].voltage, saved.curveSteps[i].voltage) << i;
        EXPECT_DOUBLE_EQ(loaded.curveSteps[i].current, saved.curveSteps[i].current) << i;
    }
    EXPECT_EQ(loaded.curveSteps[0].stepLeft, 11);
    // Steps beyond the file read as missing keys.
    EXPECT_EQ(loaded.curveSteps[6].duration, -1);
    // A missing voltage takes the default -1 as thousandths, hence -0.001 and not -1.
    EXPECT_DOUBLE_EQ(loaded.curveSteps[6].voltage, -0.001);
}

// The double nearest to 4.1 lies slightly below it. Multiplied by 1000 in double precision it
// rounds up to 4100, but with more precision it stays just under and is cut to 4099. Cutting goes
// towards zero, so -4.1 gives -4099. Results outside 32 bits stop at the nearest end, and NaN
// gives 0.
TEST_F(SequenceFile, MilliUnitsAreTruncatedFromTheExtendedProduct) {
    const struct {
        double value;
        int32_t milli;
    } cases[] = {
        {4.1, 4099},
        {5.5, 5500},
        {0.0005, 0},
        {-4.1, -4099},
        {0.001, 1},
        {20.0, 20000},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(toMilliUnits(c.value), c.milli) << c.value;

    SequenceRecords r = initialTables();
    r.curveSteps[0].voltage = 4.1;
    r.curveSteps[0].current = 0.0005;
    const QString path = file("milli.time");
    writeSequenceFile(path, r, 1);
    const QByteArray bytes = readBytes(path);
    EXPECT_TRUE(bytes.contains("\r\nVolt1=4099\r\nAmpe1=0\r\n")) << bytes.constData();

    SequenceRecords back;
    readSequenceFile(path, back);
    // The thousandth lost on saving stays lost: 4.1 comes back as 4.099, and 0.0005 as exactly
    // zero.
    EXPECT_DOUBLE_EQ(back.curveSteps[0].voltage, 4.099);
    EXPECT_EQ(back.curveSteps[0].current, 0.0);
}

// Saves ten steps, adds lines by hand, then saves three. Curve keys numbered 4 to 10 must go, in
// whatever case they are spelt, while comments, unknown keys and other sections stay.
TEST_F(SequenceFile, AShorterCurveRemovesTheHigherStepsAndKeepsEverythingElse) {
    const QString path = file("long.time");
    SequenceRecords ten = initialTables();
    for (size_t i = 0; i < 10; ++i)
        ten.curveSteps[i] = CurveStep{1.0 + static_cast<double>(i), 2.0, 60 * (static_cast<int>(i) + 1), 0};
    writeSequenceFile(path, ten, 10);
    // What a user adds by hand, in the curve section and beside it, and a curve
    // key spelt in another case.
    QByteArray bytes = readBytes(path);
    // Step five lasts 60 * 5 = 300, which is the line this looks for. If the durations above
    // change, this text has to follow, or nothing is inserted.
    bytes.replace("Duration5=300\r\n", "Duration5=300\r\n; step five\r\nNote=keep\r\nvolt8=8000\r\n");
    // Named like a curve key but in another section, so the removal must not reach it.
    bytes.append("\r\n[Mine]\r\nDuration9=1\r\n");
    ASSERT_TRUE(writeBytes(path, bytes));

    // Steps 4 to 10 still hold their old values in memory. The count passed to the save is what
    // drops them.
    SequenceRecords three = ten;
    for (size_t i = 0; i < 3; ++i) three.curveSteps[i] = CurveStep{9.0, 9.0, 9, 0};
    writeSequenceFile(path, three, 3);

    const QByteArray saved = readBytes(path);
    // Opened after the save, so it reads the shortened file.
    const IniFile ini(path);
    for (int n = 4; n <= 10; ++n) {
        for (const char* word : {"Duration", "Volt", "Ampe"})
            EXPECT_FALSE(ini.readString("Curve", word + std::to_string(n))) << word << n;
    }
    EXPECT_FALSE(saved.contains("volt8=")) << "a key is matched without regard to case";
    for (const char* kept : {"; step five\r\nNote=keep\r\n", "\r\n[Mine]\r\nDuration9=1\r\n", "Duration3=9\r\n"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    EXPECT_EQ(ini.readString("Mine", "Duration9"), "1");

    SequenceRecords back;
    ASSERT_EQ(readSequenceFile(path, back), 3);
    EXPECT_EQ(back.curveSteps[0].duration, 9);
    EXPECT_DOUBLE_EQ(back.curveSteps[2].voltage, 9.0);
    EXPECT_EQ(back.curveSteps[3].duration, -1);
    EXPECT_EQ(back.curveSteps[9].duration, -1);
}

// The count is the number of the last step with a positive duration, not how many such steps there
// are. Durations 5, 0, 7, 0, -3 give 3: the zero at step 2 lies inside, the last two are trailing.
// A single Duration50 gives 50, and without any positive duration the count is 1.
TEST_F(SequenceFile, StepCountEndsAtTheLastPositiveDuration) {
    const struct {
        const char* name;
        QByteArray curve;
        int steps;
    } cases[] = {
        {"trailing zeros dropped, inner zero kept",
         crlf({"[Curve]", "Duration1=5", "Duration2=0", "Duration3=7", "Duration4=0", "Duration5=-3"}), 3},
        {"no curve keys", crlf({"[Timing]", "On1=5"}), 1},
        {"only zero durations", crlf({"[Curve]", "Duration1=0", "Duration2=0"}), 1},
        {"keys above 50 ignored", crlf({"[Curve]", "Duration2=4", "Duration51=10", "Duration99=10"}), 2},
        {"step 50", crlf({"[Curve]", "Duration50=1"}), 50},
    };
    for (const auto& c : cases) {
        const QString path = file("steps.time");
        ASSERT_TRUE(writeBytes(path, c.curve));
        SequenceRecords r;
        EXPECT_EQ(readSequenceFile(path, r), c.steps) << c.name;
    }

    // Trailing steps are left out of the count only. Their durations are still loaded as written,
    // zero and -3 included.
    SequenceRecords r;
    ASSERT_TRUE(writeBytes(file("inner.time"), cases[0].curve));
    readSequenceFile(file("inner.time"), r);
    EXPECT_EQ(r.curveSteps[1].duration, 0);
    EXPECT_EQ(r.curveSteps[4].duration, -3);
}

TEST_F(SequenceFile, FiftyStepsRoundTrip) {
    SequenceRecords r;
    // The last step gets 0.5 * 49 = 24.5 volts and duration 50. These values are exact in
    // thousandths, so the round trip loses nothing.
    for (size_t i = 0; i < 50; ++i)
        r.curveSteps[i] = CurveStep{0.5 * static_cast<double>(i), 0.25, static_cast<int>(i) + 1, 0};
    // More than the records hold: the count is clamped, not read past the end.
    writeSequenceFile(file("fifty.time"), r, 60);
    SequenceRecords back;
    EXPECT_EQ(readSequenceFile(file("fifty.time"), back), 50);
    EXPECT_EQ(back.curveSteps[49].duration, 50);
    EXPECT_DOUBLE_EQ(back.curveSteps[49].voltage, 24.5);
    EXPECT_FALSE(readBytes(file("fifty.time")).contains("Duration51"));
}

TEST_F(SequenceFile, MissingFileAndMissingCurveLoadAsDefaults) {
    for (const QString& path : {file("absent.time"), file("timing-only.time")}) {
        // The first path is left without a file. The second has a [Timing] section whose single
        // key belongs to no channel in the table, and no [Curve].
        if (path.endsWith("timing-only.time")) {
            ASSERT_TRUE(writeBytes(path, crlf({"[Timing]", "Off9=1"})));
        }
        // Starts from filled tables, so the defaults below prove that loading overwrites old
        // values instead of skipping missing keys.
        SequenceRecords r = initialTables();
        ASSERT_EQ(readSequenceFile(path, r), 1);
        for (const ChannelTiming& c : r.channelTimings) {
            EXPECT_EQ(c.onTime, -1);
            EXPECT_EQ(c.offTime, -1);
            EXPECT_EQ(c.blink, -1);
            EXPECT_EQ(c.total, -1);
            EXPECT_FALSE(c.active);
        }
        EXPECT_EQ(r.curveSteps[0].duration, -1);
        EXPECT_DOUBLE_EQ(r.curveSteps[0].voltage, -0.001);
        EXPECT_DOUBLE_EQ(r.curveSteps[0].current, -0.001);
    }
}

// Each file has one line, so the field it does not name must show its default. A number has to be
// an integer as a whole: 7.5 gives -1, not 7. The active flag is looser: 1x counts as on, while
// the word true does not. Section and key names match in any case, and spaces around the equals
// sign are ignored.
TEST_F(SequenceFile, ValueTextsThatAreNotWhatTheyShouldBeTakeTheDefaults) {
    const struct {
        const char* line;
        int32_t on;
        bool active;
    } cases[] = {
        {"Active1=true", -1, false}, {"Active1=1x", -1, true}, {"Active1=", -1, false}, {"On1=abc", -1, false},
        {"On1=", -1, false},         {"on1=12", 12, false},    {"ON1 = 7", 7, false},   {"On1=7.5", -1, false},
    };
    for (const auto& c : cases) {
        const QString path = file("values.time");
        ASSERT_TRUE(writeBytes(path, crlf({"[TIMING]", c.line})));
        SequenceRecords r;
        readSequenceFile(path, r);
        EXPECT_EQ(r.channelTimings[0].onTime, c.on) << c.line;
        EXPECT_EQ(r.channelTimings[0].active, c.active) << c.line;
    }
}

TEST_F(SequenceFile, HandAddedSectionsAndKeysSurviveASave) {
    const QString path = file("hand.time");
    QByteArray before = exampleFile;
    before.replace("Active6=0\r\n", "Active6=0\r\nComment=my bench\r\n");
    before.prepend("; written by hand\r\n");
    before.append("\r\n[Notes]\r\nowner=lab 3\r\n");
    // Makes the file disagree with the tables. The save must put 300 back, which is why the
    // expected text has no such change.
    before.replace("On1=300", "On1=1");
    ASSERT_TRUE(writeBytes(path, before));

    SequenceRecords r = initialTables();
    r.channelTimings[1].active = true;
    writeSequenceFile(path, r, 6);

    // Built from the example file and not from the saved one: the same hand-made additions, plus
    // the one flag switched on in the tables.
    QByteArray expected = exampleFile;
    expected.replace("Active6=0\r\n", "Active6=0\r\nComment=my bench\r\n");
    expected.replace("Active2=0", "Active2=1");
    expected.prepend("; written by hand\r\n");
    expected.append("\r\n[Notes]\r\nowner=lab 3\r\n");
    EXPECT_EQ(readBytes(path), expected);
}

TEST_F(SequenceFile, ASaveThatCannotCreateItsFolderThrowsAndNamesThePath) {
    // A regular file where the save needs a folder, so creating the folder must fail.
    ASSERT_TRUE(writeBytes(file("blocker"), "x"));
    const QString path = file("blocker/Default.time");
    try {
        writeSequenceFile(path, initialTables(), 6);
        // Without this line a save that threw nothing would pass the test.
        FAIL() << "save below a regular file succeeded";
    } catch (const FileError& e) {
        // The error carries the path that was asked for, not just the folder that could not be
        // made.
        EXPECT_EQ(e.path(), path);
        EXPECT_TRUE(e.message().contains(file("blocker"))) << e.what();
    }
}

// The ending is compared without regard to case and kept as typed, so run.TIME stays. Any other
// ending is treated as part of the name and .time goes after it: run.txt becomes run.txt.time, and
// the bare dot of "run." is kept, giving two.
TEST(SequenceFileNames, SaveAsAddsTheExtensionUnlessItIsThere) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/d/run", "/d/run.time"},
        {"/d/run.TIME", "/d/run.TIME"},
        {"/d/run.Time", "/d/run.Time"},
        {"/d/run.time.bak", "/d/run.time.bak.time"},
        {"/d/run.txt", "/d/run.txt.time"},
        {"/d/x.time/run", "/d/x.time/run.time"},  // a dot in the folder is no extension
        {"run.time", "run.time"},
        {"/d/run.", "/d/run..time"},
    };
    for (const auto& c : cases) EXPECT_EQ(withTimeExtension(c.chosen), QString(c.written)) << c.chosen;
}

// A text without a slash is returned whole, and one that ends in a slash gives an empty name.
// Spaces in the folders make no difference.
TEST(SequenceFileNames, FileNamePartIsTheTextAfterTheLastSlash) {
    EXPECT_EQ(fileNamePart("/home/u/Zarn Calvork Service/PSU 4400Q/Default.time"), "Default.time");
    EXPECT_EQ(fileNamePart("ZarnPSU.ini"), "ZarnPSU.ini");
    EXPECT_EQ(fileNamePart("/d/"), "");
}

}  // namespace
