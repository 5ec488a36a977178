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
#include "gui/comm_window.h"
#include "gui/front_panel_window.h"
#include "support/sim_process.h"

namespace bench {

struct ConnectedWindows {
    TempDir tmp;
    psutest::SimProcess sim;
    psu::AppContext ctx;
    std::unique_ptr<psu::TPsuFrontpF> frontp;
    std::unique_ptr<psu::Tpsucomf> comm;

    // Connects; false when the limits did not arrive within 20 s.
    bool start() {
        ctx.dataFolder = QString::fromStdString(tmp.path()) + "/data/";
        ctx.configFolder = QString::fromStdString(tmp.path()) + "/config/";
        frontp = std::make_unique<psu::TPsuFrontpF>(ctx);
        frontp->show();
        comm = std::make_unique<psu::Tpsucomf>(ctx, 0);
        frontp->setCommWindow(comm.get());
        comm->hoste->setText(QStringLiteral("127.0.0.1"));
        comm->porte->setText(QString::fromStdString(sim.portText()));
        frontp->connectmiClick();
        return waitFor([&] { return frontp->voltsb->maximum() > 0 && frontp->contrlm->isEnabled(); }, 20000);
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
        if (frontp && frontp->connectTag() == 1) frontp->connectmiClick();
        ctx.link->waitForThreads(std::chrono::seconds(10), [] { QCoreApplication::processEvents(); });
        comm.reset();
        frontp.reset();
    }
};

}  // namespace bench
