// Sequence files are outside input: whatever is in them, loading never
// crashes and what cannot be read takes the defaults.

#include "support/file_bytes.h"
#include "files/ini_file.h"
#include "files/sequence_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;

// Checks that no channel took anything from the file: -1 stands for a missing or unreadable
// number, and a channel is inactive unless told otherwise. The checks are not fatal, so one run
// reports every field that differs.
void expectDefaultChannels(const SequenceRecords& r) {
    for (const ChannelTiming& c : r.channelTimings) {
        EXPECT_EQ(c.onTime, -1);
        EXPECT_EQ(c.offTime, -1);
        EXPECT_EQ(c.blink, -1);
        EXPECT_EQ(c.total, -1);
        EXPECT_FALSE(c.active);
    }
}

class SequenceFileRobustness : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    // Loads bytes from a file and returns the step count.
    int load(const QByteArray& bytes, SequenceRecords& r) {
        // Each call overwrites the same file, so a load sees its own bytes and nothing from the
        // round before.
        const QString path = tmp.path() + "/input.time";
        // EXPECT, because a fatal assertion cannot be used in a function that returns a value. A
        // FileError from the read passes through to the caller.
        EXPECT_TRUE(writeBytes(path, bytes));
        return readSequenceFile(path, r);
    }
    QTemporaryDir tmp;
};

TEST_F(SequenceFileRobustness, RandomBytesLoadAsDefaults) {
    // A fixed seed repeats the same inputs on every run, so the round number in a failure is
    // enough to find it again.
    std::mt19937 rng(20240315);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 20000);
    for (int round = 0; round < 50; ++round) {
        QByteArray bytes(length(rng), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(rng));
        SequenceRecords r;
        // One is the lowest step count, returned even when no duration was found.
        EXPECT_EQ(load(bytes, r), 1) << "round " << round;
        expectDefaultChannels(r);
        EXPECT_DOUBLE_EQ(r.curveSteps[0].voltage, -0.001);
    }
}

TEST_F(SequenceFileRobustness, RandomEditsOfAValidFileStayInRange) {
    // Keys and values mangled byte by byte: the results are whatever the
    // damaged text says (a damaged "Duration1" may well name step 9), but the
    // count stays within the table.
    const QByteArray valid =
        "[Timing]\r\nOn1=300\r\nActive1=1\r\n\r\n[Curve]\r\nDuration1=300\r\nVolt1=5000\r\nAmpe1=4000\r\n"
        "Duration2=60\r\nVolt2=1\r\nAmpe2=2\r\n";
    // The NUL inside the literal is one of the characters to pick. sizeof also counts the closing
    // NUL and the distribution includes its upper bound, hence the 2 taken off.
    const char alphabet[] = "[]=\r\n\0 -+0123456789ADVOLTCURVEtiming";
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        std::uniform_int_distribution<int> pos(0, static_cast<int>(bytes.size()) - 1);
        for (int e = 0; e < 4; ++e) bytes[pos(rng)] = alphabet[pick(rng)];
        SequenceRecords r;
        const int steps = load(bytes, r);
        EXPECT_GE(steps, 1);
        EXPECT_LE(steps, maxCurveSteps);
    }
}

TEST_F(SequenceFileRobustness, BinaryContentInsideValuesGivesTheDefault) {
    SequenceRecords r;
    // The NUL bytes are appended one at a time, since building the array from a literal stops at
    // the first NUL.
    QByteArray bytes = "[Timing]\r\nOn1=5";
    bytes += '\0';
    bytes += "\r\nOff1=\xff\xfe\r\nActive1=";
    bytes += '\0';
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // would swallow the 9.
    bytes +=
        "1\r\n[Curve]\r\nDuration1=\x01"
        "9\r\n";
    EXPECT_EQ(load(bytes, r), 1);
    EXPECT_EQ(r.channelTimings[0].onTime, -1);
    EXPECT_EQ(r.channelTimings[0].offTime, -1);
    EXPECT_FALSE(r.channelTimings[0].active);
    EXPECT_EQ(r.curveSteps[0].duration, -1);
}

