/*
 * Sends telemetry to an MQTT broker through libmosquitto from a thread of its own, so that
 * publishing only queues. Events and measurements wait in a bounded queue, while the state has a
 * single slot in which a newer one replaces an older. The sender thread sets up TLS, starts the
 * connection and publishes while connected; the library reports back through callbacks. Both sides
 * meet in fields guarded by m_, and changed_ wakes whoever waits. finish() gives the waiting
 * messages time to go out before it stops the thread; destruction alone does not.
 */
#include "telemetry/telemetry_publisher.h"

#include <QDateTime>
#include <QJsonObject>

#include <mosquitto.h>

#include <algorithm>
#include <utility>
#include <cstring>

#include "telemetry/broker_probe.h"
#include "telemetry/telemetry_messages.h"

namespace psu {

namespace {

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

// At QoS 0 the broker acknowledges nothing: the publish callback, and so the sent counter, means
// written out, not received.
constexpr int qos = 0;
constexpr int willQos = 1;

}  // namespace

TelemetryPublisher::TelemetryPublisher(TelemetrySettings settings, std::string password, PublisherOptions options)
    : settings_(std::move(settings)), options_(options),
      brokerText_(settings_.host + ":" + std::to_string(settings_.port)) {
    initMqttLibrary();
    counters_.state = QStringLiteral("connecting to %1").arg(QString::fromStdString(brokerText_));
    // A random client id: many copies may publish from one machine.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_) {
        counters_.state = QStringLiteral("cannot create the MQTT client");
        return;
    }
    mosquitto_connect_callback_set(mosq_, connectCallback);
    mosquitto_disconnect_callback_set(mosq_, disconnectCallback);
    mosquitto_publish_callback_set(mosq_, publishCallback);
    mosquitto_reconnect_delay_set(mosq_, options_.reconnectMinSeconds, options_.reconnectMaxSeconds, true);

