// Many connections made and ended against the simulated supply, at different
// points of their life: while connecting, once running, while a poll waits for
// its answer, and with the next connection started before the last has ended.
// Four lanes run side by side, each with its own link and supply.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/link_fixture.h"
#include "link/scpi_text.h"

using namespace psutest;
using namespace std::chrono_literals;

namespace {

const std::string pollPrefix = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;";

int countPolls(const std::vector<std::string>& lines) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return startsWith(l, pollPrefix); }));
}

int countLines(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// A supply that did not identify itself within the receive time-out (a loaded
// machine can keep the simulated one that long) gets no poll and no farewell.
int countNotIdentified(const std::vector<std::string>& lines) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return startsWith(l, "Supply not identified"); }));
}

enum class EndPoint { atOnce, onceRunning, pollInFlight, overlapNext };

struct LaneResult {
    int cycles = 0;
    int hangs = 0;          // a thread that did not end within its deadline
    int connected = 0;      // connections that were made
    int reached = 0;        // connections whose supply got a line (its "*rst")
    int farewells = 0;      // farewell lines in the supply's record
    int notIdentified = 0;  // connections whose supply did not identify itself in time
    int liveAfter = -1;     // client threads left at the end
    std::vector<std::string> notes;
};

// One lane: `cycles` connections against one supply whose answers come after
// `delayMs` (so that a poll is in flight most of the time when it is not 0).
LaneResult runLane(int cycles, int delayMs) {
    LaneResult r;
    std::vector<std::string> args;
    if (delayMs > 0) args = {"--delay", std::to_string(delayMs)};
    SimProcess sim(args);
    LinkFixture f;
    const std::string farewell(psu::scpi::farewell);
    for (int i = 0; i < cycles; ++i) {
        const auto point = static_cast<EndPoint>(i % 4);
        const int runningBefore = countLines(f.reports->statusLines(), "Running...");
        const int pollsBefore = countPolls(sim.lines());
        const int notIdentifiedBefore = countNotIdentified(f.reports->statusLines());
        f.connect(sim.portText());
        switch (point) {
        case EndPoint::atOnce:
            break;
        case EndPoint::onceRunning:
            if (!f.reports->waitFor(
                    [&] {
                        const auto lines = f.reports->statusLines();
                        return countLines(lines, "Running...") > runningBefore ||
                               countNotIdentified(lines) > notIdentifiedBefore;
                    },
                    20s))
                r.notes.push_back("cycle " + std::to_string(i) + ": no Running...");
            break;
        case EndPoint::pollInFlight:
            if (!sim.waitForRecord(
                    [&](const std::vector<RecordLine>& rec) {
                        int n = 0;
                        for (auto& l : rec) n += startsWith(l.text, pollPrefix);
                        return n > pollsBefore || countNotIdentified(f.reports->statusLines()) > notIdentifiedBefore;
                    },
                    20s))
                r.notes.push_back("cycle " + std::to_string(i) + ": no poll");
            break;
        case EndPoint::overlapNext:
            // Ended and, without waiting for its end, the next one is started.
            f.disconnect();
            f.connect(sim.portText());
            break;
        }
        f.disconnect();
        if (!f.waitEnded(30s)) {
            ++r.hangs;
            r.notes.push_back("cycle " + std::to_string(i) + ": thread did not end");
        }
        ++r.cycles;
    }
    r.liveAfter = f.link->liveThreads();
    r.connected = countLines(f.reports->statusLines(), "Connected...");
    r.reached = countLines(sim.lines(), std::string(psu::scpi::reset));
    r.notIdentified = countNotIdentified(f.reports->statusLines());
    // The farewell is recorded before the supply answers it, so after the
    // threads have ended it is there; wait a little for the record file all the same.
    sim.waitForRecord(
        [&](const std::vector<RecordLine>& rec) {
            int n = 0;
            for (auto& l : rec) n += l.text == farewell;
            return n >= r.reached - r.notIdentified;
        },
        10s);
    r.farewells = countLines(sim.lines(), farewell);
    return r;
}

}  // namespace

TEST(ConnectCycles, HundredConnectionsEndCleanlyAndSayFarewell) {
    constexpr int lanes = 4;
    constexpr int cyclesPerLane = 25;
    const int delays[lanes] = {0, 40, 0, 40};
    std::vector<LaneResult> results(lanes);
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane)
        threads.emplace_back([&, lane] { results[lane] = runLane(cyclesPerLane, delays[lane]); });
    for (auto& t : threads) t.join();

    int total = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        const auto& r = results[lane];
        total += r.cycles;
        for (auto& n : r.notes) ADD_FAILURE() << n;
        EXPECT_EQ(r.hangs, 0);
        EXPECT_EQ(r.liveAfter, 0);
        // Every cycle connected (the overlapping ones twice), and every connection
        // whose supply got anything said farewell, also those ended during the
        // handshake, unless its supply did not identify itself: nothing but "*rst"
        // and "*IDN?" goes to a supply that is not identified. One ended before its
        // first line sends nothing at all.
        EXPECT_GE(r.connected, cyclesPerLane);
        EXPECT_GE(r.reached, cyclesPerLane / 2);  // all but those ended at once
        EXPECT_EQ(r.farewells, r.reached - r.notIdentified);
    }
    EXPECT_EQ(total, lanes * cyclesPerLane);
}
