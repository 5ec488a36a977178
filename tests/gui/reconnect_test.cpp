// Reconnecting with both windows in this process: a simulated supply that goes
// away and comes back on the same port, a running sequence that resumes where it
// stopped, the panel's lost-link display, the events file and the log row at the
// next multiple of 360 run seconds.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "e2e/program_child.h"
#include "gui/comm_window.h"
#include "gui/error_report.h"
#include "gui/front_panel_window.h"
#include "gui/panel_widgets.h"
#include "link/scpi_text.h"
#include "support/sim_process.h"
#include "util/duration.h"
#include "panel_controls.h"

using psutest::RecordLine;
using psutest::SimProcess;
using frontptest::control;

namespace {

bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");
        sim = std::make_unique<SimProcess>();
        port = sim->portText();
        frontPanel = std::make_unique<psu::FrontPanelWindow>(ctx);
        frontPanel->show();
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        frontPanel->setCommWindow(comm.get());
        comm->hostEdit->setText(QStringLiteral("127.0.0.1"));
        comm->portEdit->setText(QString::fromStdString(port));
    }
    void TearDown() override {
        if (frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag) frontPanel->onConnectToggle();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontPanel.reset();
        psu::setErrorReportSink(nullptr);
    }

    // The supply comes back on the same port.
    void restartSim() { sim = std::make_unique<SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:" + port}); }
    QString log() const { return comm->logView->toPlainText(); }
    QLabel* lostLabel() const { return control<QLabel>(frontPanel, QStringLiteral("linklostlab")); }
    // Waits that keep the window thread going: the client thread hands its status lines to it.
    bool recordHas(const std::function<bool(const std::vector<RecordLine>&)>& pred, int ms = 20000) {
        return QTest::qWaitFor([&] { return pred(sim->record()); }, ms);
    }
    bool pollsAtLeast(int n) {
        return recordHas([n](const auto& rec) { return std::count_if(rec.begin(), rec.end(), isPoll) >= n; });
    }
    bool logHas(const QString& text, int ms = 30000) {
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }
    void connectAndWaitForLimits() {
        frontPanel->onConnectToggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700; }, 20000));
    }

    QTemporaryDir dataHome;
    psu::AppContext ctx;
    std::unique_ptr<SimProcess> sim;
    std::string port;
    std::unique_ptr<psu::FrontPanelWindow> frontPanel;
    std::unique_ptr<psu::CommWindow> comm;
    std::vector<QString> errors;
};

}  // namespace

