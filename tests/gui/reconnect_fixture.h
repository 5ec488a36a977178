/*
 * Runs the front panel and the communication window on one AppContext against a simulated supply
 * in a process of its own. A test connects through the panel, then waits on either of two
 * witnesses: the lines the supply recorded or the text of the log view. The waits run the event
 * loop, since the client thread's reports reach the windows through it.
 */
#pragma once
// Both windows in this process, connected to a simulated supply on loopback, for
// the tests of a lost link and the reconnect.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/app_context.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "link/scpi_text.h"
#include "panel_controls.h"
#include "support/sim_process.h"

namespace reconnecttest {

using frontptest::control;
using psutest::RecordLine;
using psutest::SimProcess;

// rfind from position 0 tests the start only, so whatever follows the queries in the line does not
// matter.
inline bool isPoll(const RecordLine& l) { return l.text.rfind(std::string(psu::scpi::pollQueries), 0) == 0; }

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the windows exist, so that errors from building them are collected too.
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");
        sim = std::make_unique<SimProcess>();
        port = sim->portText();
        frontPanel = std::make_unique<psu::FrontPanelWindow>(ctx);
        frontPanel->show();
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        frontPanel->setCommWindow(comm.get());
        commtest::hostEdit(comm)->setText(QStringLiteral("127.0.0.1"));
        commtest::portEdit(comm)->setText(QString::fromStdString(port));
    }
    void TearDown() override {
        // Only when connected: the same call would otherwise open a new connection.
        if (frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag) frontPanel->toggleConnection();
        // The threads end before the windows go, and events are processed meanwhile so that what
        // they hand over is still delivered.
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontPanel.reset();
        // The sink holds this fixture's address and must not outlive it.
        psu::setErrorReportSink(nullptr);
    }

    // Another simulated supply in place of the first, on a port of its own.
    void useSim(std::vector<std::string> args) {
        // The new process starts before the assignment ends the old one, so for a moment both run.
        sim = std::make_unique<SimProcess>(std::move(args));
        port = sim->portText();
        commtest::portEdit(comm)->setText(QString::fromStdString(port));
    }
    // The supply comes back on the same port.
    void restartSim() { sim = std::make_unique<SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:" + port}); }
    QString log() const { return commtest::logView(comm)->toPlainText(); }
    QLabel* lostLabel() const { return control<QLabel>(frontPanel, QStringLiteral("linklostlab")); }
    // Waits that keep the window thread going: the client thread hands its status lines to it.
    bool recordHas(const std::function<bool(const std::vector<RecordLine>&)>& pred, int ms = 20000) {
        // The predicate sees the whole record on each try, at first perhaps an empty one.
        return QTest::qWaitFor([&] { return pred(sim->record()); }, ms);
    }
    bool pollsAtLeast(int n) {
        // Counts from the start of the current process: after restartSim, earlier polls are gone.
        return recordHas([n](const auto& rec) { return std::count_if(rec.begin(), rec.end(), isPoll) >= n; });
    }
    bool logHas(const QString& text, int ms = 30000) {
        // Older lines match as well, so a test that repeats a round clears the log first.
        return QTest::qWaitFor([&] { return log().contains(text); }, ms);
    }
    void connectAndWaitForLimits() {
        frontPanel->toggleConnection();
        // If the bar still stands at 700 from an earlier connection, this ends at once.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return control<QScrollBar>(frontPanel, QStringLiteral("voltsb"))->maximum() == 700; }, 20000));
    }

    QTemporaryDir dataHome;
    // Declared before the windows, so it is destroyed after them.
    psu::AppContext ctx;
    std::unique_ptr<SimProcess> sim;
    // Outlives a stopped supply for restartSim, which needs the old process stopped first to get
    // the port.
    std::string port;
    std::unique_ptr<psu::FrontPanelWindow> frontPanel;
    std::unique_ptr<psu::CommWindow> comm;
    std::vector<QString> errors;
};

}  // namespace reconnecttest
