#pragma once
// The two windows in this process, connected to the simulated supply, on
// folders in a temporary directory.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QString>
#include <QThread>
#include <memory>

#include "bench_support.h"
#include "gui/app_context.h"
#include "gui/comm/comm_window.h"
#include "gui/front_panel/front_panel_window.h"
#include "gui/widgets/panel_widgets.h"
#include "support/sim_process.h"
#include "util/number_text.h"

namespace bench {

struct ConnectedWindows {
    TempDir tmp;
    psutest::SimProcess sim;
    psu::AppContext ctx;
    std::unique_ptr<psu::FrontPanelWindow> frontPanel;
    std::unique_ptr<psu::CommWindow> comm;

    // simArgs: faults for the simulated supply.
    explicit ConnectedWindows(std::vector<std::string> simArgs = {}) : sim(std::move(simArgs)) {}

    // Connects; false when the limits did not arrive within 20 s.
    bool start() { return startConnecting() && waitForLimits(); }

    // Asks to connect; true once the connection has started (the "&Control" menu
    // is enabled): the handshake runs from here, the limits are not known yet.
    bool startConnecting() {
        ctx.dataFolder = QString::fromStdString(tmp.path()) + "/data/";
        ctx.configFolder = QString::fromStdString(tmp.path()) + "/config/";
        frontPanel = std::make_unique<psu::FrontPanelWindow>(ctx);
        frontPanel->show();
        comm = std::make_unique<psu::CommWindow>(ctx, 0);
        frontPanel->setCommWindow(comm.get());
        comm->setAddressFields(QStringLiteral("127.0.0.1"), QString::fromStdString(sim.portText()));
        frontPanel->toggleConnection();
        return waitFor([&] { return frontPanel->findChild<QMenu*>(QStringLiteral("contrlm"))->isEnabled(); }, 20000);
    }

    // The Output lamp shows the link as lost ("Output ?").
    bool linkShownLost() const {
        return frontPanel->findChild<psu::CaptionPanel*>(QStringLiteral("outindpan"))->caption() ==
               QStringLiteral("Output ?");
    }

    // Waits until the supply's limits are on the bars (the bar's design maximum
    // of 900 is not one of them); false after 20 s.
    bool waitForLimits() {
        return waitFor(
            [&] {
                const double max = ctx.link->snapshot().maxVoltage;
                return max > 0 &&
                       frontPanel->findChild<QScrollBar*>(QStringLiteral("voltsb"))->maximum() == psu::barPosition(max);
            },
            20000);
    }

    template <typename F>
    static bool waitFor(F pred, double ms) {
        const double until = nowMs() + ms;
        while (!pred()) {
            if (nowMs() > until) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        return true;
    }

    ~ConnectedWindows() {
        if (frontPanel && frontPanel->connectTag() == psu::FrontPanelWindow::connectedTag)
            frontPanel->toggleConnection();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontPanel.reset();
    }
};

}  // namespace bench
