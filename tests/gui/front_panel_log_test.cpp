// The measurement log as the front panel writes it: from the 100 ms tick at
// every multiple of 360 run seconds, at once on a double click on the sequence
// label and on a Restart; and the events file's errors on the status line.

#include <QFileInfo>
#include <QTest>

#include <functional>

#include "files/measurement_log.h"

#include "front_panel_files_fixture.h"

namespace filestest {
namespace {

class LogTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        if (HasFatalFailure()) return;
        ctx.session->runState().runStartTime = QDateTime(QDate(2024, 3, 15), QTime(14, 27, 9));
        // The minute is followed by the day once more.
        logPath = ctx.dataFolder + "Data/2024-03-15_14-27-15.txt";
        ctx.dev->setIdentity("DELTA SIM, PSU BENCH 1");
        ctx.dev->setUserData("cal 2024-01");
        ctx.session->rememberIdentity();
    }

    void sample(double volt, double curr, int32_t protectionCondition = 0) {
        device([&](psu::ThreadValues& d) {
            d.measuredVoltage = volt;
            d.measuredCurrent = curr;
            d.protectionCondition = protectionCondition;
        });
        w->showPass(true, 100);
    }

    void setRunSeconds(int32_t seconds) {
        device([&](psu::ThreadValues& d) { d.runSeconds = seconds; });
    }

    QStringList lines(const QString& path) const {
        QStringList out = QString::fromLatin1(readBytes(path)).split("\r\n");
        if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
        return out;
    }

    // The data rows without their date-time column.
    std::vector<QStringList> rows(const QString& path) const {
        std::vector<QStringList> out;
        for (const QString& line : lines(path)) {
            if (line.startsWith(';')) continue;
            out.push_back(line.split('\t').mid(1));
        }
        return out;
    }

    bool waitForRows(size_t n) {
        return QTest::qWaitFor([&] { return rows(logPath).size() >= n; }, 5000) && rows(logPath).size() == n;
    }

    void doubleClickLabel() {
        QTest::mouseDClick(frontptest::control<QLabel>(w, QStringLiteral("selprgl")), Qt::LeftButton);
    }

    QString logPath;
};

TEST_F(LogTest, TheTickWritesOneRowPerMultipleOf360RunSeconds) {
    // At the start both values are 0: no row.
    frontptest::tick(w);
    EXPECT_FALSE(QFileInfo::exists(logPath));

    sample(5.0, 1.0);
    sample(7.0, 3.0, 2);  // a protection bit, latched for good
    setRunSeconds(360);
    ASSERT_TRUE(waitForRows(1));

    const QStringList header = lines(logPath).mid(0, 6);
    const QStringList expectedHeader{
        ";File: \t" + ctx.dataFolder + "Default.time",
        ";Title: \tBench",
        ";IP Address: \t192.168.1.182",
        ";PSU IDN: \tDELTA SIM, PSU BENCH 1",
        ";PSU PUD: \tcal 2024-01",
        ";date-time\tmax V\tmean V\tmin V\tmax A\tmean A\tmin A\tflag",
    };
    EXPECT_EQ(header, expectedHeader);
    EXPECT_EQ(rows(logPath)[0], QStringList({"7.00", "6.00", "5.00", "3.00", "2.00", "1.00", "200"}));
    EXPECT_EQ(w->statusText(), " Writing data to log file");
    EXPECT_EQ(ctx.session->runState().lastLoggedSecond, 360u);
    EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 0);
    EXPECT_EQ(commLogCount("Log to file: " + logPath), 1);

    // Standing on a logged value, or between multiples, writes nothing.
    for (int i = 0; i < 3; ++i) frontptest::tick(w);
    setRunSeconds(361);
    frontptest::tick(w);
    EXPECT_EQ(rows(logPath).size(), 1u);

    // The next multiple appends to the same file: no header, no second log line.
    // No sample since: zero maxima and means, no minima ("----"), the flag stays.
    setRunSeconds(720);
    ASSERT_TRUE(waitForRows(2));
    EXPECT_EQ(rows(logPath)[1], QStringList({"0.00", "0.00", "----", "0.00", "0.00", "----", "200"}));
    EXPECT_EQ(lines(logPath).filter(QRegularExpression("^;")).size(), 6);
    EXPECT_EQ(commLogCount("Log to file: " + logPath), 1);

    // After a restart the run time is 0 again, which differs from the last row.
    setRunSeconds(0);
    EXPECT_TRUE(waitForRows(3));
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(logErrors.empty());
}

