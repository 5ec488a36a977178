#include "support/file_bytes.h"
#include "files/measurement_log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using psutest::crlf;
using psutest::readBytes;
using psutest::writeBytes;

namespace {

using namespace psu;
using Outcome = LogRowResult::Outcome;

const QDateTime runStart(QDate(2024, 3, 15), QTime(14, 27, 9));

// An append that failed with the usual message, the path after its line feed.
void expectFailedAppend(const LogRowResult& r, const QString& path) {
    ASSERT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.errorMessage.startsWith("Error in file operation APPEND: ")) << r.errorMessage.toStdString();
    EXPECT_TRUE(r.errorMessage.endsWith("\n" + path)) << r.errorMessage.toStdString();
}

class MeasurementLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        dataFolder = tmp.path() + "/PSU 4400Q/";
        request.runStartTime = runStart;
        request.now = QDateTime(QDate(2024, 3, 15), QTime(14, 33, 9));
        request.header = {dataFolder + "Default.time", "Bench 2", "192.168.1.182", "DELTA SIM,PS 15-400,123,1.0",
                          "user data"};
    }
    QString logPath() const { return dataFolder + "Data/2024-03-15_14-27-15.txt"; }
    LogRowResult write(uint32_t runSeconds, bool forced = false) {
        request.runSeconds = runSeconds;
        request.forced = forced;
        return writeLogRow(dataFolder, request, lastLoggedSecond, stats);
    }

    QTemporaryDir tmp;
    QString dataFolder;
    LogRowRequest request;
    uint32_t lastLoggedSecond = 0;
    SampleStats stats;
};

TEST(MeasurementLogNames, StampRepeatsTheDayWhereSecondsWouldBe) {
    EXPECT_EQ(logFileName(QDateTime(QDate(2024, 3, 15), QTime(14, 27, 9))), "2024-03-15_14-27-15.txt");
    EXPECT_EQ(logFileName(QDateTime(QDate(2025, 12, 1), QTime(9, 5, 59))), "2025-12-01_09-05-01.txt");
    EXPECT_EQ(logFolder("/d/PSU 4400Q/"), "/d/PSU 4400Q/Data/");
}

TEST_F(MeasurementLog, ANewFileGetsTheHeaderAndTheFirstRowWithoutMeasurements) {
    const LogRowResult r = write(360);
    ASSERT_EQ(r.outcome, Outcome::Created) << r.errorMessage.toStdString();
    EXPECT_EQ(r.statusText, " Writing data to log file");
    EXPECT_EQ(r.createdPath, logPath());
    EXPECT_EQ(r.commLogLine, "Log to file: " + logPath());
    EXPECT_TRUE(r.errorMessage.isEmpty());
    EXPECT_TRUE(QDir(dataFolder + "Data").exists()) << "the folder is \"Data\", as the path names it";

    const QByteArray date = QLocale::system().toString(request.now.date(), QLocale::ShortFormat).toUtf8();
    const QByteArray time = QLocale::system().toString(request.now.time(), QLocale::LongFormat).toUtf8();
    const QByteArray expected = ";File: \t" + dataFolder.toUtf8() +
                                "Default.time\r\n"
                                ";Title: \tBench 2\r\n"
                                ";IP Address: \t192.168.1.182\r\n"
                                ";PSU IDN: \tDELTA SIM,PS 15-400,123,1.0\r\n"
                                ";PSU PUD: \tuser data\r\n"
                                ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n" +
                                date + " " + time + "\t0.00\t0.00\t----\t0.00\t0.00\t----\t0\r\n";
    EXPECT_EQ(readBytes(logPath()), expected);
}

TEST_F(MeasurementLog, AnExistingFileOnlyGetsTheRowAndIsNeverShortened) {
    ASSERT_EQ(write(360).outcome, Outcome::Created);
    QByteArray old;
    for (int i = 0; i < 500; ++i) old += "old row " + QByteArray::number(i) + "\r\n";
    ASSERT_TRUE(writeBytes(logPath(), old));

    stats.add(1.0, 0.5);
    stats.add(3.0, 1.5);
    request.statusFlags = 0x1F000008u;
    const LogRowResult r = write(720);
    ASSERT_EQ(r.outcome, Outcome::Appended);
    EXPECT_TRUE(r.createdPath.isEmpty());
    EXPECT_TRUE(r.commLogLine.isEmpty());

    const QByteArray now = readBytes(logPath());
    ASSERT_TRUE(now.startsWith(old));
    const QByteArray row = now.mid(old.size());
    EXPECT_FALSE(row.contains(";File:"));
    EXPECT_TRUE(row.endsWith("\t3.00\t2.00\t1.00\t1.50\t1.00\t0.50\t1F000008\r\n")) << row.constData();
    EXPECT_EQ(row.count('\n'), 1);
}

