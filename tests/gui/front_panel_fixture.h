#pragma once
// A front panel on its own, with a stand-in for the communication window that
// counts the WM_PSUCOMF codes it is sent (and hands them on to a real
// communication window when a test has one).

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QCheckBox>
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

class CommTap : public psu::MessageReceiver {
public:
    void handleMessage(int code, std::intptr_t lParam) override {
        codes.push_back(code);
        if (next) next->handleMessage(code, lParam);
    }
    int count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }

    std::vector<int> codes;
    psu::MessageReceiver* next = nullptr;
};

class FrontpTest : public ::testing::Test {
protected:
    QTemporaryDir dataHome;

    void SetUp() override {
        psu::setErrorReportSink([this](const QString& text) { errors.push_back(text); });
        ctx.dataFolder = dataHome.path() + QStringLiteral("/zarn-data/");  // never the user's folders
        ctx.port->setReceiver(psu::WindowId::Comm, &comm);
        // The session queues the set-point commands and the protection read that the
        // panel once sent as codes 101 and 103: counted as such.
        QObject::connect(ctx.session.get(), &psu::SupplySession::setpointCommandQueued, ctx.session.get(),
                         [this] { comm.codes.push_back(psu::comm::queueSetpoints); });
        QObject::connect(ctx.session.get(), &psu::SupplySession::protectionReadQueued, ctx.session.get(),
                         [this] { comm.codes.push_back(psu::comm::queueProtRead); });
        w = std::make_unique<psu::FrontPanelWindow>(ctx);
        w->show();
        comm.codes.clear();
    }

    void TearDown() override {
        w.reset();
        ctx.port->setReceiver(psu::WindowId::Comm, nullptr);
        psu::setErrorReportSink(nullptr);
    }

    // The device link's side of the values, handed over as the exchange does.
    void device(const std::function<void(psu::ThreadValues&)>& fn) { psutest::reportFromLink(*ctx.link, fn); }

    void limitsKnown(double maxVoltage, double maxCurrent) {
        ctx.link->setLimits(maxVoltage, maxCurrent);
        w->handleMessage(psu::panel::limitsKnown, 0);
    }

    void measurement(double volt, double curr) {
        device([&](psu::ThreadValues& d) {
            d.measuredVoltage = volt;
            d.measuredCurrent = curr;
        });
        w->handleMessage(psu::panel::measurementReport, 100);
    }

    psu::AppContext ctx;
    CommTap comm;
    std::unique_ptr<psu::FrontPanelWindow> w;
    std::vector<QString> errors;
};

}  // namespace frontptest
