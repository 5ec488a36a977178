#pragma once
// Sends telemetry to an MQTT broker off the caller's thread. publish() only
// puts the message in a bounded queue and returns; a sender thread of our own
// hands messages to libmosquitto, whose network thread connects, reconnects
// with a backoff and writes. A broker that is down, slow or refuses the login
// therefore never holds up the window thread or the link thread: the queue
// fills, the oldest messages go first, and their count is published as an
// event once the broker is back. The newest retained state is kept apart from
// the queue and sent again after every reconnect, so the broker never keeps a
// stale state (or the last will) while we are alive. Nothing is subscribed to.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "telemetry/telemetry_settings.h"

struct mosquitto;

namespace psu {

struct TelemetryCounters {
    uint64_t sent = 0;     // handed to the broker's socket
    uint64_t dropped = 0;  // lost: pushed out of the full queue, or unsent when the link broke
    size_t queued = 0;
    bool connected = false;
    QString state;  // one line for the communication window
};

struct PublisherOptions {
    size_t queueLimit = 1000;
    // Waits between reconnect attempts, seconds: they grow from min to max.
    unsigned reconnectMinSeconds = 1;
    unsigned reconnectMaxSeconds = 30;
    int keepAliveSeconds = 20;
    // Messages handed to libmosquitto and not yet written: keeps its own
    // (unbounded) queue short when the broker is slow.
    size_t inFlightLimit = 100;
};

class TelemetryPublisher {
public:
    // Starts connecting at once. password is used only when settings.user is set.
    TelemetryPublisher(TelemetrySettings settings, std::string password, PublisherOptions options = {});
    // Leaves the broker as finish(0) does.
    ~TelemetryPublisher();
    TelemetryPublisher(const TelemetryPublisher&) = delete;
    TelemetryPublisher& operator=(const TelemetryPublisher&) = delete;

    const TelemetrySettings& settings() const { return settings_; }
    std::string topic(std::string_view suffix) const;

    // Never blocks on the network. subtopic is "measure" or "event".
    void publish(std::string_view subtopic, QByteArray payload);
    // The retained "<prefix>/state"; replaces any state not yet sent.
    void publishState(QByteArray payload);

    // Waits up to timeout for everything queued to be written, then leaves the
    // broker cleanly (no last will). Publishing after this does nothing.
    void finish(std::chrono::milliseconds timeout);

    TelemetryCounters counters() const;

private:
    struct Message {
        std::string topic;
        QByteArray payload;
        bool retained = false;
    };

    void run();
    bool readyToSend() const;
    void onConnect(int rc);
    void onDisconnect(int rc);
    void onPublish(int mid);
    void stopNetwork();
    static void connectCallback(mosquitto*, void* self, int rc);
    static void disconnectCallback(mosquitto*, void* self, int rc);
    static void publishCallback(mosquitto*, void* self, int mid);

    const TelemetrySettings settings_;
    const PublisherOptions options_;
    const std::string brokerText_;
    mosquitto* mosq_ = nullptr;
    bool networkStarted_ = false;  // the sender thread only

    mutable std::mutex m_;
    std::condition_variable changed_;
    std::deque<Message> queue_;
    std::optional<QByteArray> pendingState_;
    QByteArray lastState_;
    uint64_t generation_ = 0;  // counts connections; sends of an old one are not tracked
    std::set<int> inFlight_;
    std::set<int> earlyWritten_;  // written before their publish call returned
    uint64_t droppedUnreported_ = 0;
    // Dropped messages to report on this connection, sent right after the state:
    // kept apart from the queue, whose oldest entry goes first when it is full.
    uint64_t dropReportDue_ = 0;
    TelemetryCounters counters_;
    bool refused_ = false;
    bool setUpFailed_ = false;  // TLS could not be set up: nothing is ever sent
    bool stopping_ = false;
    bool finished_ = false;
    std::thread sender_;
};

}  // namespace psu