TEST_F(MeasurementLog, OneRowPerDistinctRunSecondAndForcedRowsAlways) {
    const struct {
        uint32_t runSeconds;
        bool forced;
        Outcome outcome;
    } steps[] = {
        {0, false, Outcome::Skipped},                                     // both start at 0
        {360, false, Outcome::Created},  {360, false, Outcome::Skipped},  // the timer sees 360 again
        {360, true, Outcome::Appended},                                   // the double click
        {360, true, Outcome::Appended},                                   // and right after another row
        {720, false, Outcome::Appended}, {0, false, Outcome::Appended},   // after a restart
        {0, false, Outcome::Skipped},
    };
    int rows = 0;
    for (const auto& s : steps) {
        const LogRowResult r = write(s.runSeconds, s.forced);
        EXPECT_EQ(r.outcome, s.outcome) << s.runSeconds << (s.forced ? " forced" : "");
        EXPECT_EQ(r.statusText.isEmpty(), s.outcome == Outcome::Skipped);
        EXPECT_EQ(lastLoggedSecond, s.runSeconds);
        if (s.outcome != Outcome::Skipped) ++rows;
    }
    EXPECT_EQ(readBytes(logPath()).count('\n'), 6 + rows);
}

// When a row is due: one per multiple of 360 run seconds reached, whenever the
// tick sees it; the Restart's row at second 0; the double click always.
TEST(MeasurementLogTurns, OneRowPerMultipleReachedEvenWhenTheTickComesLate) {
    using C = LogRowCause;
    const struct {
        C cause;
        uint32_t runSeconds;
        bool due;
        uint32_t lastMultiple;  // afterwards
    } steps[] = {
        {C::Tick, 0, false, 0},  // the program start: both at 0
        {C::Tick, 359, false, 0},
        {C::Tick, 361, true, 360},  // 360 itself went by between two ticks
        {C::Tick, 362, false, 360},
        {C::Tick, 719, false, 360},
        {C::Tick, 1500, true, 1440},  // over 720, 1080 and 1440: one row, no burst
        {C::Tick, 1501, false, 1440},
        {C::Tick, 1800, true, 1800},
        {C::DoubleClick, 1800, true, 1800},
        {C::Tick, 1800, false, 1800},
        {C::DoubleClick, 2160, true, 2160},  // a row at the multiple itself counts for it
        {C::Tick, 2160, false, 2160},
        {C::Tick, 2161, false, 2160},
        {C::DoubleClick, 2600, true, 2520},  // written after 2520 was reached: it covers it
        {C::Tick, 2600, false, 2520},
        {C::Restart, 0, true, 0},  // the last row was at 2600
        {C::Tick, 0, false, 0},
        {C::Tick, 1, false, 0},
        {C::Restart, 0, false, 0},  // the last row was at 0 already
        {C::DoubleClick, 100, true, 0},
        {C::Restart, 0, true, 0},  // the last row was at 100
        {C::Tick, 360, true, 360},
        {C::Tick, 0, true, 0},  // the run time went back without a Restart
    };
    uint32_t lastSecond = 0;
    uint32_t lastMultiple = 0;
    int n = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << ", run second " << s.runSeconds);
        const uint32_t secondBefore = lastSecond;
        EXPECT_EQ(takeLogRowTurn(s.cause, s.runSeconds, lastSecond, lastMultiple), s.due);
        EXPECT_EQ(lastMultiple, s.lastMultiple);
        EXPECT_EQ(lastSecond, s.due ? s.runSeconds : secondBefore);
    }
}

TEST_F(MeasurementLog, StatisticsAreResetAfterAWrittenRowOnly) {
    stats.add(2.0, 1.0);
    ASSERT_EQ(write(360).outcome, Outcome::Created);
    EXPECT_EQ(stats.sampleCount(), 0);
    EXPECT_TRUE(stats.volt.empty());
    EXPECT_DOUBLE_EQ(stats.curr.sum, 0.0);

    // A new run start whose log folder path is blocked by a regular file.
    ASSERT_TRUE(writeBytes(tmp.path() + "/blocked", "x"));
    dataFolder = tmp.path() + "/blocked/";
    stats.add(4.0, 2.0);
    const LogRowResult r = write(720);
    ASSERT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.statusText, " Writing data to log file");
    EXPECT_TRUE(r.errorMessage.startsWith("Error in file operation REWRITE: ")) << r.errorMessage.toStdString();
    EXPECT_TRUE(r.errorMessage.endsWith("\n" + tmp.path() + "/blocked/Data/2024-03-15_14-27-15.txt"))
        << r.errorMessage.toStdString();
    EXPECT_TRUE(r.commLogLine.isEmpty());
    EXPECT_EQ(lastLoggedSecond, 720u) << "the next try waits for the next multiple";
    EXPECT_EQ(stats.sampleCount(), 1);
    EXPECT_DOUBLE_EQ(stats.volt.max, 4.0);
}

TEST_F(MeasurementLog, FailedAppendKeepsTheFileAndTheStatistics) {
    // The log path taken by a folder: it exists, so this is an append.
    ASSERT_TRUE(QDir().mkpath(logPath()));
    stats.add(1.0, 1.0);
    LogRowResult r = write(360);
    expectFailedAppend(r, logPath());
    EXPECT_EQ(stats.sampleCount(), 1);
    ASSERT_TRUE(QDir().rmdir(logPath()));

    // A full disk part way: the existing rows stay as they were.
    const QByteArray old(1000, 'r');
    ASSERT_TRUE(writeBytes(logPath(), old));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(old.size());
    setrlimit(RLIMIT_FSIZE, &limit);
    r = write(720);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    expectFailedAppend(r, logPath());
    EXPECT_EQ(readBytes(logPath()), old);
    EXPECT_EQ(stats.sampleCount(), 1);
}

