/*
 * Runs a mosquitto child process on loopback for the tests and collects what a client receives
 * from it. The constructor writes the configuration into a fresh temporary directory; starting
 * forks the broker and polls its port until a connection succeeds, so a subscriber can connect
 * straight afterwards. The subscriber lets the mosquitto library's own thread deliver messages
 * into a list guarded by a mutex, and a condition variable wakes the test threads that wait on
 * that list. Both destructors block until their child or thread has ended.
 */
#include "telemetry/broker_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/sim_process.h"

namespace telemetrytest {

namespace {

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

BrokerProcess::BrokerProcess(int port, std::vector<Login> logins, bool startNow)
    : port_(port ? port : psutest::closedPort()) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char templ[] = "/tmp/zarn-broker-XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    confPath_ = dir_ + "/mosquitto.conf";
    const passwd* pw = ::getpwuid(::getuid());
    std::ofstream conf(confPath_);
    // Run as ourselves (as root it would switch to its own user and not read our files).
    if (pw) conf << "user " << pw->pw_name << "\n";
    conf << "persistence false\n"
         << "log_dest file " << dir_ << "/broker.log\n"
         << "log_type all\n"
         << "listener " << port_ << " 127.0.0.1\n";
    if (logins.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        const std::string pwFile = dir_ + "/passwords";
        for (size_t i = 0; i < logins.size(); ++i) {
            // The -c switch creates the password file anew, so only the first login gets it; on a
            // later one it would discard the logins already added.
            std::string cmd = "mosquitto_passwd -b " + std::string(i == 0 ? "-c " : "") + "'" + pwFile + "' '" +
                              logins[i].user + "' '" + logins[i].password + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mosquitto_passwd failed");
        }
        conf << "allow_anonymous false\npassword_file " << pwFile << "\n";
    }
    // Flushes the configuration to disk before the broker is started and reads it.
    conf.close();
    if (startNow) start();
}

BrokerProcess::~BrokerProcess() {
    stop();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)std::system(cmd.c_str());
}

void BrokerProcess::start() {
    if (pid_ > 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would follow; the changed
        // parent pid reveals that, and the child leaves at once.
        if (::getppid() != parent) ::_exit(127);
        ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", confPath_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const bool up = psutest::waitUntil(
        [this] {
            int status = 0;
            // A child that has already exited ends the wait early instead of using up the 20
            // seconds. It is reaped here, and pid_ = -1 tells the check below that this true means
            // failure.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            return accepts(port_);
        },
        std::chrono::seconds(20));
    if (!up || pid_ < 0) {
        stop();
        throw std::runtime_error("the broker did not start on port " + std::to_string(port_) + ": " + log());
    }
}

void BrokerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Blocks until the broker is gone. Port and configuration stay, so a later start() brings it
    // back on the same port.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string BrokerProcess::log() const {
    std::ifstream in(dir_ + "/broker.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Subscriber::Subscriber(int port, const std::string& filter, const BrokerProcess::Login& login) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_) throw std::runtime_error("mosquitto_new failed");
    if (!login.user.empty()) mosquitto_username_pw_set(mosq_, login.user.c_str(), login.password.c_str());
    // The callbacks are set before the loop thread starts, so neither the SUBACK nor an early
    // message can slip past them.
    mosquitto_message_callback_set(mosq_, onMessage);
    mosquitto_subscribe_callback_set(mosq_, onSubscribe);
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("subscriber cannot connect");
    if (mosquitto_subscribe(mosq_, nullptr, filter.c_str(), 1) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("subscribe failed");
    mosquitto_loop_start(mosq_);
    std::unique_lock lock(m_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return subscribed_; }))
        throw std::runtime_error("no SUBACK");
}

Subscriber::~Subscriber() {
    // Disconnecting first lets the loop thread finish; loop_stop then joins it, so no callback can
    // touch this object once the handle is destroyed.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
}

void Subscriber::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<Subscriber*>(self);
    {
        std::lock_guard lock(s->m_);
        // The library frees the message after the callback, so topic and payload are copied. The
        // payload has no terminating zero, hence the explicit length.
        s->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), size_t(m->payloadlen)),
                                m->retain, std::chrono::steady_clock::now()});
    }
    s->changed_.notify_all();
}

void Subscriber::onSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* s = static_cast<Subscriber*>(self);
    {
        std::lock_guard lock(s->m_);
        s->subscribed_ = true;
    }
    s->changed_.notify_all();
}

std::vector<Received> Subscriber::messages() const {
    std::lock_guard lock(m_);
    return messages_;
}

std::vector<Received> Subscriber::on(const std::string& topic) const {
    std::vector<Received> r;
    for (const auto& m : messages())
        if (m.topic == topic) r.push_back(m);
    return r;
}

bool Subscriber::waitFor(const std::function<bool(const std::vector<Received>&)>& pred,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_);
    // pred runs with m_ held, so it must look only at the list it is given: calling messages() or
    // on() from it would lock the same mutex twice. On timeout the result is pred's final answer.
    return changed_.wait_for(lock, timeout, [&] { return pred(messages_); });
}

}  // namespace telemetrytest