TEST_F(LogTest, ALateTickStillWritesTheRowOfTheMultipleItMissed) {
    const struct {
        int32_t runSeconds;
        size_t rows;
    } ticks[] = {
        {359, 0},  {361, 1},              // the tick that would have seen 360 came late
        {362, 1},  {719, 1},  {1500, 2},  // 720, 1080 and 1440 went by: one row, not three
        {1501, 2}, {1799, 2}, {1800, 3}, {1800, 3},
    };
    for (const auto& t : ticks) {
        SCOPED_TRACE(t.runSeconds);
        setRunSeconds(t.runSeconds);
        frontptest::tick(w);
        EXPECT_EQ(rows(logPath).size(), t.rows);
    }
    EXPECT_EQ(ctx.session->runState().lastLoggedMultiple, 1800u);
    EXPECT_TRUE(logErrors.empty());
}

TEST_F(LogTest, ARestartWritesTheNewRunsRowItselfBeforeTheLinkCountsOn) {
    emit ctx.session->connectionChanged(true);
    ctx.link->setSequenceRunning(true);
    setRunSeconds(100);
    doubleClickLabel();
    ASSERT_EQ(rows(logPath).size(), 1u);

    // The link's run second 1 comes right after the reset, before any tick could
    // see second 0: the sub-second phase of its counter goes on across a Restart.
    bool counted = false;
    {
        // The first set-point command of the Restart comes after the session has reset the counter.
        const QMetaObject::Connection hook =
            QObject::connect(ctx.session.get(), &psu::SupplySession::setpointCommandQueued, ctx.session.get(), [&] {
                if (counted) return;
                counted = true;
                setRunSeconds(1);
            });
        frontptest::action(w, "restartm")->trigger();
        QObject::disconnect(hook);
    }
    ASSERT_TRUE(counted);
    const QString restartPath = ctx.dataFolder + "Data/" + psu::logFileName(ctx.session->runState().runStartTime);
    ASSERT_NE(restartPath, logPath);
    EXPECT_EQ(rows(restartPath).size(), 1u);
    EXPECT_EQ(ctx.session->runState().lastLoggedSecond, 0u);

    // The ticks of the new run's first seconds add nothing; the next double click does.
    for (int32_t run : {1, 2, 359}) {
        setRunSeconds(run);
        frontptest::tick(w);
    }
    doubleClickLabel();
    EXPECT_EQ(rows(restartPath).size(), 2u);
    EXPECT_EQ(rows(logPath).size(), 1u);
    EXPECT_TRUE(logErrors.empty());
}

TEST_F(LogTest, AnEventsFileErrorStaysOnTheStatusLineUntilTheFileIsWrittenAgain) {
    ctx.link->setSequenceRunning(true);
    const QString events = ctx.dataFolder + "Data/" + psu::eventsFileName(ctx.session->runState().runStartTime);
    ASSERT_TRUE(QDir().mkpath(events));  // a folder where the file should be
    sample(5.0, 1.0);
    const QString pollText = w->statusText();
    ASSERT_TRUE(pollText.contains("IN: ")) << pollText.toStdString();

    // As the session tells a link event: recorded, then said with the events file's outcome.
    const auto linkEvent = [this](const QString& text) {
        emit ctx.session->linkEvent(text, ctx.session->recordLinkEvent(text));
    };
    linkEvent("Link lost: the supply closed the connection");
    const QString shown = w->statusText();
    EXPECT_TRUE(shown.startsWith("Error in file operation APPEND: ")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(" " + events)) << shown.toStdString();
    EXPECT_EQ(commLogCount(shown), 1);

    // The polls' status texts wait behind it, and so does any other text.
    for (int i = 0; i < 12; ++i) sample(5.0, 1.0);
    EXPECT_EQ(w->statusText(), shown);
    w->setStatusText(" Saved profile: other.time");
    EXPECT_EQ(w->statusText(), shown);
    sample(5.0, 1.0);

    // Written again: the status line is the polls' own once more, and texts show again.
    ASSERT_TRUE(QDir().rmdir(events));
    linkEvent("Link restored after 3 s");
    EXPECT_EQ(w->statusText(), pollText);
    w->setStatusText(" Saved profile: other.time");
    EXPECT_EQ(w->statusText(), " Saved profile: other.time");
    ASSERT_EQ(lines(events).size(), 1);
    EXPECT_TRUE(lines(events)[0].endsWith(" Link restored after 3 s")) << lines(events)[0].toStdString();
    sample(6.0, 1.0);
    EXPECT_TRUE(w->statusText().contains("IN: "));
    EXPECT_TRUE(errors.empty());
}

