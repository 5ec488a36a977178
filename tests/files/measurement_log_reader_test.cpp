// Reading back the measurement log: what the program wrote comes back row for
// row, under whatever locale wrote it; a damaged or foreign file is refused
// with the number of its bad line and a short quote; a FIFO or a device at the
// path is refused without waiting.

#include "files/measurement_log.h"
#include "files/measurement_log_reader.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

using namespace psu;

namespace {

struct Read {
    bool ok = false;
    LogFileHeader header;
    std::vector<LogFileRow> rows;
    LogReadError error;
};

Read collect(const LogReadOutcome& outcome, std::vector<LogFileRow> rows) {
    Read r;
    r.ok = outcome.status == LogReadOutcome::Status::done;
    r.header = outcome.header;
    r.rows = std::move(rows);
    r.error = outcome.error;
    return r;
}

Read parse(const QByteArray& bytes, const QLocale& system = QLocale::system()) {
    std::vector<LogFileRow> rows;
    const LogReadOutcome outcome = parseMeasurementLog(
        bytes, [&](const LogFileRow& row) { rows.push_back(row); }, system);
    return collect(outcome, std::move(rows));
}

Read readFile(const QString& path) {
    std::vector<LogFileRow> rows;
    const LogReadOutcome outcome = readMeasurementLog(path, [&](const LogFileRow& row) { rows.push_back(row); });
    return collect(outcome, std::move(rows));
}

const QByteArray header =
    ";File: \t/x.time\r\n;Title: \t\r\n;IP Address: \t127.0.0.1\r\n;PSU IDN: \tA\r\n"
    ";PSU PUD: \t\r\n;date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag\r\n";

QByteArray row(const QByteArray& time) { return time + "\t1.00\t1.00\t1.00\t0.10\t0.10\t0.10\t0\r\n"; }

int64_t localMs(QDate date, QTime time) { return QDateTime(date, time).toMSecsSinceEpoch(); }

}  // namespace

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
    const Read read = readFile(logFolder(dataFolder) + logFileName(runStart));
    ASSERT_TRUE(read.ok) << read.error.text.toStdString();
    const LogFileHeader& h = read.header;
    EXPECT_EQ(h.sequenceFileName, "/home/lab/Zarn/Burn-in.time");
    EXPECT_EQ(h.title, "Bench 2");
    EXPECT_EQ(h.address, "127.0.0.1");
    EXPECT_EQ(h.identity, "DELTA SIM,PS 70-24,SIM1,1.0");
    EXPECT_EQ(h.userData, "rack 4");
    ASSERT_EQ(read.rows.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        const LogFileRow& row = read.rows[i];
        EXPECT_EQ(row.timeMs, written[i].now.toMSecsSinceEpoch());
        EXPECT_NEAR(row.minVolt, written[i].volt, 0.005);
        EXPECT_NEAR(row.maxVolt, written[i].volt + 1.0, 0.005);
        EXPECT_NEAR(row.meanVolt, written[i].volt + 0.5, 0.005);
        EXPECT_NEAR(row.minCurr, written[i].curr, 0.005);
        EXPECT_NEAR(row.maxCurr, written[i].curr + 0.5, 0.005);
        EXPECT_EQ(row.flags, written[i].flags);
    }
}

