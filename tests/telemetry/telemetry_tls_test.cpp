// TLS with a CA file that blocks when opened (a FIFO nobody writes to): the
// configuration refuses it at once, and the publisher sets TLS up on its own
// thread, so even a file that turns into a FIFO after the check holds up no caller.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <memory>

#include "files/ini_file.h"
#include "telemetry/telemetry_feed.h"
#include "telemetry/telemetry_publisher.h"

using namespace psu;
using namespace std::chrono_literals;

namespace {

// A FIFO without a writer: whoever opens it for reading without O_NONBLOCK waits.
class BlockingCaFile {
public:
    BlockingCaFile() {
        EXPECT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("ca.pem")).toStdString();
        kept_ = dir_.filePath(QStringLiteral("fifo")).toStdString();
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        // The FIFO stays reachable after unblock() has put a file in its place.
        EXPECT_EQ(::link(path_.c_str(), kept_.c_str()), 0);
    }
    const std::string& path() const { return path_; }
    // Lets a reader that waits in open() go on: a writer comes and goes, and the
    // reader reads an empty file.
    void release() const {
        const int fd = ::open(kept_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    // From now on the path names an empty regular file, which blocks nobody.
    void unblock() const {
        const std::string empty = path_ + ".empty";
        ::close(::open(empty.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        EXPECT_EQ(::rename(empty.c_str(), path_.c_str()), 0);
        release();
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::string kept_;
};

// Runs fn on a thread of its own: whether it returned within the deadline. A
// late one is then let go (unblock, release) and waited for, so that a test
// that fails still ends.
template <typename Fn>
bool returnsWithin(std::chrono::milliseconds deadline, Fn fn, const BlockingCaFile& ca) {
    auto done = std::async(std::launch::async, std::move(fn));
    if (done.wait_for(deadline) == std::future_status::ready) return true;
    ca.unblock();
    while (done.wait_for(10ms) != std::future_status::ready) ca.release();
    return false;
}

// Ends fn (a destructor) while letting go whatever waits on the FIFO.
template <typename Fn>
bool endsWithin(std::chrono::milliseconds deadline, Fn fn, const BlockingCaFile& ca) {
    ca.unblock();
    auto done = std::async(std::launch::async, std::move(fn));
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (done.wait_for(10ms) != std::future_status::ready) {
        if (std::chrono::steady_clock::now() > until) return false;
        ca.release();
    }
    return true;
}

}  // namespace

TEST(TelemetryTls, ACaFileThatWouldBlockIsRefusedAtOnceAndNothingIsPublished) {
    BlockingCaFile ca;
    const IniFile ini = IniFile::fromText("[Telemetry]\r\nBroker=127.0.0.1:1\r\nTLS=1\r\nCAFile=" + ca.path() + "\r\n");
    std::unique_ptr<TelemetryFeed> feed;
    const bool returned = returnsWithin(
        10s, [&] { feed = TelemetryFeed::fromConfiguration(ini, QStringLiteral("bench")); }, ca);
    ASSERT_TRUE(returned) << "the start waited for the CA file";
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->publishing());
    const QString state = feed->counters().state;
    EXPECT_TRUE(state.contains(QStringLiteral("not a regular file"))) << state.toStdString();
    EXPECT_TRUE(state.contains(QString::fromStdString(ca.path()))) << state.toStdString();
    EXPECT_TRUE(feed->statusText().startsWith(QStringLiteral("MQTT: off: "))) << feed->statusText().toStdString();
    EXPECT_TRUE(endsWithin(
        20s, [&] { feed.reset(); }, ca));
}

TEST(TelemetryTls, ThePublisherSetsTlsUpOnItsOwnThread) {
    BlockingCaFile ca;
    TelemetrySettings settings;
    settings.host = "127.0.0.1";
    settings.port = 1;
    settings.topicPrefix = "lab/tls";
    settings.tls = true;
    settings.caFile = ca.path();
    std::unique_ptr<TelemetryPublisher> publisher;
    const bool returned = returnsWithin(
        10s, [&] { publisher = std::make_unique<TelemetryPublisher>(settings, std::string()); }, ca);
    EXPECT_TRUE(returned) << "the constructor opened the CA file";
    ASSERT_TRUE(publisher);
    // Publishing never waits for the set-up either.
    const auto before = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) publisher->publish("event", QByteArray("{}"));
    publisher->publishState(QByteArray("{}"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);

    // The sender thread waits in the set-up (or the connect that loads the CA
    // file) until the FIFO gets a writer; let go, it ends as usual.
    EXPECT_TRUE(endsWithin(
        20s, [&] { publisher.reset(); }, ca));
}