    // MQTT carries the will in the connect request, so it has to be set before the sender thread
    // starts. It is retained on the state topic, where it replaces the last state the broker
    // holds.
    const QByteArray will = offlineStateJson(QStringLiteral("gone without goodbye"));
    const std::string stateTopic = topic("state");
    int rc = mosquitto_will_set(mosq_, stateTopic.c_str(), int(will.size()), will.constData(), willQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
        rc = mosquitto_username_pw_set(mosq_, settings_.user.c_str(), password.c_str());
    // Wipe our copy; libmosquitto keeps its own for reconnects.
    std::fill(password.begin(), password.end(), '\0');
    if (rc != MOSQ_ERR_SUCCESS) {
        counters_.state = QStringLiteral("cannot set up the MQTT client: %1").arg(text(mosquitto_strerror(rc)));
        mosquitto_destroy(mosq_);
        // A null client makes publish(), publishState() and finish() return at once, and there is
        // no sender thread to join.
        mosq_ = nullptr;
        return;
    }
    // Started last, because run() uses the client and the settings prepared above.
    sender_ = std::thread([this] { run(); });
}

TelemetryPublisher::~TelemetryPublisher() {
    {
        std::lock_guard lock(m_);
        // Changed under the lock so that the sender cannot miss it between testing its condition
        // and going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    // The sender still uses mosq_, so it must have ended before the client is destroyed. After
    // finish() it is already joined and this is skipped.
    if (sender_.joinable()) sender_.join();
    if (mosq_) mosquitto_destroy(mosq_);
}

std::string TelemetryPublisher::topic(std::string_view suffix) const {
    return settings_.topicPrefix + "/" + std::string(suffix);
}

void TelemetryPublisher::publish(std::string_view subtopic, QByteArray payload) {
    {
        std::lock_guard lock(m_);
        if (finished_ || setUpFailed_ || !mosq_) return;
        // A full queue gives up its oldest message for the newest. With a limit of 100, 103
        // messages queued while offline lose the first 3, which are later reported as one count.
        if (queue_.size() >= options_.queueLimit) {
            queue_.pop_front();
            ++counters_.dropped;
            ++droppedUnreported_;
        }
        queue_.push_back({topic(subtopic), std::move(payload), false});
    }
    changed_.notify_all();
}

void TelemetryPublisher::publishState(QByteArray payload) {
    {
        std::lock_guard lock(m_);
        if (finished_ || setUpFailed_ || !mosq_) return;
        // This copy outlives the sending: onConnect() queues it again on each new connection.
        lastState_ = payload;
        pendingState_ = std::move(payload);
    }
    changed_.notify_all();
}

TelemetryCounters TelemetryPublisher::counters() const {
    std::lock_guard lock(m_);
    TelemetryCounters c = counters_;
    c.queued = queue_.size() + (pendingState_ ? 1 : 0) + (dropReportDue_ > 0 ? 1 : 0);
    return c;
}

// The caller must hold m_, as the wait in run() does. The in-flight limit holds back messages
// while too many handed to the library are still unwritten.
bool TelemetryPublisher::readyToSend() const {
    return counters_.connected && inFlight_.size() < options_.inFlightLimit &&
           (pendingState_ || dropReportDue_ > 0 || !queue_.empty());
}

void TelemetryPublisher::finish(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    if (finished_ || !mosq_) return;
    // Without a connection nothing can drain, so the wait ends at once instead of using up the
    // timeout.
    changed_.wait_for(lock, timeout, [this] {
        return !counters_.connected || (!pendingState_ && dropReportDue_ == 0 && queue_.empty() && inFlight_.empty());
    });
    finished_ = true;
    stopping_ = true;
    lock.unlock();
    changed_.notify_all();
    if (sender_.joinable()) sender_.join();
}

void TelemetryPublisher::run() {
    // The TLS set-up opens CAFile, and name lookup and the first connect wait on
    // the network: all of it happens here, never on the caller's thread.
    if (settings_.tls) {
        const int rc = mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            std::lock_guard lock(m_);
            // This failure is final: run() ends without a retry, and from here on publish() and
            // publishState() discard what they are given.
            setUpFailed_ = true;
            queue_.clear();
            pendingState_.reset();
            counters_.state = QStringLiteral("cannot set up TLS with the CA file %1: %2")
                                  .arg(QString::fromLocal8Bit(settings_.caFile.c_str()), text(mosquitto_strerror(rc)));
            return;
        }
    }
    // libmosquitto's network thread retries only once a connection has been
    // made, so until then the retries with the backoff are ours.
    unsigned delay = std::max(1u, options_.reconnectMinSeconds);
    for (;;) {
        const int rc =
            mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, options_.keepAliveSeconds);
        if (rc == MOSQ_ERR_SUCCESS) break;
        std::unique_lock lock(m_);
        const QString reason = rc == MOSQ_ERR_ERRNO ? text(strerror(errno)) : text(mosquitto_strerror(rc));
        counters_.state =
            QStringLiteral("broker %1 not reached (%2); retrying").arg(QString::fromStdString(brokerText_), reason);
        if (changed_.wait_for(lock, std::chrono::seconds(delay), [this] { return stopping_; })) {
            counters_.state = QStringLiteral("stopped");
            return;
        }
        // From 1 s with a maximum of 30 the delays run 1, 2, 4, 8, 16, 30, 30. The inner max keeps
        // a maximum below the starting delay from shortening it: 10 with a maximum of 5 stays 10.
        delay = std::min(delay * 2, std::max(delay, options_.reconnectMaxSeconds));
    }
    networkStarted_ = mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;

    std::unique_lock lock(m_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || readyToSend(); });
        // Whatever is still queued stays unsent, which is why finish() waits for the queue before
        // it sets stopping_.
        if (stopping_) break;
        Message msg;
        uint64_t reportedDrops = 0;
        if (pendingState_) {
            msg = {topic("state"), std::move(*pendingState_), true};
            pendingState_.reset();
        } else if (dropReportDue_ > 0) {
            reportedDrops = std::exchange(dropReportDue_, 0);
            msg = {topic("event"),
                   eventJson(QString::fromLatin1(telemetry_event::messagesDropped),
                             QJsonObject{{"count", qint64(reportedDrops)}}, QDateTime::currentDateTime()),
                   false};
        } else {
            msg = std::move(queue_.front());
            queue_.pop_front();
        }
        // The callbacks take m_, so the message is handed over without the lock. The generation
        // remembered here shows afterwards whether a connect or disconnect came in between.
        const uint64_t generation = generation_;
        lock.unlock();
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, msg.topic.c_str(), int(msg.payload.size()),
                                         msg.payload.constData(), qos, msg.retained);
        lock.lock();
        if (rc == MOSQ_ERR_SUCCESS) {
            // The publish callback can come before the lock is taken again. For id 7, onPublish()
            // then finds nothing in flight and notes 7 as early; erasing it here shows the message
            // is already written. After a change of generation the id belongs to an earlier
            // connection and must not occupy a place within the in-flight limit.
            if (!earlyWritten_.erase(mid) && generation == generation_) inFlight_.insert(mid);
        } else if (rc == MOSQ_ERR_NO_CONN) {
            // The link broke meanwhile: the message waits for the next connection.
            if (msg.retained) {
                // A state published in the meantime is newer and wins.
                if (!pendingState_) pendingState_ = std::move(msg.payload);
            } else if (reportedDrops > 0) {
                droppedUnreported_ += reportedDrops;  // reported on the next connection, with any new ones
            } else {
                // Back to the front, so the order of the messages is kept.
                queue_.push_front(std::move(msg));
            }
            // Makes readyToSend() false until onConnect(); otherwise this loop would take up the
            // same message again and again.
            counters_.connected = false;
        } else {
            // Other errors give the message up, so that one the library rejects cannot hold up
            // those behind it.
            ++counters_.dropped;
            counters_.state = QStringLiteral("message not sent: %1").arg(text(mosquitto_strerror(rc)));
        }
    }
    lock.unlock();
    stopNetwork();
}

