#include "telemetry/broker_probe.h"

#include <mosquitto.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace psu {

namespace {

std::once_flag libraryInit;

QString text(const char* s) { return QString::fromUtf8(s ? s : ""); }

}  // namespace

void initMqttLibrary() {
    std::call_once(libraryInit, [] { mosquitto_lib_init(); });
}

// Owned by the probe and by its thread: a probe that is gone leaves the thread
// nothing it could touch.
struct BrokerProbe::Shared {
    TelemetrySettings settings;
    std::string password;
    std::chrono::milliseconds timeout;
    QString broker;

    mutable std::mutex m;
    std::condition_variable changed;
    std::optional<BrokerProbeResult> result;
    bool cancelled = false;
    bool disconnected = false;  // the library has closed the connection

    void finish(BrokerProbeResult r) {
        {
            std::lock_guard lock(m);
            if (!result) result = std::move(r);
        }
        changed.notify_all();
    }
    bool over() const {
        std::lock_guard lock(m);
        return result.has_value() || cancelled;
    }
    void run();
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
};

namespace {

// The library's errors: a system error names itself (errno is the loop thread's own).
QString failureText(int rc, int savedErrno) {
    if (rc == MOSQ_ERR_ERRNO) return text(std::strerror(savedErrno));
    return text(mosquitto_strerror(rc));
}

}  // namespace

void BrokerProbe::Shared::onConnect(mosquitto*, void* self, int rc) {
    auto* s = static_cast<Shared*>(self);
    if (rc == 0)
        s->finish({true, QStringLiteral("Connected: %1 accepted the connection").arg(s->broker)});
    else
        s->finish({false, QStringLiteral("Refused by %1: %2").arg(s->broker, text(mosquitto_connack_string(rc)))});
}

void BrokerProbe::Shared::onDisconnect(mosquitto*, void* self, int rc) {
    const int savedErrno = errno;
    auto* s = static_cast<Shared*>(self);
    {
        std::lock_guard lock(s->m);
        s->disconnected = true;
    }
    // After an accepted connection this is our own goodbye: the result stands.
    s->finish({false, QStringLiteral("No connection to %1: %2").arg(s->broker, failureText(rc, savedErrno))});
}

void BrokerProbe::Shared::run() {
    mosquitto* mosq = mosquitto_new(nullptr, true, this);
    if (!mosq) {
        finish({false, QStringLiteral("Cannot create the MQTT client")});
        return;
    }
    mosquitto_connect_callback_set(mosq, onConnect);
    mosquitto_disconnect_callback_set(mosq, onDisconnect);
    int rc = MOSQ_ERR_SUCCESS;
    if (settings.tls) {
        rc = mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            finish({false, QStringLiteral("Cannot set up TLS with the CA file %1: %2")
                               .arg(QString::fromLocal8Bit(settings.caFile.c_str()), text(mosquitto_strerror(rc)))});
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings.user.empty()) {
        rc = mosquitto_username_pw_set(mosq, settings.user.c_str(), password.c_str());
        if (rc != MOSQ_ERR_SUCCESS) finish({false, QStringLiteral("Cannot set the login: ") + failureText(rc, errno)});
    }
    std::fill(password.begin(), password.end(), '\0');
    bool loopStarted = false;
    if (rc == MOSQ_ERR_SUCCESS) {
        // The name lookup happens here; the TCP connect and the handshake on the
        // library's thread, so the time-out below bounds them.
        rc = mosquitto_connect_async(mosq, settings.host.c_str(), settings.port, 10);
        if (rc != MOSQ_ERR_SUCCESS) {
            finish({false, QStringLiteral("No connection to %1: %2").arg(broker, failureText(rc, errno))});
        } else {
            rc = mosquitto_loop_start(mosq);
            loopStarted = rc == MOSQ_ERR_SUCCESS;
            if (!loopStarted)
                finish({false, QStringLiteral("Cannot start the MQTT client: ") + failureText(rc, errno)});
        }
    }
    if (loopStarted) {
        std::unique_lock lock(m);
        const bool answered = changed.wait_for(lock, timeout, [this] { return result.has_value() || cancelled; });
        lock.unlock();
        if (!answered)
            finish({false, QStringLiteral("No answer from %1 within %2 s").arg(broker).arg(timeout.count() / 1000.0)});
        // A clean DISCONNECT: it goes out on the library's thread and is waited
        // for (a little), or the broker would see a connection that broke off.
        // Then that thread goes, also while it waits to retry.
        if (mosquitto_disconnect(mosq) == MOSQ_ERR_SUCCESS) {
            lock.lock();
            changed.wait_for(lock, std::chrono::seconds(2), [this] { return disconnected; });
            lock.unlock();
        }
        mosquitto_loop_stop(mosq, true);
    }
    mosquitto_destroy(mosq);
}

BrokerProbe::BrokerProbe(const TelemetrySettings& settings, std::string password, std::chrono::milliseconds timeout)
    : shared_(std::make_shared<Shared>()) {
    initMqttLibrary();
    shared_->settings = settings;
    shared_->password = std::move(password);
    shared_->timeout = timeout;
    shared_->broker = QString::fromStdString(settings.host) + QLatin1Char(':') + QString::number(settings.port);
    std::thread([shared = shared_] { shared->run(); }).detach();
}

BrokerProbe::~BrokerProbe() {
    {
        std::lock_guard lock(shared_->m);
        shared_->cancelled = true;
    }
    shared_->changed.notify_all();
}

std::optional<BrokerProbeResult> BrokerProbe::result() const {
    std::lock_guard lock(shared_->m);
    return shared_->result;
}

}  // namespace psu