TEST_F(ReconnectTest, ARunningSequenceResumesWhereItStoppedAfterTheSupplyComesBack) {
    // Channel 1 always on; step 1 until run second 356, then step 2.
    const QString sequence = dataHome.filePath(QStringLiteral("resume.time"));
    QStringList lines = e2e::timingSection(3600, 0, 7200);
    lines << QString() << QStringLiteral("[Curve]") << QStringLiteral("Duration1=356") << QStringLiteral("Volt1=5000")
          << QStringLiteral("Ampe1=1000") << QStringLiteral("Duration2=3600") << QStringLiteral("Volt2=8000")
          << QStringLiteral("Ampe2=2000");
    e2e::writeLines(sequence, lines);
    frontPanel->readSequenceFile(sequence);
    comm->setReconnect(true);
    // The run is close to its first log row: the counter starts at 351 s.
    ctx.link->threadSide.runSeconds = 351;
    connectAndWaitForLimits();
    frontPanel->onStartStop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 352; }, 20000));

    const int32_t beforeKill = ctx.link->snapshot().runSeconds;
    sim->stop();
    ASSERT_TRUE(logHas(QStringLiteral("Link lost: ")));
    // However long the loss took to be noticed, the run time stops with it.
    const int32_t atLoss = ctx.link->snapshot().runSeconds;
    EXPECT_GE(atLoss, beforeKill);
    // The panel shows it: the lost text with the time since, stale readouts, unknown output.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->linkShownLost(); }, 5000));
    EXPECT_TRUE(lostLabel()->isVisible());
    EXPECT_TRUE(lostLabel()->text().startsWith(QStringLiteral("Link lost"))) << lostLabel()->text().toStdString();
    EXPECT_TRUE(control<QLabel>(frontPanel, QStringLiteral("statv"))->styleSheet().contains(QStringLiteral("150, 150, 150")));
    EXPECT_EQ(frontPanel->outputIndicator->caption(), QStringLiteral("Output ?"));
    // Still "connected" for the user: Disconnect ends the tries.
    EXPECT_EQ(frontPanel->connectTag(), psu::FrontPanelWindow::connectedTag);
    ASSERT_TRUE(logHas(QStringLiteral("Next reconnect attempt in 1 s")));

    // A few seconds down: the run time must not count them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().count(QStringLiteral("Reconnect attempt ")) >= 2; }, 20000));
    // The pass that found the loss may have counted its second without handing it over.
    EXPECT_LE(ctx.link->threadSide.runSeconds.load(), atLoss + 1);
    restartSim();
    ASSERT_TRUE(logHas(QStringLiteral("Link restored after "), 40000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Reconnect attempt 1 to 127.0.0.1:") + QString::fromStdString(port)));
    EXPECT_TRUE(log().contains(QStringLiteral("Reconnect attempt 1 failed: connection error ")));
    // Resumed at the second where it stopped, not from 0 and not counting the time down.
    bool resumedRight = false;
    for (int32_t r = atLoss; r <= atLoss + 1; ++r)
        resumedRight |= log().contains(QStringLiteral("; sequence resumed at ") + QString::fromStdString(psu::formatDurationLong(r)));
    EXPECT_TRUE(resumedRight) << "lost at " << atLoss << "\n" << log().toStdString();

    // The new connection: the handshake, then step 1's set-points with the output on,
    // and polls with channel 1 on.
    ASSERT_TRUE(pollsAtLeast(3));
    const auto rec = sim->record();
    EXPECT_EQ(rec.at(0).text, std::string(psu::scpi::reset));
    EXPECT_EQ(rec.at(10).text, std::string(psu::scpi::currMaxQuery));
    const auto firstPoll = std::find_if(rec.begin(), rec.end(), isPoll);
    const auto setpoint = std::find_if(rec.begin(), rec.end(), [](auto& l) { return l.text.rfind("sour:volt ", 0) == 0; });
    ASSERT_NE(setpoint, rec.end());
    EXPECT_LT(setpoint - rec.begin(), firstPoll - rec.begin());
    EXPECT_EQ(setpoint->text, "sour:volt 5.00;sour:curr 1.00;output 1");
    for (auto it = firstPoll; it != rec.end(); ++it) {
        if (!isPoll(*it)) continue;
        EXPECT_TRUE(it->text.size() > 6 && it->text.substr(it->text.size() - 6) == "UOUT 1") << it->text;
    }

    // Back to normal with the first answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frontPanel->linkShownLost(); }, 5000));
    EXPECT_FALSE(lostLabel()->isVisible());
    EXPECT_TRUE(control<QLabel>(frontPanel, QStringLiteral("statv"))->styleSheet().contains(QStringLiteral("128, 0, 255")));
    EXPECT_EQ(frontPanel->outputIndicator->caption(), QStringLiteral("Output"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return comm->healthLabel->text().contains(QStringLiteral("Reconnects 1")); }, 5000));

    // Step 2 at 356, and one log row at 360.
    ASSERT_TRUE(recordHas([](const auto& rec) {
        return std::any_of(rec.begin(), rec.end(), [](auto& l) { return l.text == "sour:volt 8.00;sour:curr 2.00;output 1"; });
    }, 30000))
        << ctx.link->snapshot().runSeconds << "\n" << log().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ctx.link->snapshot().runSeconds >= 361; }, 30000));
    const QDir data(ctx.dataFolder + QStringLiteral("Data"));
    const QStringList logs = data.entryList({QStringLiteral("*.txt")}, QDir::Files);
    QString logFile, eventsFile;
    for (const QString& f : logs) (f.endsWith(QStringLiteral(".events.txt")) ? eventsFile : logFile) = data.filePath(f);
    ASSERT_FALSE(logFile.isEmpty()) << logs.join(' ').toStdString();
    ASSERT_FALSE(eventsFile.isEmpty()) << logs.join(' ').toStdString();
    EXPECT_EQ(frontPanel->runState().lastLoggedSecond, 360u);
    QFile logText(logFile);
    ASSERT_TRUE(logText.open(QIODevice::ReadOnly));
    EXPECT_EQ(logText.readAll().count("\r\n"), 7);  // six header lines, one row
    EXPECT_EQ(QFileInfo(eventsFile).completeBaseName() + QStringLiteral(".txt"),
              QFileInfo(logFile).fileName().replace(QStringLiteral(".txt"), QStringLiteral(".events.txt")));
    QFile events(eventsFile);
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QStringList eventLines = QString::fromLatin1(events.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    const QStringList kinds{QStringLiteral("Link lost: "), QStringLiteral("Reconnect attempt 1 failed: "),
                            QStringLiteral("Link restored after "), QStringLiteral("Sequence resumed at ")};
    int next = 0;
    for (const QString& line : eventLines) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ")).match(line).hasMatch()) << line.toStdString();
        if (next < kinds.size() && line.mid(20).startsWith(kinds[next])) ++next;
    }
    EXPECT_EQ(next, kinds.size()) << eventLines.join('\n').toStdString();
    // The same events are marks on the history's time axis, in the same order.
    int marked = 0;
    for (const psu::HistoryEvent& e : frontPanel->runHistory().events())
        if (marked < kinds.size() && e.text.startsWith(kinds[marked])) ++marked;
    EXPECT_EQ(marked, kinds.size());
    EXPECT_TRUE(errors.empty());
}

// The user's Disconnect while a try is waiting ends the tries; reconnecting off
// never tries at all, but shows the lost link.
TEST_F(ReconnectTest, NoTryAfterTheUsersDisconnectOrWithReconnectOff) {
    for (const bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect);
        comm->setReconnect(reconnect);
        comm->logView->clear();
        connectAndWaitForLimits();
        ASSERT_TRUE(pollsAtLeast(2)) << log().toStdString();
        sim->stop();
        ASSERT_TRUE(logHas(QStringLiteral("Link lost: ")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->linkShownLost(); }, 5000));
        if (reconnect) {
            ASSERT_TRUE(logHas(QStringLiteral("Next reconnect attempt in 1 s")));
            frontPanel->onConnectToggle();  // the user's Disconnect
            EXPECT_EQ(comm->reconnectPolicy().state(), psu::ReconnectPolicy::State::stopped);
        }
        // Without reconnecting the failed sends disconnect, as they always did.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frontPanel->connectTag() == psu::FrontPanelWindow::disconnectedTag; }, 10000));
        EXPECT_EQ(comm->reconnectPolicy().nextAttemptAt(), std::nullopt);
        restartSim();
        // Past the time a first try would have come: nobody connects.
        QTest::qWait(2500);
        EXPECT_TRUE(sim->record().empty());
        EXPECT_FALSE(log().contains(QStringLiteral("Reconnect attempt")));
        // Still shown as lost: no poll has been answered since.
        EXPECT_TRUE(frontPanel->linkShownLost());
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
    }
}