// Runs on the sender thread and must be entered without m_, which it takes itself. The flag is
// copied out so that the lock is free during the disconnect: onDisconnect() needs it to clear
// connected, which ends the wait below.
void TelemetryPublisher::stopNetwork() {
    bool wasConnected = false;
    {
        std::lock_guard lock(m_);
        wasConnected = counters_.connected;
    }
    if (wasConnected) {
        // A clean DISCONNECT: the broker drops the last will.
        if (mosquitto_disconnect(mosq_) == MOSQ_ERR_SUCCESS) {
            std::unique_lock lock(m_);
            changed_.wait_for(lock, std::chrono::seconds(2), [this] { return !counters_.connected; });
        }
    }
    // Forced: the network thread may be waiting out a reconnect delay.
    if (networkStarted_) mosquitto_loop_stop(mosq_, true);
    std::lock_guard lock(m_);
    counters_.connected = false;
    counters_.state = QStringLiteral("stopped");
}

void TelemetryPublisher::onConnect(int rc) {
    {
        std::lock_guard lock(m_);
        const QString broker = QString::fromStdString(brokerText_);
        if (rc != 0) {
            // Keeps the disconnect that follows a refusal from overwriting the reason in the
            // status text.
            refused_ = true;
            counters_.state = (rc == 4 || rc == 5) ? QStringLiteral("login refused by %1: %2; retrying")
                                                         .arg(broker, text(mosquitto_connack_string(rc)))
                                                   : QStringLiteral("connection refused by %1: %2; retrying")
                                                         .arg(broker, text(mosquitto_connack_string(rc)));
            return;
        }
        refused_ = false;
        counters_.connected = true;
        counters_.state = QStringLiteral("connected to %1").arg(broker);
        ++generation_;
        inFlight_.clear();
        earlyWritten_.clear();
        // Added, not assigned, since an earlier report may still be waiting: 3 due and 2 new
        // become one event with count 5. The exchange makes sure no loss is reported twice.
        dropReportDue_ += std::exchange(droppedUnreported_, 0);
        // The broker may have lost it, or published our last will over it.
        if (!pendingState_ && !lastState_.isEmpty()) pendingState_ = lastState_;
    }
    changed_.notify_all();
}

void TelemetryPublisher::onDisconnect(int rc) {
    {
        std::lock_guard lock(m_);
        counters_.connected = false;
        // Handed over but not written: the library discards them on reconnect.
        counters_.dropped += inFlight_.size();
        droppedUnreported_ += inFlight_.size();
        inFlight_.clear();
        earlyWritten_.clear();
        // Tells a publish call in progress that its id no longer counts, as the set it would join
        // has just been emptied.
        ++generation_;
        if (!refused_ && !stopping_)
            counters_.state = QStringLiteral("broker %1 lost (%2); retrying")
                                  .arg(QString::fromStdString(brokerText_),
                                       rc == 0 ? QStringLiteral("closed") : text(mosquitto_strerror(rc)));
    }
    changed_.notify_all();
}

void TelemetryPublisher::onPublish(int mid) {
    {
        std::lock_guard lock(m_);
        ++counters_.sent;
        if (!inFlight_.erase(mid)) earlyWritten_.insert(mid);
    }
    changed_.notify_all();
}

// The library's C interface takes plain functions, so these static ones get the object back from
// the pointer given to mosquitto_new().
void TelemetryPublisher::connectCallback(mosquitto*, void* self, int rc) {
    static_cast<TelemetryPublisher*>(self)->onConnect(rc);
}
void TelemetryPublisher::disconnectCallback(mosquitto*, void* self, int rc) {
    static_cast<TelemetryPublisher*>(self)->onDisconnect(rc);
}
void TelemetryPublisher::publishCallback(mosquitto*, void* self, int mid) {
    static_cast<TelemetryPublisher*>(self)->onPublish(mid);
}

}  // namespace psu
