// The exact CSV texts: header, ISO 8601 times with offset, dots, empty fields.

#include <gtest/gtest.h>

#include <QTimeZone>
#include <clocale>

#include "history/csv_export.h"
#include "history/export_heading.h"
#include "history/log_history.h"
#include "history/run_history.h"

using namespace psu;

TEST(CsvExport, NumbersAndTimesAreTheSameInEveryLocale) {
    // The GUI takes the user's locale for the C library too; a comma must not appear.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{1.5, 6, "1.5"},
                 {-0.0001, 2, "0"},
                 {12.0, 2, "12"},
                 {1e9, 3, "1000000000"},
                 {0.123456789, 6, "0.123457"},
                 {std::nan(""), 6, ""},
                 {-3.25, 6, "-3.25"}};
    for (const Case& c : cases) EXPECT_EQ(csvNumber(c.value, c.decimals), c.text) << c.value;
    std::setlocale(LC_NUMERIC, saved.c_str());

    const QDateTime plus(QDate(2026, 12, 16), QTime(11, 5, 0, 250), QTimeZone(3600));
    EXPECT_EQ(isoTimeText(plus), "2026-12-16T11:05:00.250+01:00");
    const QDateTime minus(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(-(5 * 3600 + 30 * 60)));
    EXPECT_EQ(isoTimeText(minus), "2026-01-02T03:04:05.000-05:30");
}