// Rows written with no sample behind them come back, marked as such: today's
// "----" minima and the 10000000.00 of older logs alike. "----" stands only for
// a minimum; in any other column it is no number.
TEST(MeasurementLogReader, RowsWithoutSamplesAreReadBackAsSuch) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dataFolder = dir.path() + "/";
    LogRowRequest request;
    request.runStartTime = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 0));
    request.header = {"/lab/run.time", "Bench 2", "127.0.0.1", "DELTA SIM", ""};
    uint32_t lastLogged = 0;
    SampleStats stats;  // nothing came in: the double click right after START
    request.now = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 1));
    request.forced = true;
    ASSERT_EQ(writeLogRow(dataFolder, request, lastLogged, stats).outcome, LogRowResult::Outcome::Created);
    stats.add(12.0, 1.5);
    request.now = QDateTime(QDate(2026, 12, 14), QTime(9, 36, 0));
    request.runSeconds = 360;
    ASSERT_EQ(writeLogRow(dataFolder, request, lastLogged, stats).outcome, LogRowResult::Outcome::Appended);
    const QString path = logFolder(dataFolder) + logFileName(request.runStartTime);
    ASSERT_TRUE(psutest::readBytes(path).contains("\t0.00\t0.00\t----\t0.00\t0.00\t----\t0\r\n"));

    const Read written = readFile(path);
    ASSERT_TRUE(written.ok) << written.error.text.toStdString();
    ASSERT_EQ(written.rows.size(), 2u);
    EXPECT_FALSE(written.rows[0].hasSamples());
    EXPECT_EQ(written.rows[0].timeMs, QDateTime(QDate(2026, 12, 14), QTime(9, 30, 1)).toMSecsSinceEpoch());
    EXPECT_TRUE(written.rows[1].hasSamples());
    EXPECT_DOUBLE_EQ(written.rows[1].minVolt, 12.0);

    const Read old = parse(header + "2026-12-15T10:00:00\t0.00\t0.00\t10000000.00\t0.00\t0.00\t10000000.00\t0\r\n" +
                           "2026-12-15T10:06:00\t0.00\t0.00\t0.00\t0.00\t0.00\t0.00\t0\r\n");
    ASSERT_TRUE(old.ok) << old.error.text.toStdString();
    ASSERT_EQ(old.rows.size(), 2u);
    EXPECT_FALSE(old.rows[0].hasSamples());
    EXPECT_TRUE(old.rows[1].hasSamples());  // a supply at 0 V and 0 A measured that

    const Read misplaced = parse(header + "2026-12-15T10:00:00\t----\t0.00\t----\t0.00\t0.00\t----\t0\r\n");
    ASSERT_FALSE(misplaced.ok);
    EXPECT_EQ(misplaced.error.line, 7);
    EXPECT_TRUE(misplaced.error.text.contains("\"----\" is not a number")) << misplaced.error.text.toStdString();
}

TEST(MeasurementLogReader, BadFilesNameTheLineThatCouldNotBeRead) {
    const QByteArray goodRow = row("2026-12-15T10:00:00");
    const QByteArray megabyte(1024 * 1024, 'x');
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
        {"a value that is no number", header + goodRow + goodRow + QByteArray(goodRow).replace("0.10\t0\r", "x\t0\r"),
         9, "\"x\" is not a number"},
        {"a value that is not finite", header + QByteArray(goodRow).replace("\t1.00\t1.00\t1.00", "\tnan\t1\t1"), 7,
         "\"nan\" is not a number"},
        {"a date that is none", header + row("yesterday"), 7, "\"yesterday\" is not a date"},
        {"a flag word that is none", header + QByteArray(goodRow).replace("\t0\r", "\tXYZ\r"), 7, "not a flag word"},
        // A field of a megabyte is quoted by its first 80 characters.
        {"a megabyte of a value", header + goodRow + QByteArray(goodRow).replace("\t1.00\t", "\t" + megabyte + "\t"), 8,
         "\""
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
         "...\" is not a number"},
        {"a megabyte of a date", header + row(megabyte), 7, "\"xxxxxxxxxx"},
        // A line longer than any log holds stops the reading where it is, with its number.
        {"a line of three megabytes", header + goodRow + megabyte + megabyte + megabyte, 8,
         "longer than 2097152 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = parse(c.bytes);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.line, c.line);
        EXPECT_TRUE(r.error.text.contains(c.says)) << r.error.text.left(300).toStdString();
        EXPECT_TRUE(r.error.text.contains(QString::number(c.line)) || r.error.text.contains("ends after"));
        EXPECT_LT(r.error.text.size(), 400);  // whatever the file holds, a message box stays readable
    }
    // A header with no rows yet is a log all the same; so is a file with LF only.
    const Read empty = parse(QByteArray(header).replace("\r\n", "\n"));
    ASSERT_TRUE(empty.ok) << empty.error.text.toStdString();
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.header.identity, "A");

    const Read missing = readFile("/nonexistent/folder/2026-12-15_10-00-15.txt");
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.error.line, 0);
    EXPECT_TRUE(missing.error.text.contains("/nonexistent/folder/2026-12-15_10-00-15.txt"));
}

