#pragma once
// The control endpoint as the program runs it: started at start when [Control]
// Enabled=1, switched by the communication window's "Control endpoint" item,
// and applied again whenever the settings change. What it opens, and what it
// cannot open, is said on standard error and in the communication log.

#include <functional>
#include <memory>

#include "files/control_settings.h"
#include "gui/control_bridge.h"
#include "session/control_endpoint.h"

namespace psu {

class ControlHost {
public:
    // showEnabled: the check item shows whether the endpoint is enabled. What the
    // host has to say goes to standard error and, through the session, into the
    // communication log.
    ControlHost(AppContext& ctx, FrontPanelWindow& frontPanel, std::function<void(bool enabled)> showEnabled);
    ~ControlHost();

    // The settings in force from now on: the endpoint started, restarted with
    // them or stopped (for a settings dialog, too). The check item follows.
    void apply(const ControlSettings& settings);
    // [Control] of ZarnPSU.ini, with the problems it has said, applied (at start).
    void applyStored();
    // The check item: Enabled written to ZarnPSU.ini, the endpoint started or stopped.
    void setEnabled(bool on);

    bool running() const { return endpoint_.running(); }
    int clientCount() const { return endpoint_.clientCount(); }
    const ControlSettings& settings() const { return settings_; }
    const ControlEndpoint& endpoint() const { return endpoint_; }

private:
    void say(const QString& text);
    QString configPath() const;

    AppContext& ctx_;
    std::function<void(bool enabled)> showEnabled_;
    ControlBridge bridge_;
    ControlEndpoint endpoint_;  // after the bridge: it goes first
    ControlSettings settings_;
};

}  // namespace psu
