// The control endpoint with the real link against psusim: answers in order to
// the client that asked, writes refused unless allowed, garbage and endless
// lines, a client that does not read, the ninth client, and the pacing that
// keeps client lines from crowding out the polls.

#include <thread>

#include "control_fixture.h"
#include "session/control_protocol.h"

namespace controltest {
namespace {

using psu::control::ControlError;
using psu::control::errorLine;
using namespace std::chrono_literals;

std::string echoLine(int client, int i) { return "SIM:ECHO? c" + std::to_string(client) + "-" + std::to_string(i); }
std::string echoAnswer(int client, int i) { return "c" + std::to_string(client) + "-" + std::to_string(i); }

TEST_F(EndpointTest, QueriesAreAnsweredInOrderToTheClientThatAsked) {
    startEndpoint(false, true);
    connectLink();
    constexpr int clients = 4;
    constexpr int lines = 40;
    std::vector<std::vector<std::string>> answers(clients);
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        threads.emplace_back([&, k] {
            psutest::ControlClient c;
            // One of them over TCP: the same service.
            const bool ok = k == 0 ? c.connectTcp(endpoint.tcpPort()) : connectClient(c);
            if (!ok) return;
            // All at once: the lines wait their turn, and client 1 asks for the state among them.
            std::string batch;
            for (int i = 0; i < lines; ++i) {
                if (k == 1 && i == lines / 2) batch += "ZARN:STATE?\n";
                batch += echoLine(k, i) + "\n";
            }
            c.send(batch);
            for (int i = 0; i < lines + (k == 1 ? 1 : 0); ++i) {
                const auto a = c.readLine();
                if (!a) break;
                answers[static_cast<size_t>(k)].push_back(*a);
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int k = 0; k < clients; ++k) {
        const auto& got = answers[static_cast<size_t>(k)];
        ASSERT_EQ(got.size(), static_cast<size_t>(lines + (k == 1 ? 1 : 0))) << "client " << k;
        int i = 0;
        for (size_t n = 0; n < got.size(); ++n) {
            if (k == 1 && n == lines / 2) {
                EXPECT_EQ(got[n].rfind("{\"clients\":", 0), 0u) << got[n];
                EXPECT_NE(got[n].find("\"runSeconds\":42"), std::string::npos);
                continue;
            }
            EXPECT_EQ(got[n], echoAnswer(k, i)) << "client " << k << " answer " << n;
            ++i;
        }
    }
    EXPECT_EQ(recordedLines("SIM:ECHO?").size(), static_cast<size_t>(clients * lines));
}

TEST_F(EndpointTest, ChangesAreRefusedUnlessWritesAreAllowed) {
    startEndpoint(false);
    connectLink();
    psutest::ControlClient c;
    ASSERT_TRUE(connectClient(c));
    const std::string protectedLine = errorLine(ControlError::commandProtected);
    struct Case {
        const char* line;
        bool refused;
    };
    const Case cases[] = {
        {"sour:volt 5", true},
        {"meas:volt?;sour:volt 6", true},  // a query beside a change is a change
        {"*TST?", true},                   // a query that acts
        {"*rst", true},
        {"ZARN:START", true},
        {"ZARN:VOLT 5", true},
        {"ZARN:LOAD /tmp/x.time", true},
        {"meas:volt?", false},
        {"meas:volt?;meas:curr?", false},
        {"SIM:ECHO? \"a;sour:volt 7\"", false},  // a ';' inside a string is no command
    };
    for (const Case& k : cases) {
        const auto a = c.ask(k.line);
        ASSERT_TRUE(a) << k.line;
        if (k.refused)
            EXPECT_EQ(*a, protectedLine) << k.line;
        else
            EXPECT_NE(*a, protectedLine) << k.line;
    }
    EXPECT_EQ(c.ask("SIM:ECHO? \"a;sour:volt 7\""), std::optional<std::string>("\"a;sour:volt 7\""));
    const auto state = c.ask("ZARN:STATE?");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->front(), '{');
    // Nothing refused reached the supply or the program.
    for (const std::string& l : sim.lines()) {
        EXPECT_EQ(l.find("sour:volt 5"), std::string::npos) << l;
        EXPECT_EQ(l.find("sour:volt 6"), std::string::npos) << l;
        EXPECT_EQ(l.find("*TST?"), std::string::npos) << l;
    }
    // The handshake's own *rst only.
    EXPECT_EQ(recordedLines("*rst").size(), 1u);
    EXPECT_TRUE(target.commands().empty());

    // Allowed: the change goes out without an answer, the program's commands are carried out.
    startEndpoint(true);
    ASSERT_TRUE(connectClient(c));
    ASSERT_TRUE(c.sendLine("sour:volt 5"));
    ASSERT_TRUE(c.sendLine("ZARN:START"));
    EXPECT_EQ(c.ask("sour:volt?"), std::optional<std::string>("5.0000"));
    EXPECT_EQ(recordedLines("sour:volt 5").size(), 1u);
    EXPECT_EQ(target.commands(), std::vector<std::string>{"start"});
}

TEST_F(EndpointTest, GarbageAndEndlessLinesNeverReachTheSupply) {
    startEndpoint(true);
    connectLink();
    psutest::ControlClient c;
    ASSERT_TRUE(connectClient(c));
    const std::string invalid = errorLine(ControlError::invalidCharacter);
    for (const std::string& line : {std::string("meas:volt?\x01"), std::string("sour:volt 9\x7f"),
                                    std::string("\xff\xfe"
                                                "meas:curr?"),
                                    std::string("sour:volt\x1b[2J 9")}) {
        EXPECT_EQ(c.ask(line), std::optional<std::string>(invalid)) << line;
    }
    // Line ends as instruments send them: LF, CR LF, CR; blank lines are no commands.
    ASSERT_TRUE(c.send("SIM:ECHO? a\rSIM:ECHO? b\r\n\n\r\nSIM:ECHO? c\n"));
    for (const char* expected : {"a", "b", "c"}) EXPECT_EQ(c.readLine(), std::optional<std::string>(expected));
    for (const std::string& l : sim.lines()) {
        EXPECT_EQ(l.find("sour:volt 9"), std::string::npos) << l;
        EXPECT_TRUE(psu::control::isPrintableText(l)) << psu::control::shownLine(l);
    }

    // A line without end: the error line, then the connection ends; nothing of it went out.
    ASSERT_TRUE(c.send("SIM:ECHO? " + std::string(psu::control::maxLineBytes + 10, 'y')));
    EXPECT_TRUE(c.waitClosed());
    EXPECT_EQ(c.buffered().rfind("-363,\"Input buffer overrun", 0), 0u) << c.buffered().substr(0, 80);
    EXPECT_TRUE(target.waitForNote("closed: a line longer than 65536 bytes"));
    EXPECT_EQ(recordedLines("SIM:ECHO? yyyy").size(), 0u);
    // The endpoint serves on.
    psutest::ControlClient d;
    ASSERT_TRUE(connectClient(d));
    EXPECT_EQ(d.ask("SIM:ECHO? next"), std::optional<std::string>("next"));
}

TEST_F(EndpointTest, AClientThatDoesNotReadIsClosedAndThePollsGoOn) {
    startEndpoint(false);
    connectLink();
    const uint64_t pollsBefore = link.link->threadSide.pollPasses;
    psutest::ControlClient stuck;
    ASSERT_TRUE(connectClient(stuck));
    std::atomic<bool> sending{true};
    // It asks and asks (error lines come back at once, queries between polls) and reads nothing.
    std::thread flood([&] {
        const std::string chunk = [] {
            std::string s;
            for (int i = 0; i < 2000; ++i) s += i % 50 ? "\x01\n" : "meas:volt?\n";
            return s;
        }();
        while (sending && stuck.send(chunk)) {}
    });
    psutest::ControlClient other;
    ASSERT_TRUE(connectClient(other));
    const bool closed = target.waitForNote("closed: it did not read its answers");
    // Meanwhile and after, the others are served and the link polls.
    EXPECT_EQ(other.ask("SIM:ECHO? still here"), std::optional<std::string>("still here"));
    sending = false;
    ::shutdown(stuck.fd(), SHUT_RDWR);
    flood.join();
    EXPECT_TRUE(closed);
    const uint64_t pollsAfter = link.link->threadSide.pollPasses;
    EXPECT_GT(pollsAfter, pollsBefore + 10);
    // No long gap between polls while it was stuck: the link never waits for a client.
    double gap = 0;
    double last = -1;
    for (const auto& r : sim.record()) {
        if (!psutest::startsWith(r.text, "meas:volt?;meas:curr?;uinp:cond?")) continue;
        if (last >= 0) gap = std::max(gap, r.ms - last);
        last = r.ms;
    }
    EXPECT_LT(gap, 1500.0);
}

TEST_F(EndpointTest, TheNinthClientIsToldAndClosed) {
    startEndpoint(false);
    connectLink();
    std::vector<std::unique_ptr<psutest::ControlClient>> clients;
    for (int i = 0; i < psu::control::maxClients; ++i) {
        clients.push_back(std::make_unique<psutest::ControlClient>());
        ASSERT_TRUE(connectClient(*clients.back()));
    }
    ASSERT_TRUE(psutest::waitUntil([&] { return endpoint.clientCount() == psu::control::maxClients; }));
    psutest::ControlClient ninth;
    ASSERT_TRUE(connectClient(ninth));
    EXPECT_EQ(ninth.readLine(), std::optional<std::string>(errorLine(ControlError::tooManyClients, "at most 8")));
    EXPECT_TRUE(ninth.waitClosed());
    EXPECT_EQ(clients.back()->ask("SIM:ECHO? eighth"), std::optional<std::string>("eighth"));
    // One goes: there is room again.
    clients.front()->close();
    ASSERT_TRUE(psutest::waitUntil([&] { return endpoint.clientCount() == psu::control::maxClients - 1; }));
    ASSERT_TRUE(connectClient(ninth));
    EXPECT_EQ(ninth.ask("SIM:ECHO? in"), std::optional<std::string>("in"));
}

TEST_F(EndpointTest, BetweenTwoClientLinesThereIsAPoll) {
    startEndpoint(false);
    connectLink();
    constexpr int perClient = 150;
    std::vector<std::thread> busy;
    for (int k = 0; k < 2; ++k) {
        busy.emplace_back([&, k] {
            psutest::ControlClient c;
            if (!connectClient(c)) return;
            // Four at a time, as fast as they are answered.
            std::string batch;
            for (int i = 0; i < perClient; ++i) batch += echoLine(k, i) + "\n";
            c.send(batch);
            for (int i = 0; i < perClient; ++i)
                if (!c.readLine()) return;
        });
    }
    for (auto& t : busy) t.join();
    const auto lines = sim.lines();
    int clientLines = 0;
    bool pollSince = true;
    for (const std::string& l : lines) {
        if (psutest::startsWith(l, "SIM:ECHO?")) {
            ++clientLines;
            EXPECT_TRUE(pollSince) << "two client lines without a poll between them, at " << l;
            pollSince = false;
        } else if (psutest::startsWith(l, "meas:volt?;meas:curr?;uinp:cond?")) {
            pollSince = true;
        }
    }
    EXPECT_EQ(clientLines, 2 * perClient);
}

TEST_F(EndpointTest, WithoutAConnectionLinesGetAnErrorAndTheStateStillComes) {
    startEndpoint(true);
    psutest::ControlClient c;
    ASSERT_TRUE(connectClient(c));
    EXPECT_EQ(c.ask("meas:volt?"), std::optional<std::string>(errorLine(ControlError::notConnected)));
    EXPECT_EQ(c.ask("sour:volt 1"), std::optional<std::string>(errorLine(ControlError::notConnected)));
    const auto state = c.ask("ZARN:STATE?");
    ASSERT_TRUE(state);
    EXPECT_NE(state->find("\"connected\":false"), std::string::npos) << *state;
    // A client that goes with lines under way: what comes back for them reaches nobody else.
    connectLink();
    {
        psutest::ControlClient leaving;
        ASSERT_TRUE(connectClient(leaving));
        std::string batch;
        for (int i = 0; i < 8; ++i) batch += echoLine(9, i) + "\n";
        leaving.send(batch);
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(c.ask(echoLine(1, i)), std::optional<std::string>(echoAnswer(1, i)));
}

// A link that is in its loop but takes nothing (out of step, say): the client
// lines' room fills, the next ones overflow, and when the connection ends the
// waiting ones hear so, each client its own.
TEST(EndpointFullQueue, TheClientLinesRoomOverflowsAndTheProgramsRoomStays) {
    SocketFolder folder;
    psu::LinkState link;
    link.loopStarted();
    LinkTarget target{link};
    psu::ControlEndpoint endpoint{target};
    endpoint.start(endpointSettings(folder.socketPath(), false));
    ASSERT_TRUE(endpoint.running());
    constexpr int clients = 5;  // four lines under way each: 20 for a room of 16
    std::vector<std::unique_ptr<psutest::ControlClient>> c;
    for (int k = 0; k < clients; ++k) {
        c.push_back(std::make_unique<psutest::ControlClient>());
        ASSERT_TRUE(c.back()->connectUnix(folder.socketPath()));
        std::string batch;
        for (int i = 0; i < 4; ++i) batch += echoLine(k, i) + "\n";
        ASSERT_TRUE(c.back()->send(batch));
        // One client after the other, so that the room is taken in this order.
        ASSERT_TRUE(psutest::waitUntil([&] {
            return link.readMailbox().queue.size() == std::min<std::size_t>(16, static_cast<std::size_t>(4 * (k + 1)));
        }));
    }
    // The fifth client's lines found the room taken.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c[4]->readLine(), std::optional<std::string>(errorLine(ControlError::queueOverflow))) << i;
    // The program's own commands still go in.
    EXPECT_EQ(link.queueCommand(psu::mailbox::sendText, "UOUT 1"), psu::QueueOutcome::queued);
    // The connection ends: every waiting line is settled for its own client.
    for (const auto& line : link.loopEnded())
        psu::settleClientLine(*line, {psu::ClientLineOutcome::Kind::notConnected, {}});
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c[static_cast<size_t>(k)]->readLine(),
                      std::optional<std::string>(errorLine(ControlError::notConnected)))
                << k << " " << i;
}

TEST(EndpointStalledSupply, AnUnansweredQueryGetsAnErrorAndNothingElse) {
    SocketFolder folder;
    // The supply stops answering 1.5 s after the connection opens, for good.
    psutest::SimProcess sim({"--stall-after-ms", "1500"});
    psutest::LinkFixture link;
    LinkTarget target{*link.link};
    psu::ControlEndpoint endpoint{target};
    endpoint.start(endpointSettings(folder.socketPath(), false));
    ASSERT_TRUE(endpoint.running());
    link.connect(sim.portText());
    ASSERT_TRUE(psutest::waitUntil([&] { return link.link->supplyReady(); }));
    psutest::ControlClient c;
    ASSERT_TRUE(c.connectUnix(folder.socketPath()));
    EXPECT_EQ(c.ask("SIM:ECHO? before"), std::optional<std::string>("before"));
    ASSERT_TRUE(sim.waitForRecord([](const auto& r) { return !r.empty() && r.back().ms - r.front().ms > 1600; }));
    // Timed out on the link, or refused once the link counts as lost: an error line either way.
    const auto a = c.ask("SIM:ECHO? during");
    ASSERT_TRUE(a);
    EXPECT_TRUE(*a == errorLine(ControlError::timedOut) || *a == errorLine(ControlError::notConnected) ||
                *a == errorLine(ControlError::linkLost))
        << *a;
    EXPECT_FALSE(c.readLine(300ms)) << "a second line came for one question";
}

}  // namespace
}  // namespace controltest
