#pragma once
// A front panel on its own, with a tap on the session that counts what the
// panel asks of the connection, under the codes the communication window once
// took for it (a test without a communication window needs no real one).

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QString>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "gui/app_context.h"
#include "gui/widgets/error_report.h"
#include "gui/front_panel/front_panel_window.h"
#include "support/link_report.h"
#include "support/sim_process.h"
#include "panel_controls.h"

namespace frontptest {

// A click on the box itself: the caption of a wide check box does not fill it.
inline void clickCheckBox(QCheckBox* box) {
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

// What the panel asked for, as the communication window's codes: a connection
// started (1) or ended (3, also a Disconnect without one), "Detailed Logging"
// shown off (2), the set-point command (101), the user outputs (102) and the
// protection read (103) queued.
namespace tap {
enum Code : int {
    connect = 1,
    uncheckDetailed = 2,
    disconnect = 3,
    queueSetpoints = 101,
    queueUout = 102,
    queueProtRead = 103,
};
}  // namespace tap

class CommTap {
public:
    int count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    std::vector<int> codes;
};

class FrontpTest : public ::testing::Test {
protected:
    QTemporaryDir dataHome;

    void SetUp() override {
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");  // never the user's folders
        // Never the default supply's address: a Connect goes to a closed port on loopback.
        ctx.session->setAddressFields(QStringLiteral("127.0.0.1"), QString::number(psutest::closedPort()));
        psu::SupplySession* session = ctx.session.get();
        QObject::connect(session, &psu::SupplySession::setpointCommandQueued, session,
                         [this] { comm.codes.push_back(tap::queueSetpoints); });
        QObject::connect(session, &psu::SupplySession::protectionReadQueued, session,
                         [this] { comm.codes.push_back(tap::queueProtRead); });
        QObject::connect(session, &psu::SupplySession::commandQueued, session, [this](int, const QString& text) {
            if (text.startsWith(QStringLiteral("UOUT "))) comm.codes.push_back(tap::queueUout);
        });
        QObject::connect(session, &psu::SupplySession::connectionChanged, session, [this](bool connected) {
            if (!playingSession_) comm.codes.push_back(connected ? tap::connect : tap::disconnect);
        });
        w = std::make_unique<psu::FrontPanelWindow>(ctx);
        QObject::connect(w.get(), &psu::FrontPanelWindow::detailedLoggingReset, w.get(),
                         [this] { comm.codes.push_back(tap::uncheckDetailed); });
        w->show();
        comm.codes.clear();
    }

    void TearDown() override {
        w.reset();
        // No client thread outlives its test.
        ctx.session->disconnectSupply();
        EXPECT_TRUE(ctx.link->waitForThreads(std::chrono::seconds(20), [] { QCoreApplication::processEvents(); }));
        psu::setErrorReportSink(nullptr);
    }

    // What the session says has reached the panel (its word on the connection is posted).
    void deliverPosted() { QCoreApplication::sendPostedEvents(); }

    // A supply at the fields' address that identifies itself and then answers
    // nothing for 100 s: a Connect to it stands until it is ended.
    std::unique_ptr<psutest::SimProcess> quietSupply() {
        auto sim =
            std::make_unique<psutest::SimProcess>(std::vector<std::string>{"--delay", "100000", "--delay-from", "3"});
        ctx.session->setAddressFields(QStringLiteral("127.0.0.1"), QString::fromStdString(sim->portText()));
        return sim;
    }

    // The device link's side of the values, handed over as the exchange does.
    void device(const std::function<void(psu::ThreadValues&)>& fn) { psutest::reportFromLink(*ctx.link, fn); }

    void limitsKnown(double maxVoltage, double maxCurrent) {
        ctx.link->setLimits(maxVoltage, maxCurrent);
        ctx.session->applyLimits();
    }

    void measurement(double volt, double curr) {
        device([&](psu::ThreadValues& d) {
            d.measuredVoltage = volt;
            d.measuredCurrent = curr;
        });
        w->showPass(true, 100);
    }

    // One evaluation of the run by the session, told to the views as the session
    // tells one (runChanged).
    void evaluate() { emit ctx.session->runChanged(ctx.session->evaluate()); }

    // The session's word that a connection has started or ended, as it says it
    // (the test's own word, not counted as asked for).
    void connection(bool connected) {
        playingSession_ = true;
        emit ctx.session->connectionChanged(connected);
        playingSession_ = false;
    }

    psu::AppContext ctx;
    CommTap comm;
    std::unique_ptr<psu::FrontPanelWindow> w;
    std::vector<QString> errors;

private:
    bool playingSession_ = false;
};

}  // namespace frontptest

// The tests name the codes as the communication window once took them.
namespace tap = frontptest::tap;