// The link's events file lies beside the log with the same stamp and the same
// ".txt": opened as a log, it is named for what it is, and the log of its run
// is named when it is there. Renamed, it is still told by its lines.
TEST(MeasurementLogReader, AnEventsFileIsNamedForWhatItIs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dataFolder = dir.path() + "/";
    const QDateTime runStart(QDate(2026, 12, 14), QTime(9, 30, 0));
    ASSERT_EQ(
        appendLinkEvent(dataFolder, runStart, runStart.addSecs(60), "Link lost: the supply closed the connection"),
        QString());
    const QString events = logFolder(dataFolder) + eventsFileName(runStart);

    Read r = readFile(events);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.line, 1);
    EXPECT_TRUE(r.error.eventsFile);
    EXPECT_TRUE(r.error.text.contains("the link's events file of a run, not a measurement log"))
        << r.error.text.toStdString();
    EXPECT_TRUE(r.error.text.contains("\"2026-12-14 09:31:00 Link lost: the supply closed the connection\""))
        << r.error.text.toStdString();
    EXPECT_FALSE(r.error.text.contains("measurement log of that run")) << "no log beside it yet";

    // Once the run has its log, the message points to it.
    LogRowRequest request;
    request.runStartTime = runStart;
    request.now = runStart.addSecs(360);
    request.runSeconds = 360;
    uint32_t lastLogged = 0;
    SampleStats stats;
    ASSERT_EQ(writeLogRow(dataFolder, request, lastLogged, stats).outcome, LogRowResult::Outcome::Created);
    r = readFile(events);
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.text.endsWith("The measurement log of that run is 2026-12-14_09-30-14.txt."))
        << r.error.text.toStdString();

    // Under another name: still told by its lines, with no log to point to.
    const QString renamed = dir.filePath("notes.txt");
    ASSERT_TRUE(QFile::copy(events, renamed));
    r = readFile(renamed);
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.error.eventsFile);
    EXPECT_FALSE(r.error.text.contains("measurement log of that run"));
    // A foreign file stays a foreign file.
    const Read foreign = parse("2026-12-14 is the date\r\n");
    ASSERT_FALSE(foreign.ok);
    EXPECT_FALSE(foreign.error.eventsFile);
    EXPECT_TRUE(foreign.error.text.contains("not a measurement log header")) << foreign.error.text.toStdString();
}

// Years before 1970 or after 2200 are refused with the line that carries them, so
// a damaged date cannot stretch the time axis over millennia.
TEST(MeasurementLogReader, DatesOutsideTheSaneYearsAreRefusedWithTheirLine) {
    struct Case {
        const char* name;
        QByteArray rows;
        int badLine;  // 0: read
    };
    const std::vector<Case> cases = {
        {"year 1 first", row("0001-01-01T00:00:00") + row("9999-12-31T23:59:59"), 7},
        {"year 9999 after a good row", row("2026-12-15T10:00:00") + row("9999-12-31T23:59:59"), 8},
        {"the last day of 1969", row("1969-12-31T12:00:00"), 7},
        {"the first year after the range", row("2026-12-15T10:00:00") + row("2201-01-01"), 8},
        {"both ends of the range", row("1970-01-02T00:00:00") + row("2200-12-31T23:59:59"), 0},
        {"year 1 in a locale's form", row("01/01/0001 10:00:00"), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = parse(header + c.rows, QLocale(QLocale::English, QLocale::UnitedStates));
        if (c.badLine == 0) {
            EXPECT_TRUE(r.ok) << r.error.text.toStdString();
            continue;
        }
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.line, c.badLine);
        EXPECT_TRUE(r.error.text.contains("outside the years 1970 to 2200")) << r.error.text.toStdString();
    }
}