TEST_F(MeasurementLog, AnythingButARegularFileIsRefusedWithoutBlocking) {
    ASSERT_TRUE(QDir().mkpath(logFolder(dataFolder)));
    const QByteArray path = QFile::encodeName(logPath());
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    stats.add(1.0, 1.0);
    // No reader: a blocking open would wait here for ever.
    LogRowResult r = write(360);
    expectFailedAppend(r, logPath());
    EXPECT_EQ(stats.sampleCount(), 1);

    // With a reader the open succeeds, and the file is still refused.
    const int reader = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = write(720);
    ASSERT_EQ(r.outcome, Outcome::Failed);
    EXPECT_EQ(r.errorMessage, "Error in file operation APPEND: Not a regular file\n" + logPath());
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);  // not a byte went into the FIFO
    ::close(reader);
    EXPECT_EQ(stats.sampleCount(), 1);
}

TEST_F(MeasurementLog, DeviceTextsCannotBreakTheHeaderApart) {
    request.header.identity = "DELTA\r\nsecond line";
    request.header.title = "a\nb";
    ASSERT_EQ(write(360).outcome, Outcome::Created);
    EXPECT_EQ(readBytes(logPath()).count('\n'), 7);
}

TEST(MeasurementLogRow, MidnightShowsTheDateOnly) {
    SampleStats s;
    const QDateTime midnight(QDate(2024, 3, 16), QTime(0, 0, 0));
    const QString date = QLocale::system().toString(midnight.date(), QLocale::ShortFormat);
    EXPECT_EQ(logDateTimeText(midnight), date);
    EXPECT_EQ(logDateTimeText(QDateTime(QDate(2024, 3, 16), QTime(0, 0, 1))).left(date.size() + 1), date + " ");
    const std::string row = logRowText(midnight, s, 0xABCu);
    EXPECT_EQ(row, date.toStdString() + "\t0.00\t0.00\t----\t0.00\t0.00\t----\tABC\r\n");
}

// A row with no sample behind it (a double click right after START) has no
// minimum: it says "----" as a readout without a value does, never the start
// value of ten megavolts. One sample is enough for real minima, 0.00 included.
TEST(MeasurementLogRow, NoSampleNoMinimum) {
    const QDateTime noon(QDate(2024, 3, 16), QTime(12, 0, 0));
    const std::string stamp = logDateTimeText(noon).toStdString();
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> samples;
        const char* values;
    } cases[] = {
        {"no sample", {}, "0.00\t0.00\t----\t0.00\t0.00\t----"},
        {"one sample at zero", {{0.0, 0.0}}, "0.00\t0.00\t0.00\t0.00\t0.00\t0.00"},
        {"two samples", {{5.0, 1.0}, {7.0, 2.0}}, "7.00\t6.00\t5.00\t2.00\t1.50\t1.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleStats s;
        for (const auto& [volt, curr] : c.samples) s.add(volt, curr);
        EXPECT_EQ(logRowText(noon, s, 0), stamp + "\t" + c.values + "\t0\r\n");
    }
}

}  // namespace

// The link's events go beside the log file of the same stamp, one dated line each;
// the log file itself is neither created nor touched by them.
TEST_F(MeasurementLog, LinkEventsGoBesideTheLogWithTheSameStamp) {
    EXPECT_EQ(eventsFileName(runStart), "2024-03-15_14-27-15.events.txt");
    const QString events = dataFolder + "Data/2024-03-15_14-27-15.events.txt";
    const QDateTime lost(QDate(2024, 3, 16), QTime(3, 4, 5));
    EXPECT_EQ(appendLinkEvent(dataFolder, runStart, lost, "Link lost: the supply closed the connection"), QString());
    EXPECT_FALSE(QFile::exists(logPath()));
    ASSERT_EQ(write(360).outcome, Outcome::Created);
    const QByteArray logBefore = readBytes(logPath());
    EXPECT_EQ(appendLinkEvent(dataFolder, runStart, lost.addSecs(9), "Link restored after 9 s\r\nforged"), QString());
    EXPECT_EQ(readBytes(events),
              "2024-03-16 03:04:05 Link lost: the supply closed the connection\r\n"
              "2024-03-16 03:04:14 Link restored after 9 s  forged\r\n");
    EXPECT_EQ(readBytes(logPath()), logBefore);

    // A folder where the file should be: the error names the path.
    ASSERT_TRUE(QDir().mkpath(dataFolder + "Data/" + eventsFileName(lost)));
    const QString error = appendLinkEvent(dataFolder, lost, lost, "Link lost: x");
    EXPECT_TRUE(error.startsWith("Error in file operation APPEND: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(eventsFileName(lost))) << error.toStdString();
}
