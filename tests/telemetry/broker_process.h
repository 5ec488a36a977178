#pragma once
// A private MQTT broker (the Debian mosquitto) on a free loopback port, and a
// subscriber that records what arrives. Tests wait for conditions with generous
// deadlines; they never sleep a fixed time to wait for a result.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace telemetrytest {

class BrokerProcess {
public:
    struct Login {
        std::string user, password;
    };
    // port 0: a free one. With a login, anonymous clients are refused.
    explicit BrokerProcess(int port = 0, std::vector<Login> logins = {}, bool start = true);
    ~BrokerProcess();
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    void start();  // returns once the broker accepts connections
    void stop();
    std::string log() const;

private:
    int port_ = 0;
    int pid_ = -1;
    std::string dir_;
    std::string confPath_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained = false;
    std::chrono::steady_clock::time_point at;  // when the subscriber got it
};

class Subscriber {
public:
    // Subscribes to filter at the broker on 127.0.0.1:port, with the login when
    // one is given; returns once subscribed.
    Subscriber(int port, const std::string& filter, const BrokerProcess::Login& login = {});
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    std::vector<Received> messages() const;
    std::vector<Received> on(const std::string& topic) const;
    bool waitFor(const std::function<bool(const std::vector<Received>&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m);
    static void onSubscribe(mosquitto*, void* self, int, int, const int*);
    mosquitto* mosq_ = nullptr;
    mutable std::mutex m_;
    mutable std::condition_variable changed_;
    std::vector<Received> messages_;
    bool subscribed_ = false;
};

}  // namespace telemetrytest