// The writer puts the system's short date and long time in a row. A log written
// under any of the common locales opens under en_US and under C, each row at the
// instant it was written (as this machine's local time: the zone's name is not read).
TEST(MeasurementLogReader, DatesWrittenUnderTheCommonLocalesAreRead) {
    const QLocale writers[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::English, QLocale::UnitedKingdom),
                               QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France)};
    const QLocale readers[] = {QLocale(QLocale::English, QLocale::UnitedStates), QLocale::c()};
    // Afternoon, morning, the hours around noon and midnight, and midnight itself
    // (written as the date alone).
    const QDateTime times[] = {
        QDateTime(QDate(2026, 12, 17), QTime(15, 8, 50)), QDateTime(QDate(2027, 1, 2), QTime(9, 5, 7)),
        QDateTime(QDate(2027, 1, 2), QTime(12, 30, 0)), QDateTime(QDate(2027, 1, 3), QTime(0, 30, 0)),
        QDateTime(QDate(2027, 1, 4), QTime(0, 0, 0))};
    for (const QLocale& writer : writers) {
        QByteArray bytes = header;
        for (const QDateTime& t : times) {
            QString text = writer.toString(t.date(), QLocale::ShortFormat);
            if (t.time() != QTime(0, 0)) text += ' ' + writer.toString(t.time(), QLocale::LongFormat);
            bytes += row(text.toUtf8());
        }
        for (const QLocale& reader : readers) {
            SCOPED_TRACE((writer.name() + " read under " + reader.name()).toStdString());
            const Read r = parse(bytes, reader);
            ASSERT_TRUE(r.ok) << r.error.text.toStdString();
            ASSERT_EQ(r.rows.size(), std::size(times));
            for (std::size_t i = 0; i < std::size(times); ++i)
                EXPECT_EQ(r.rows[i].timeMs, times[i].toMSecsSinceEpoch()) << i;
        }
    }
    // As the issue saw it, without a zone; and ISO 8601 with and without an offset.
    const QLocale usa(QLocale::English, QLocale::UnitedStates);
    for (const QLocale& reader : readers) {
        SCOPED_TRACE(reader.name().toStdString());
        const Read r = parse(header + row("17.12.26 15:08:50") + row("18.12.26"), reader);
        ASSERT_TRUE(r.ok) << r.error.text.toStdString();
        EXPECT_EQ(r.rows[0].timeMs, localMs(QDate(2026, 12, 17), QTime(15, 8, 50)));
        EXPECT_EQ(r.rows[1].timeMs, localMs(QDate(2026, 12, 18), QTime(0, 0)));
        const Read iso = parse(header + row("2026-12-17T15:08:50") + row("2026-12-17T15:08:50.250+01:00") +
                                   row("2026-12-17T14:08:50Z") + row("2026-12-18"),
                               reader);
        ASSERT_TRUE(iso.ok) << iso.error.text.toStdString();
        EXPECT_EQ(iso.rows[0].timeMs, localMs(QDate(2026, 12, 17), QTime(15, 8, 50)));
        EXPECT_EQ(iso.rows[1].timeMs,
                  QDateTime(QDate(2026, 12, 17), QTime(14, 8, 50, 250), QTimeZone(0)).toMSecsSinceEpoch());
        EXPECT_EQ(iso.rows[2].timeMs, iso.rows[1].timeMs - 250);
        EXPECT_EQ(iso.rows[3].timeMs, localMs(QDate(2026, 12, 18), QTime(0, 0)));
    }
    // A date in no known form: the message shows the form this system writes, and ISO 8601.
    const Read none = parse(header + row("2026.12.17 um 15:08"), usa);
    ASSERT_FALSE(none.ok);
    EXPECT_EQ(none.error.line, 7);
    EXPECT_TRUE(none.error.text.contains("12/17/26 3:08:50")) << none.error.text.toStdString();
    EXPECT_TRUE(none.error.text.contains("2026-12-17T15:08:50")) << none.error.text.toStdString();
}

// Every locale Qt knows reads the rows it writes itself: the reading follows each
// format's own fields (month names, AM/PM in the locale's words and case, its own
// digits, the zone before, after or in brackets), around noon and midnight and
// both sides of a change of the clock.
TEST(MeasurementLogReader, EveryLocaleReadsTheRowsItWrites) {
    const QDateTime times[] = {
        QDateTime(QDate(2026, 12, 17), QTime(15, 8, 50)), QDateTime(QDate(2027, 1, 2), QTime(9, 5, 7)),
        QDateTime(QDate(2027, 1, 2), QTime(12, 30, 0)),   QDateTime(QDate(2027, 1, 3), QTime(0, 30, 0)),
        QDateTime(QDate(2027, 1, 4), QTime(0, 0, 0)),     QDateTime(QDate(2027, 3, 28), QTime(1, 59, 59)),
        QDateTime(QDate(2027, 3, 28), QTime(3, 0, 1)),    QDateTime(QDate(2027, 7, 15), QTime(23, 59, 59))};
    int locales = 0;
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        SCOPED_TRACE((locale.name() + " " + locale.dateFormat(QLocale::ShortFormat) + " " +
                      locale.timeFormat(QLocale::LongFormat))
                         .toStdString());
        QByteArray bytes = header;
        for (const QDateTime& t : times) {
            QString text = locale.toString(t.date(), QLocale::ShortFormat);
            if (t.time() != QTime(0, 0)) text += ' ' + locale.toString(t.time(), QLocale::LongFormat);
            bytes += row(text.toUtf8());
        }
        const Read r = parse(bytes, locale);
        ASSERT_TRUE(r.ok) << r.error.text.toStdString();
        ASSERT_EQ(r.rows.size(), std::size(times));
        for (std::size_t i = 0; i < std::size(times); ++i)
            EXPECT_EQ(r.rows[i].timeMs, times[i].toMSecsSinceEpoch()) << i;
        ++locales;
    }
    EXPECT_GT(locales, 100);
}