// The ends of the 32-bit range are accepted, and one step beyond is not: -2147483649 gives -1.
// Duration2=1e9 is no integer either, so the count stays at 1.
TEST_F(SequenceFileRobustness, HugeValuesAreNotIntegers) {
    SequenceRecords r;
    const QByteArray bytes =
        "[Timing]\r\nOn1=99999999999999999999999\r\nOff1=-2147483649\r\nRuntime1=2147483647\r\n"
        "[Curve]\r\nDuration1=2147483647\r\nVolt1=2147483647\r\nAmpe1=-2147483648\r\n"
        "Duration2=1e9\r\n";
    EXPECT_EQ(load(bytes, r), 1);
    EXPECT_EQ(r.channelTimings[0].onTime, -1);
    EXPECT_EQ(r.channelTimings[0].offTime, -1);
    EXPECT_EQ(r.channelTimings[0].total, 2147483647);
    EXPECT_EQ(r.curveSteps[0].duration, 2147483647);
    EXPECT_DOUBLE_EQ(r.curveSteps[0].voltage, 2147483.647);
    EXPECT_DOUBLE_EQ(r.curveSteps[0].current, -2147483.648);
    EXPECT_EQ(r.curveSteps[1].duration, -1);
}

TEST_F(SequenceFileRobustness, VeryLongLines) {
    SequenceRecords r;
    QByteArray bytes = "[Timing]\r\n";
    bytes += "On1=" + QByteArray(1 << 19, '7') + "\r\n";  // a value far beyond 32 bits
    bytes += QByteArray(1 << 19, 'K') + "=1\r\n";         // a very long key
    // This line must not end [Timing], or Off1 after it would not be found.
    bytes += QByteArray(1 << 19, '[') + "\r\n";           // a header that never closes
    bytes += "Off1=12\r\n";
    bytes += QByteArray(1 << 19, 'x');  // no line end at all
    EXPECT_EQ(load(bytes, r), 1);
    EXPECT_EQ(r.channelTimings[0].onTime, -1);
    EXPECT_EQ(r.channelTimings[0].offTime, 12);
}

TEST_F(SequenceFileRobustness, EveryTruncationOfAValidFileLoads) {
    SequenceRecords full;
    for (size_t i = 0; i < 6; ++i) full.curveSteps[i] = CurveStep{1.5, 2.5, 60, 0};
    const QString source = tmp.path() + "/full.time";
    writeSequenceFile(source, full, 6);
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    // The last cut is the whole file. Fatal checks stop at the first bad length.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        SequenceRecords r;
        const int steps = load(bytes.left(cut), r);
        ASSERT_GE(steps, 1) << cut;
        ASSERT_LE(steps, 6) << cut;
        // A step that is there in full reads back exactly.
        if (bytes.left(cut).contains("Ampe3=2500\r\n")) {
            // The line end is part of the condition above: a cut inside the number leaves a
            // shorter but valid one, such as Ampe3=25, which would read as 0.025.
            EXPECT_EQ(r.curveSteps[2].duration, 60);
            EXPECT_DOUBLE_EQ(r.curveSteps[2].current, 2.5);
        }
    }
}

TEST_F(SequenceFileRobustness, UnreadableInputIsAnErrorNotACrash) {
    SequenceRecords r = {};
    // 42 is neither zero nor the default -1, so it shows that a failed read neither cleared nor
    // reset the tables.
    r.channelTimings[0].onTime = 42;
    EXPECT_THROW(readSequenceFile(tmp.path(), r), FileError);  // a folder
    EXPECT_THROW(load(QByteArray(IniFile::maxFileSize + 10, 'A'), r), FileError);
    EXPECT_EQ(r.channelTimings[0].onTime, 42) << "the tables keep their content";
}

}  // namespace