TEST(CsvExport, HistoryLogAndChartTexts) {
    const ExportHeading bench{"Bench 2", "DELTA SIM,PS 70-24,SIM1,1.0", "History"};
    RunHistory history;
    const QDateTime wall(QDate(2026, 12, 16), QTime(10, 0, 0), QTimeZone(0));
    const auto local = [](const QDateTime& t) { return isoTimeText(t.toLocalTime()); };
    history.addEvent(900, wall.addMSecs(-100), "Connection started");
    history.addReport(1000, wall, 12.0, 0.5);
    history.addReport(1050, wall.addMSecs(50), 14.0, 1.5);
    history.addEvent(1200, wall, "Sequence START, run 2");
    history.addEvent(1300, wall, "Protection condition 4");  // at the start of a bucket: before its line
    history.addReport(1350, wall.addMSecs(350), 10.0, 2.0);  // a bucket left empty between
    history.addEvent(1400, wall, "Link lost: the supply closed the connection");
    // The heading in comment lines, its span the samples' and events'; each
    // event a line of its own in its place in time, its text in the last field.
    EXPECT_EQ(historyCsv(history, bench),
              "# Title,Bench 2\n"
              "# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"\n"
              "# From," +
                  local(wall.addMSecs(-100)) +
                  "\n"
                  "# To," +
                  local(wall.addMSecs(400)) +
                  "\n"
                  "time,V mean,V min,V max,A mean,A min,A max,W mean,W min,W max,event\n" +
                  isoTimeText(history.wallTime(900)) +
                  ",,,,,,,,,,Connection started\n"
                  "2026-12-16T10:00:00.000+00:00,13,12,14,1,0.5,1.5,13.5,6,21,\n" +
                  isoTimeText(history.wallTime(1200)) + ",,,,,,,,,,\"Sequence START, run 2\"\n" +
                  isoTimeText(history.wallTime(1300)) +
                  ",,,,,,,,,,Protection condition 4\n"
                  "2026-12-16T10:00:00.300+00:00,10,10,10,2,2,2,20,20,20,\n" +
                  isoTimeText(history.wallTime(1400)) + ",,,,,,,,,,Link lost: the supply closed the connection\n");
    // Nothing yet: the comment lines with no span, and the header line.
    EXPECT_EQ(historyCsv(RunHistory(), {}),
              "# Title,\n# Supply,\n# From,\n# To,\n"
              "time,V mean,V min,V max,A mean,A min,A max,W mean,W min,W max,event\n");

    // A log's rows come out as logged, at the machine's local time; a row
    // written without samples has nothing to show and is left out.
    LogHistory log;
    const int64_t row = QDateTime(QDate(2026, 12, 16), QTime(10, 6, 0), QTimeZone(0)).toMSecsSinceEpoch();
    log.addRow({row, 12.5, 12.25, 12, 1, 0.75, 0.5, 0xA1000000});
    log.addRow({row + 360'000, 0, 0, 1e7, 0, 0, 1e7, 0x4});
    log.addRow({row + 720'000, 13, 12.5, 12.125, 1.5, 1.25, 1, 0});
    const std::string first = isoTimeText(QDateTime::fromMSecsSinceEpoch(row));
    const std::string last = isoTimeText(QDateTime::fromMSecsSinceEpoch(row + 720'000));
    EXPECT_EQ(logCsv(log, {"Rack 4", "DELTA SIM", "x.txt"}),
              "# Title,Rack 4\n# Supply,DELTA SIM\n# From," + first + "\n# To," + last + "\n" +
                  "time,max V,mean V,min V,max A,mean A,min A,flag\n" + first + ",12.5,12.25,12,1,0.75,0.5,A1000000\n" +
                  last + ",13,12.5,12.125,1.5,1.25,1,0\n");

    ExportHeading panel = bench;
    panel.setSpan(QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0), QTimeZone(0)).toMSecsSinceEpoch(),
                  QDateTime(QDate(2026, 12, 16), QTime(10, 0, 1), QTimeZone(0)).toMSecsSinceEpoch());
    EXPECT_EQ(chartCsv({"V", "A"}, {{{1, 5.0}, {2, 5.5}}, {{2, 0.25}}}, panel),
              "# Title,Bench 2\n# Supply,\"DELTA SIM,PS 70-24,SIM1,1.0\"\n"
              "# From," +
                  local(QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0), QTimeZone(0))) +
                  "\n"
                  "# To," +
                  local(QDateTime(QDate(2026, 12, 16), QTime(10, 0, 1), QTimeZone(0))) +
                  "\n"
                  "point,V,A\n"
                  "1,5,\n"
                  "2,5.5,0.25\n");
}

// Texts from the user and the supply stay one field on one line, and are never
// taken for a spreadsheet formula.
TEST(CsvExport, TextsStayOneFieldAndNeverAFormula) {
    const struct {
        const char* text;
        const char* field;
    } cases[] = {
        {"Bench 2", "Bench 2"},
        {"DELTA SIM,PS 70-24", "\"DELTA SIM,PS 70-24\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "two  lines"},
        {" padded ", "\" padded \""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "'+1"},
        {"-5 V test", "'-5 V test"},
        {"@SUM", "'@SUM"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(csvText(QString::fromUtf8(c.text)), c.field) << c.text;
}

// A picture's title line: title, supply (or the name when both are missing),
// and the span, the second date only when it differs from the first.
TEST(ExportHeading, TitleLine) {
    const auto ms = [](int day, int hour, int minute) {
        return QDateTime(QDate(2026, 12, day), QTime(hour, minute)).toMSecsSinceEpoch();
    };
    ExportHeading h{"Bench 2", "DELTA SIM,PS 70-24", "History"};
    EXPECT_EQ(exportTitleLine(h), "Bench 2 \u2014 DELTA SIM,PS 70-24");
    h.setSpan(ms(16, 8, 0), ms(16, 10, 0));
    EXPECT_EQ(exportTitleLine(h), "Bench 2 \u2014 DELTA SIM,PS 70-24 \u2014 2026-12-16 08:00:00 to 10:00:00");
    h.include(ms(18, 9, 30));
    EXPECT_EQ(exportTitleLine(h),
              "Bench 2 \u2014 DELTA SIM,PS 70-24 \u2014 2026-12-16 08:00:00 to 2026-12-18 09:30:00");
    ExportHeading anonymous{"", " ", "2026-12-14_08-00-14.txt"};
    EXPECT_EQ(exportTitleLine(anonymous), "2026-12-14_08-00-14.txt");
    // What the supply says is one line of at most 80 characters.
    ExportHeading chatty{"Bench\n2", QString(5000, QLatin1Char('D')), ""};
    const QString line = exportTitleLine(chatty);
    EXPECT_TRUE(line.startsWith("Bench 2 \u2014 DDD"));
    EXPECT_EQ(line.size(), 7 + 3 + 80);
    EXPECT_TRUE(line.endsWith("..."));
}

TEST(RunHistory, WallTimesFollowTheMonotonicClockAndEventsStayBounded) {
    RunHistory history;
    const QDateTime wall(QDate(2026, 12, 16), QTime(10, 0, 0), QTimeZone(0));
    history.addEvent(500, wall, "START");
    // A wall clock set back an hour later does not move the axis.
    history.addReport(2500, wall.addSecs(-3600), 1.0, 1.0);
    EXPECT_EQ(history.wallTime(2500), wall.addMSecs(2000));
    const uint64_t before = history.revision();
    for (std::size_t i = 0; i < RunHistory::eventCapacity + 10; ++i) history.addEvent(3000 + i, wall, "Link lost");
    EXPECT_EQ(history.events().size(), RunHistory::eventCapacity);
    EXPECT_EQ(history.events().front().ms, 3010);
    EXPECT_GT(history.revision(), before);
    history.clear();
    EXPECT_TRUE(history.empty());
    EXPECT_FALSE(history.wallTime(0).isValid());
}
