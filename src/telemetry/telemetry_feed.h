#pragma once
// The program's side of the telemetry: takes plain values from the supply session
// (poll reports, the state, events), turns them into messages and hands them to
// the publisher. Its owner calls it from one thread at a time (the session does,
// under its lock); every call returns at once. counters() and statusText() may be
// read from any thread.

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "telemetry/measure_aggregator.h"
#include "telemetry/telemetry_messages.h"
#include "telemetry/telemetry_publisher.h"

namespace psu {

class IniFile;

class TelemetryFeed {
public:
    using Clock = std::chrono::steady_clock;

    // publisher null: configured but refused, problem says why.
    TelemetryFeed(std::unique_ptr<TelemetryPublisher> publisher, QString problem = {});
    ~TelemetryFeed();

    // Null when [Telemetry] has no Broker. Otherwise a feed that publishes, or
    // one that only shows why it cannot (a bad address, a refused password file).
    static std::unique_ptr<TelemetryFeed> fromConfiguration(const IniFile& ini, const QString& deviceName,
                                                            PublisherOptions options = {});

    bool publishing() const { return publisher_ != nullptr; }

    // One poll report; a measurement message goes out once the interval has
    // passed since the last one. A change of the protection condition is an
    // event at once.
    void pollReport(const Sample& sample, Clock::time_point now = Clock::now());
    // Published when it differs from the last one; the run seconds alone,
    // which tick every second of a run, do not count as a change. The sequence
    // starting or stopping is also an event. "connected" holds only while the
    // connection's supply is accepted (below), whatever s says.
    void state(SupplyStateSnapshot s);

    // A connection's life. It starts unconnected and counts as connected once
    // its supply has been identified and configured, until it ends. An end
    // while the sequence runs is a lost link, unless the program is ending: then
    // it is the farewell of a normal close, and nothing says connected again
    // (until a new connection shows that the program goes on after all).
    void connectionStarted(const SupplyStateSnapshot& s);
    // s.manualMode is taken from the last state: the polls bring the window's.
    void supplyAccepted(SupplyStateSnapshot s);
    void connectionEnded(const SupplyStateSnapshot& s);
    void programEnding();
    void event(const char* name, const QJsonObject& fields = {});
    // "programEnd", the offline state, and a clean goodbye within timeout.
    void end(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // For the communication window: the broker's state and the counters.
    TelemetryCounters counters() const;
    QString statusText() const;

private:
    std::unique_ptr<TelemetryPublisher> publisher_;
    QString problem_;
    MeasureAggregator aggregator_;
    std::optional<Clock::time_point> intervalStart_;
    std::optional<SupplyStateSnapshot> lastState_;
    std::optional<int32_t> lastProtection_;
    bool supplyAccepted_ = false;
    bool programEnding_ = false;
    bool ended_ = false;
};

}  // namespace psu
