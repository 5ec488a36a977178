// Reading back the measurement log: what the program wrote comes back row for
// row; a damaged or foreign file is refused with the number of its bad line.

#include "files/measurement_log.h"
#include "files/measurement_log_reader.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace psu;

TEST(MeasurementLogReader, ReadsBackWhatTheProgramWrote) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dataFolder = dir.path() + "/";
    const QDateTime runStart(QDate(2026, 12, 14), QTime(9, 30, 0));
    LogRowRequest request;
    request.runStartTime = runStart;
    request.header = {"/home/lab/Zarn/Burn-in.time", "Bench 2", "127.0.0.1", "DELTA SIM,PS 70-24,SIM1,1.0", "rack 4"};
    uint32_t lastLogged = 0;
    struct Written {
        QDateTime now;
        double volt, curr;
        uint32_t flags;
    };
    // Midnight is written without its time; negative values and large flag words stay exact.
    const std::vector<Written> written = {
        {QDateTime(QDate(2026, 12, 14), QTime(9, 36, 0)), 12.345, 1.5, 0},
        {QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0)), -0.25, 0.0, 0xFF00A1},
        {QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)), 70.0, 24.0, 0x1000000},
    };
    for (std::size_t i = 0; i < written.size(); ++i) {
        SampleStats stats;
        stats.add(written[i].volt, written[i].curr);
        stats.add(written[i].volt + 1.0, written[i].curr + 0.5);
        request.runSeconds = static_cast<uint32_t>(360 * (i + 1));
        request.now = written[i].now;
        request.statusFlags = written[i].flags;
        const LogRowResult r = writeLogRow(dataFolder, request, lastLogged, stats);
        ASSERT_NE(r.outcome, LogRowResult::Outcome::Failed) << r.errorMessage.toStdString();
    }
    const LogReadResult read = readMeasurementLog(logFolder(dataFolder) + logFileName(runStart));
    ASSERT_TRUE(read.contents) << read.error.text.toStdString();
    const LogFileContents& c = *read.contents;
    EXPECT_EQ(c.sequenceFileName, "/home/lab/Zarn/Burn-in.time");
    EXPECT_EQ(c.title, "Bench 2");
    EXPECT_EQ(c.address, "127.0.0.1");
    EXPECT_EQ(c.identity, "DELTA SIM,PS 70-24,SIM1,1.0");
    EXPECT_EQ(c.userData, "rack 4");
    ASSERT_EQ(c.rows.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const LogFileRow& row = c.rows[i];
        EXPECT_EQ(row.time, written[i].now);
        EXPECT_NEAR(row.minVolt, written[i].volt, 0.005);
        EXPECT_NEAR(row.maxVolt, written[i].volt + 1.0, 0.005);
        EXPECT_NEAR(row.meanVolt, written[i].volt + 0.5, 0.005);
        EXPECT_NEAR(row.minCurr, written[i].curr, 0.005);
        EXPECT_NEAR(row.maxCurr, written[i].curr + 0.5, 0.005);
        EXPECT_EQ(row.flags, written[i].flags);
    }
}

TEST(MeasurementLogReader, BadFilesNameTheLineThatCouldNotBeRead) {
    const QByteArray header = ";File: \t/x.time\r\n;Title: \t\r\n;IP Address: \t127.0.0.1\r\n;PSU IDN: \tA\r\n"
                              ";PSU PUD: \t\r\n;date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";
    const QByteArray goodRow = "2026-12-15T10:00:00\t1.00\t1.00\t1.00\t0.10\t0.10\t0.10\t0\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        int line;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a foreign text file", "hello\r\nworld\r\n", 1, "not a measurement log header"},
        {"a header cut short", header.left(header.indexOf(";PSU PUD")), 5, "ends after line 4"},
        {"columns renamed", QByteArray(header).replace("max V", "Vmax"), 6, "column line"},
        {"a row with a field missing", header + goodRow + "2026-12-15T10:06:00\t1.00\t1.00\t1.00\t0.10\t0.10\t0\r\n", 8,
         "7 fields"},
        {"a value that is no number", header + goodRow + goodRow + QByteArray(goodRow).replace("0.10\t0\r", "x\t0\r"), 9,
         "\"x\" is not a number"},
        {"a date that is none", header + "yesterday\t1.00\t1.00\t1.00\t0.10\t0.10\t0.10\t0\r\n", 7,
         "\"yesterday\" is not a date"},
        {"a flag word that is none", header + QByteArray(goodRow).replace("\t0\r", "\tXYZ\r"), 7, "not a flag word"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogReadResult r = parseMeasurementLog(c.bytes);
        ASSERT_FALSE(r.contents);
        EXPECT_EQ(r.error.line, c.line);
        EXPECT_TRUE(r.error.text.contains(c.says)) << r.error.text.toStdString();
        EXPECT_TRUE(r.error.text.contains(QString::number(c.line)) || r.error.text.contains("ends after"));
    }
    // A header with no rows yet is a log all the same; so is a file with LF only.
    const LogReadResult empty = parseMeasurementLog(QByteArray(header).replace("\r\n", "\n"));
    ASSERT_TRUE(empty.contents);
    EXPECT_TRUE(empty.contents->rows.empty());
    EXPECT_EQ(empty.contents->identity, "A");

    const LogReadResult missing = readMeasurementLog("/nonexistent/folder/2026-12-15_10-00-15.txt");
    ASSERT_FALSE(missing.contents);
    EXPECT_EQ(missing.error.line, 0);
    EXPECT_TRUE(missing.error.text.contains("/nonexistent/folder/2026-12-15_10-00-15.txt"));
}
