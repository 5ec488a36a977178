#pragma once
// A front panel and a communication window on temporary folders, connected on
// demand to a simulated supply, with error reports collected by the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "gui/app_context.h"
#include "gui/comm/comm_window.h"
#include "comm_controls.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "panel_controls.h"
#include "support/sim_process.h"

class FrontpLinkFixture : public ::testing::Test {
protected:
    QTemporaryDir dataHome;

    void SetUp() override {
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");  // never the user's folders
        frontPanel = std::make_unique<psu::FrontPanelWindow>(ctx);
        frontPanel->show();
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        frontPanel->setCommWindow(comm.get());
        commtest::hostEdit(comm)->setText(QStringLiteral("127.0.0.1"));
        commtest::portEdit(comm)->setText(QString::fromStdString(sim.portText()));
    }

    void TearDown() override {
        if (frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag) frontPanel->toggleConnection();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontPanel.reset();
        psu::setErrorReportSink(nullptr);
    }

    size_t lineIndex(const std::string& line) const {
        const auto lines = sim.lines();
        return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
    }
    // One read of the record: polls that arrive between two reads must not make a missing line count.
    bool hasLine(const std::string& line) const {
        const auto lines = sim.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int countLine(const std::string& line) const {
        const auto lines = sim.lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    bool waitForCount(const std::string& line, int n) {
        return QTest::qWaitFor([&] { return countLine(line) >= n; }, 15000);
    }

    psutest::SimProcess sim;
    psu::AppContext ctx;
    std::unique_ptr<psu::FrontPanelWindow> frontPanel;
    std::unique_ptr<psu::CommWindow> comm;
    std::vector<QString> errors;
};