TEST_F(LogTest, TheDoubleClickAlwaysWritesAndEachNewFileIsNamedInTheCommLog) {
    // Stopped, run time 0, equal to the last logged value: written all the same.
    doubleClickLabel();
    EXPECT_EQ(rows(logPath).size(), 1u);
    doubleClickLabel();
    EXPECT_EQ(rows(logPath).size(), 2u);
    EXPECT_EQ(commLogCount("Log to file: " + logPath), 1);

    // A run start in another minute begins another file.
    ctx.session->runState().runStartTime = QDateTime(QDate(2025, 12, 1), QTime(9, 5, 59));
    const QString second = ctx.dataFolder + "Data/2025-12-01_09-05-01.txt";
    doubleClickLabel();
    EXPECT_EQ(lines(second).size(), 7);
    EXPECT_EQ(commLogCount("Log to file: " + second), 1);
    EXPECT_EQ(commLogCount("Log to file: " + logPath), 1);
    EXPECT_TRUE(logErrors.empty());
}

TEST_F(LogTest, AFileThatCannotBeOpenedShowsTheMessageAndKeepsTheStatistics) {
    sample(5.0, 1.0);
    sample(6.0, 2.0);

    struct Case {
        const char* operation;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
    };
    const QString data = ctx.dataFolder + "Data";
    const Case cases[] = {
        // A plain file where the log folder should be.
        {"REWRITE", [&] { ASSERT_TRUE(writeBytes(data, "in the way")); }, [&] { QFile::remove(data); }},
        // The log file exists but is a folder.
        {"APPEND", [&] { ASSERT_TRUE(QDir().mkpath(logPath)); }, [&] { QDir().rmdir(logPath); }},
    };
    int32_t run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        logErrors.clear();
        c.breakIt();
        run += 360;
        setRunSeconds(run);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !logErrors.empty(); }, 5000));
        // The value is taken before the file is touched: no second try at it.
        for (int i = 0; i < 3; ++i) frontptest::tick(w);
        ASSERT_EQ(logErrors.size(), 1u);
        EXPECT_TRUE(logErrors[0].startsWith(QString("Error in file operation ") + c.operation + ": "))
            << logErrors[0].toStdString();
        EXPECT_TRUE(logErrors[0].endsWith("\n" + logPath)) << logErrors[0].toStdString();
        EXPECT_EQ(w->statusText(), " Writing data to log file");
        EXPECT_EQ(ctx.session->statistics().log.sampleCount(), 2);
        EXPECT_EQ(commLogCount("Log to file: " + logPath), 0);
        c.mendIt();
    }
    EXPECT_TRUE(errors.empty());

    // The kept statistics go into the next row that can be written.
    doubleClickLabel();
    ASSERT_EQ(rows(logPath).size(), 1u);
    EXPECT_EQ(rows(logPath)[0], QStringList({"6.00", "5.50", "5.00", "2.00", "1.50", "1.00", "0"}));
    EXPECT_EQ(commLogCount("Log to file: " + logPath), 1);
}

}  // namespace
}  // namespace filestest
