#pragma once
// "Test connection" of the telemetry settings: one connection to the broker
// with the given settings, on a thread of its own, that ends at the broker's
// answer (CONNACK), at a failure, or at a time-out. The caller asks for the
// result whenever it likes (the settings dialog polls it from a timer), so no
// window ever waits on the network. Nothing is published or subscribed.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "telemetry/telemetry_settings.h"

namespace psu {

struct BrokerProbeResult {
    bool accepted = false;  // the broker answered and accepted the login
    QString text;           // what the broker said, or why it could not be asked
};

class BrokerProbe {
public:
    // Starts at once. password is used only when settings.user is set.
    BrokerProbe(const TelemetrySettings& settings, std::string password,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Returns at once: a probe still waiting on the network (a slow name
    // lookup) is told to stop and finishes on its own.
    ~BrokerProbe();
    BrokerProbe(const BrokerProbe&) = delete;
    BrokerProbe& operator=(const BrokerProbe&) = delete;

    // Empty while the probe runs.
    std::optional<BrokerProbeResult> result() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// libmosquitto wants one initialisation per process before any client exists.
void initMqttLibrary();

}  // namespace psu
