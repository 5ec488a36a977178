#pragma once
// The control endpoint's way into the program: its commands carried out on the
// window thread by the same handlers and actions as the menus and controls, so
// the run changes exactly as it does when the user acts; the supply lines go
// straight into the link's command queue. Every call returns at once: the work
// is posted to the window thread, and done is called there.

#include <QObject>
#include <QPointer>

#include "gui/app_context.h"
#include "session/control_target.h"

namespace psu {

class FrontPanelWindow;

class ControlBridge : public QObject, public ControlTarget {
public:
    // Lives on the window thread, as the front panel does, which outlives it.
    // What it has to say goes into the communication log through the session.
    ControlBridge(AppContext& ctx, FrontPanelWindow& frontPanel);

    bool queueSupplyLine(std::shared_ptr<ClientLine> line) override;
    bool supplyReady() const override;
    void readState(std::function<void(ControlState)> done) override;
    void startStop(bool start, Done done) override;
    void restart(Done done) override;
    void loadSequence(const std::string& path, Done done) override;
    void enterSetpoint(bool voltage, double value, Done done) override;
    void switchOutput(bool on, Done done) override;
    void writeLogRow(Done done) override;
    void note(const std::string& text) override;

private:
    // f runs on the window thread, later; not at all once the bridge has gone.
    template <typename F>
    void onWindowThread(F f) {
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    }
    ControlState state() const;

    AppContext& ctx_;
    QPointer<FrontPanelWindow> frontPanel_;
};

}  // namespace psu