// "06/05/26" is the 6th of May in India and June the 5th in the USA. The rule:
// the system's own form first, then C, en_US, en_GB, de_DE, fr_FR and ISO 8601;
// the first form that reads the first row reads the whole file.
TEST(MeasurementLogReader, AnAmbiguousDateFollowsTheSystemFormAndTheFirstRow) {
    const QLocale india(QLocale::English, QLocale::India);
    const QLocale usa(QLocale::English, QLocale::UnitedStates);
    const QByteArray ambiguous = row("06/05/26 10:08:50 AM IST");
    const Read inIndia = parse(header + ambiguous, india);
    ASSERT_TRUE(inIndia.ok) << inIndia.error.text.toStdString();
    EXPECT_EQ(inIndia.rows[0].timeMs, localMs(QDate(2026, 5, 6), QTime(10, 8, 50)));
    for (const QLocale& elsewhere : {usa, QLocale::c()}) {
        const Read r = parse(header + ambiguous, elsewhere);
        ASSERT_TRUE(r.ok) << r.error.text.toStdString();
        EXPECT_EQ(r.rows[0].timeMs, localMs(QDate(2026, 6, 5), QTime(10, 8, 50)));
    }
    // Read as en_US from its first row on, the file stops at a day that is no month.
    const Read mixed = parse(header + ambiguous + row("25/05/26 10:08:50 AM IST"), usa);
    ASSERT_FALSE(mixed.ok);
    EXPECT_EQ(mixed.error.line, 8);
    EXPECT_TRUE(mixed.error.text.contains("form of the first row")) << mixed.error.text.toStdString();
    EXPECT_TRUE(mixed.error.text.contains("en_US")) << mixed.error.text.toStdString();
}

// A FIFO named like a log would hold a plain open() until a writer came; a folder
// is no file either. Both are refused at once.
TEST(MeasurementLogReader, OnlyRegularFilesAreReadAndNothingIsWaitedFor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("x.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        const Read r = readFile(path);
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.line, 0);
        EXPECT_TRUE(r.error.text.contains("not a regular file")) << r.error.text.toStdString();
        EXPECT_TRUE(r.error.text.contains(path));
    }
}

// Rows are handed on as they are read, and a cancel stops the reading within 64
// rows, long before the end of a big file.
TEST(MeasurementLogReader, ReadsRowByRowAndStopsWhenCancelled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.txt");
    QByteArray bytes = header;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0, 1), QTimeZone(0));  // no zone lookups while writing
    constexpr int rows = 200'000;
    for (int i = 0; i < rows; ++i)
        bytes += start.addSecs(i).toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + "\t" + QByteArray::number(i % 50) +
                 ".00\t1.00\t0.00\t0.50\t0.25\t0.00\t" + QByteArray::number(i % 16, 16).toUpper() + "\r\n";
    ASSERT_TRUE(psutest::writeBytes(path, bytes));

    LogReadControl control;
    int64_t seen = 0;
    double highest = 0;
    uint32_t flags = 0;
    const LogReadOutcome all = readMeasurementLog(
        path,
        [&](const LogFileRow& r) {
            ++seen;
            highest = std::max(highest, r.maxVolt);
            flags |= r.flags;
        },
        &control);
    ASSERT_EQ(all.status, LogReadOutcome::Status::done) << all.error.text.toStdString();
    EXPECT_EQ(all.rows, rows);
    EXPECT_EQ(seen, rows);
    EXPECT_EQ(highest, 49.0);
    EXPECT_EQ(flags, 0xFu);
    EXPECT_EQ(control.bytesRead.load(), bytes.size());
    EXPECT_EQ(control.bytesTotal.load(), bytes.size());

    LogReadControl cancelling;
    seen = 0;
    const LogReadOutcome cut = readMeasurementLog(
        path,
        [&](const LogFileRow&) {
            if (++seen == 1000) cancelling.cancel = true;
        },
        &cancelling);
    EXPECT_EQ(cut.status, LogReadOutcome::Status::cancelled);
    EXPECT_GE(seen, 1000);
    EXPECT_LE(seen, 1000 + 64);
}
