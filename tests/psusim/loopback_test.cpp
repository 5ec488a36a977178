// The real psusim binary over loopback: its listening line, line ends, the
// traffic record, the faults it injects, its command line and the UDP sender.

#include "scpi_command.h"
#include "sim_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using namespace simtest;

const std::string identity = "DELTA SIM,PS 70-24,SIM000001,psusim 1.0";
// Five commands but four queries: UOUT gives no answer, so a poll is answered with four fields.
const std::string pollLine = "meas:volt?;meas:curr?;uinp:cond?;stat:oper:shut:cond?;UOUT 0";

// One way of starting the simulator and the bytes its answers must then end with.
struct LineEndCase {
    const char* option;  // nullptr: the default
    const char* bytes;
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

// Port 0 gives a real port on the listening line; answers end with the chosen
// line end and nothing else; every client line end is taken; the record holds
// each received line with a rising time stamp.
TEST_P(LineEnds, AnswersWithTheChosenLineEndAndRecordsEveryLine) {
    // The name carries the parameter, so the instances do not name the same record.
    const TempFile file(std::string("record-") + (GetParam().option ? GetParam().option : "default"));
    const std::string& record = file.path;
    std::vector<std::string> args{"--port", "0", "--record", record};
    // Without an option nothing is passed at all, which tests the built-in default rather than an
    // explicit crlf.
    if (GetParam().option) args.insert(args.end(), {"--line-end", GetParam().option});
    SimChild sim(args);
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    const std::string end = GetParam().bytes;

    LineClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("*IDN?\r\n");
    EXPECT_EQ(client.readUntil(end), identity + end);
    client.send("sour:volt 5;sour:curr 1;outp 1\r");  // no answer, and CR alone ends it
    client.send(pollLine + "\n");
    // 5 V drives 0.5 A, below the 1 A limit, so the voltage is held. Had the set-point line been
    // answered, that answer would be read here instead.
    EXPECT_EQ(client.readUntil(end), "5.0000,0.5000,0,8" + end);
    client.send("*IDN?;sour:volt:max?\r\n");
    // The answers to several queries on one line come back as one line, joined by commas.
    EXPECT_EQ(client.readUntil(end), identity + ",70.0000" + end);

    std::vector<RecordEntry> entries;
    // The simulator is still running here, so a line must have reached the record file by the time
    // its answer is read.
    ASSERT_TRUE(readRecord(record, entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].line, "*IDN?");
    EXPECT_EQ(entries[1].line, "sour:volt 5;sour:curr 1;outp 1");
    EXPECT_EQ(entries[2].line, pollLine);
    EXPECT_EQ(entries[3].line, "*IDN?;sour:volt:max?");
    // Equal stamps are allowed, as two lines can arrive within one step of the clock.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i - 1].ms, entries[i].ms);
}

INSTANTIATE_TEST_SUITE_P(Sim, LineEnds,
                         ::testing::Values(LineEndCase{nullptr, "\r\n"}, LineEndCase{"crlf", "\r\n"},
                                           LineEndCase{"cr", "\r"}, LineEndCase{"lf", "\n"}),
                         [](const auto& info) {
                             // The null option must be replaced before a std::string is built from
                             // it, and the result must be a valid test name, without blanks or
                             // punctuation.
                             return std::string(info.param.option ? info.param.option : "default");
                         });

TEST(Sim, RecordToStandardOutputFollowsTheListeningLine) {
    SimChild sim({"--port", "0", "--record", "-"});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    LineClient client(port);
    // The middle line is empty and still has to be recorded. Only *IDN? is answered, so its answer
    // shows that the two lines before it were taken.
    client.send("*rst\r\n\r\n*IDN?\r\n");
    ASSERT_TRUE(client.readUntil("\r\n"));
    const std::vector<std::string> expected{"*rst", "", "*IDN?"};
    for (const auto& line : expected) {
        auto text = sim.stdoutLine();
        ASSERT_TRUE(text);
        RecordEntry e;
        ASSERT_TRUE(parseRecordLine(*text, e)) << *text;
        EXPECT_EQ(e.line, line);
    }
}

// Without --silent the answer comes before the orderly close; with it, only the close.
TEST(Sim, SilentNeverAnswersAndMaxConnectionsEndsTheProcess) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "answering");
        std::vector<std::string> args{"--port", "0", "--max-connections", "1"};
        if (silent) args.push_back("--silent");
        SimChild sim(args);
        const int port = sim.listeningPort();
        ASSERT_GT(port, 0);
        LineClient client(port);
        client.send("*IDN?\r\nsour:volt:max?\r\n");
        // Closes only the sending direction: the simulator sees the end of the input after both
        // queries, while this side can still read the answers.
        client.shutdownSend();
        std::string got;
        // eof means an orderly close; an aborted connection would give connection_reset, as the
        // next test expects.
        EXPECT_EQ(client.readToEnd(got), asio::error::eof);
        EXPECT_EQ(got, silent ? "" : identity + "\r\n70.0000\r\n");
        // The one permitted connection has been served, so the process ends by itself with code 0,
        // without a signal.
        EXPECT_EQ(sim.waitExit(), 0);
    }
}

// The N-th line resets the connection instead of being answered; the next client is served.
TEST(Sim, ResetAfterLinesAbortsTheConnection) {
    const TempFile file("record-reset");
    const std::string& record = file.path;
    SimChild sim({"--port", "0", "--reset-after", "2", "--record", record});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    {
        // The block closes this client before the next one connects, as the simulator serves one
        // connection at a time.
        LineClient client(port);
        client.send("*IDN?\r\n");
        EXPECT_EQ(client.readUntil("\r\n"), identity + "\r\n");
        client.send("*IDN?\r\n");
        std::string got;
        EXPECT_EQ(client.readToEnd(got), asio::error::connection_reset);
        EXPECT_EQ(got, "");
    }
    LineClient next(port);
    next.send("sour:curr:max?\r\n");
    EXPECT_EQ(next.readUntil("\r\n"), "24.0000\r\n");

    std::vector<RecordEntry> entries;
    ASSERT_TRUE(readRecord(record, entries));
    ASSERT_EQ(entries.size(), 3u);
    // The line that triggered the reset is recorded although it was never answered.
    EXPECT_EQ(entries[1].line, "*IDN?");
    EXPECT_EQ(entries[2].line, "sour:curr:max?");
}

// From the chosen connection on another supply answers at the address: its own
// identity, and its own state from power-on, not the set-points the first one
// was left with.
TEST(Sim, IdentityFromConnectionSwapsTheSupplyBetweenConnections) {
    const std::string other = "DELTA OTHER,PS 30-5,OTHER999,2.0";
    // --vmax also changes the model in the built-in identity, from PS 70-24 to PS 30-24, while the
    // identity given for connection 2 is used word for word.
    SimChild sim({"--port", "0", "--vmax", "30", "--idn-from-connection", "2=" + other});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    {
        LineClient first(port);
        // The last line reads the settings back, so the first supply is known to hold 12 V, 2 A
        // and output on before the swap.
        first.send("*IDN?;sour:volt:max?\r\nsour:volt 12;sour:curr 2;outp 1\r\nsour:volt?;sour:curr?;outp?\r\n");
        EXPECT_EQ(first.readUntil("\r\n"), "DELTA SIM,PS 30-24,SIM000001,psusim 1.0,30.0000\r\n");
        EXPECT_EQ(first.readUntil("\r\n"), "12.0000,2.0000,1\r\n");
    }
    // Connection 2 must find the power-on zeros, not the 12 V above, and leaves 5 V behind.
    // Connection 3 then reads those 5 V, which shows that the swap happens once and not at every
    // later connection.
    for (int connection = 2; connection <= 3; ++connection) {
        SCOPED_TRACE(connection);
        LineClient next(port);
        next.send("*IDN?\r\nsour:volt?;sour:curr?;outp?;sour:volt:max?\r\n");
        EXPECT_EQ(next.readUntil("\r\n"), other + "\r\n");
        // The third connection finds the second one's supply as that one left it.
        EXPECT_EQ(next.readUntil("\r\n"),
                  connection == 2 ? "0.0000,0.0000,0,30.0000\r\n" : "5.0000,0.0000,0,30.0000\r\n");
        // Setting a voltage gives no answer; the identity that follows proves it was carried out
        // before the client closes.
        next.send("sour:volt 5\r\n*IDN?\r\n");
        EXPECT_EQ(next.readUntil("\r\n"), other + "\r\n");
    }
}

// A second client waits until the first one has gone.
TEST(Sim, ServesOneConnectionAtATime) {
    const TempFile file("record-one");
    const std::string& record = file.path;
    SimChild sim({"--port", "0", "--record", record});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    // Held by pointer so that it can be closed in the middle of the test while the second client
    // stays open.
    auto first = std::make_unique<LineClient>(port);
    first->send("*IDN?\r\n");
    ASSERT_TRUE(first->readUntil("\r\n"));
    LineClient second(port);
    // Connecting succeeds although nobody serves this client yet: the operating system completes
    // the handshake for a listening socket, and the query sent next waits in its buffers.
    ASSERT_TRUE(second.connected());
    second.send("sour:volt:max?\r\n");
    // Sent after the second client's query but answered before it, and the record below must show
    // the same order.
    first->send("sour:curr:max?\r\n");
    EXPECT_EQ(first->readUntil("\r\n"), "24.0000\r\n");
    first.reset();  // closes
    EXPECT_EQ(second.readUntil("\r\n"), "70.0000\r\n");

    std::vector<RecordEntry> entries;
    ASSERT_TRUE(readRecord(record, entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].line, "sour:curr:max?");
    EXPECT_EQ(entries[2].line, "sour:volt:max?");
}

TEST(Sim, DelayHoldsEveryAnswer) {
    SimChild sim({"--port", "0", "--delay", "300"});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    LineClient client(port);
    // Taken before the send, so the measured time cannot come out shorter than the delay itself.
    const auto sent = std::chrono::steady_clock::now();
    client.send("*IDN?\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), identity + "\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
}

// The timed trip shows in the poll's shutdown field until *cls.
TEST(Sim, TripAfterMsLatchesUntilCls) {
    SimChild sim({"--port", "0", "--trip-after-ms", "100"});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    LineClient client(port);
    client.send("sour:volt 6;sour:curr 5;outp 1\r\n");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<std::string> answer;
    // Polls sent before the trip may still show the live output, so asking goes on until the
    // tripped answer appears: no voltage, no current and 1 in the last field. A missing answer
    // ends the test at once.
    do {
        client.send(pollLine + "\r\n");
        answer = client.readUntil("\r\n");
        ASSERT_TRUE(answer);
    } while (*answer != "0.0000,0.0000,0,1\r\n" && std::chrono::steady_clock::now() < deadline);
    // Needed because the loop also ends at the deadline, with some other answer.
    EXPECT_EQ(*answer, "0.0000,0.0000,0,1\r\n");
    client.send("stat:oper:shut:prot:cond?\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), "1\r\n");
    // *cls itself gives no answer; the line after it reads both conditions, which must be 0 again.
    client.send("*cls\r\nstat:oper:shut:prot:cond?;stat:oper:shut:cond?\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), "0,0\r\n");
}

// A stall drops the answers of the lines that arrive inside it (they are still
// recorded and carried out); a reset every so often ends each connection with RST
// and the next connection is served.
TEST(Sim, StallDropsAnswersForAWhileAndResetEveryEndsEachConnection) {
    const TempFile file("record-stall");
    // Measured from the start of each connection, answers are dropped from 300 ms to 2300 ms and
    // the reset comes at 5000 ms. The second pass of the loop shows that both timers start anew.
    SimChild sim({"--port", "0", "--record", file.path, "--stall-after-ms", "300", "--stall-ms", "2000",
                  "--reset-every-ms", "5000"});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        LineClient client(port);
        ASSERT_TRUE(client.connected());
        const auto opened = std::chrono::steady_clock::now();
        client.send("*IDN?\r\n");
        EXPECT_EQ(client.readUntil("\r\n"), identity + "\r\n");
        // Inside the stall: no answer.
        while (std::chrono::steady_clock::now() - opened < 400ms) std::this_thread::sleep_for(10ms);
        // Sent 100 ms into the stall, and the 500 ms of listening end long before it does, so a
        // slow machine has room on both sides.
        client.send("sour:volt 3\r\n*IDN?\r\n");
        EXPECT_FALSE(client.readUntil("\r\n", 500ms).has_value());
        // After it: answers again, and the set-point given in the stall was taken.
        while (std::chrono::steady_clock::now() - opened < 2400ms) std::this_thread::sleep_for(10ms);
        client.send("sour:volt?\r\n");
        // This must be the next line to arrive: answers dropped in the stall are lost, not sent
        // late.
        EXPECT_EQ(client.readUntil("\r\n"), "3.0000\r\n");
        std::string rest;
        EXPECT_EQ(client.readToEnd(rest, 10s), asio::error::connection_reset);
        // The simulator's timer may start slightly before this side notes the time, hence 100 ms
        // less than the 5000 ms.
        EXPECT_GE(std::chrono::steady_clock::now() - opened, 4900ms);
    }
    std::vector<RecordEntry> entries;
    ASSERT_TRUE(readRecord(file.path, entries));
    // Two per connection, the unanswered one of each stall included.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](auto& e) { return e.line == "*IDN?"; }), 4);
}

TEST(Sim, GarbageFieldsDoNotParseButTheIdentityStays) {
    SimChild sim({"--port", "0", "--garbage"});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    LineClient client(port);
    client.send("*IDN?\r\n" + pollLine + "\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), identity + "\r\n");
    auto answer = client.readUntil("\r\n");
    ASSERT_TRUE(answer);
    // Cuts off CR and LF, so that the last field cannot fail to parse merely because of the line
    // end.
    answer->resize(answer->size() - 2);
    int fieldCount = 0;
    std::size_t start = 0;
    // When no comma is left, the end of the text stands in for it: the last field is still checked
    // and counted, then start passes the size and the loop ends.
    for (std::size_t comma; start <= answer->size(); start = comma + 1, ++fieldCount) {
        comma = answer->find(',', start);
        if (comma == std::string::npos) comma = answer->size();
        EXPECT_FALSE(psusim::parseNumber(answer->substr(start, comma - start))) << *answer;
    }
    EXPECT_EQ(fieldCount, 4);
}

TEST(Sim, LongAnswerMakesAOneMegabytePollLine) {
    constexpr std::size_t size = 1024 * 1024;
    SimChild sim({"--port", "0", "--long-answer", std::to_string(size)});
    const int port = sim.listeningPort();
    ASSERT_GT(port, 0);
    LineClient client(port);
    client.send(pollLine + "\r\n*IDN?\r\n");
    auto answer = client.readUntil("\r\n");
    ASSERT_TRUE(answer);
    // The requested size leaves out the line end, which adds 2 bytes.
    EXPECT_EQ(answer->size(), size + 2);
    // The four ordinary fields come first, 18 characters with their commas, and the filling
    // follows as further fields.
    EXPECT_EQ(answer->substr(0, 18), "0.0000,0.0000,0,0,");
    EXPECT_EQ(answer->find('\r'), size);
    // Only the poll answer is lengthened, and the next answer starts right after its line end.
    EXPECT_EQ(client.readUntil("\r\n"), identity + "\r\n");
}

TEST(Sim, PortInUseIsReportedWithExitOne) {
    // Stays alive to the end of the test and so keeps the port taken.
    SimChild first({"--port", "0"});
    const int port = first.listeningPort();
    ASSERT_GT(port, 0);
    RunResult r = runSim({"--listen", "127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(r.exitCode, 1);
    // No listening line may appear when listening failed.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot listen"), std::string::npos) << r.err;
}

TEST(Sim, WrongCommandLinesExitWithTwo) {
    // Covers unknown options, stray words, missing values, numbers out of range or with trailing
    // characters, a flag given a value, options of the other mode, and payloads that are not hex
    // or have an odd number of digits.
    const std::vector<std::vector<std::string>> cases{
        {"--bogus"},
        {"-x"},
        {"stray"},
        {"--port"},
        {"--port", "70000"},
        {"--port", "12ab"},
        {"--listen", "127.0.0.1"},
        {"--listen", "not-an-address:8462"},
        {"--line-end", "crcr"},
        {"--load", "0"},
        {"--vmax", "-5"},
        {"--delay", "soon"},
        {"--reset-after", "0"},
        {"--idn-from-connection", "0=DELTA X"},
        {"--idn-from-connection", "DELTA X"},
        {"--silent=yes"},
        {"--count", "3"},  // belongs to --udp-send
        {"--udp-send", "127.0.0.1:9", "--payload", "0g"},
        {"--udp-send", "127.0.0.1:9", "--payload", "123"},
        {"--udp-send", "127.0.0.1"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        RunResult r = runSim(args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        // rfind from position 0 tests for a prefix: the message must open with the program's name.
        EXPECT_EQ(r.err.rfind("psusim: ", 0), 0u) << shown << "-> " << r.err;
    }
    RunResult help = runSim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--listen", "--record", "--trip-after-ms", "--udp-send", "SIM:TRIP", "--idn-from-connection N=TEXT"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

TEST(Sim, SignalEndsItCleanly) {
    SimChild sim({"--port", "0"});
    // Waiting for the listening line makes sure the process is up before it gets the signal.
    ASSERT_GT(sim.listeningPort(), 0);
    sim.terminate();
    // Exit code 0 means the signal was handled; a process killed by it would have no exit code of
    // its own.
    EXPECT_EQ(sim.waitExit(), 0);
}

TEST(Sim, UdpSenderSendsTheDatagramsAndExits) {
    struct Case {
        std::string payload;
        std::string bytes;
        int count;
    };
    // The last case sends two empty datagrams; UDP allows them, and each must still arrive as one
    // receive of 0 bytes.
    const Case cases[] = {
        {"0102030405", std::string("\x01\x02\x03\x04\x05", 5), 3},
        {"12AB", "\x12\xAB", 1},
        {"", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("payload " + c.payload);
        asio::io_context io;
        // Port 0 lets the system choose a free port, which is then passed on as the target. The
        // socket is bound before the sender runs, so nothing is lost.
        asio::ip::udp::socket receiver(io, {asio::ip::make_address("127.0.0.1"), 0});
        const auto target = "127.0.0.1:" + std::to_string(receiver.local_endpoint().port());
        RunResult r = runSim(
            {"--udp-send", target, "--payload", c.payload, "--count", std::to_string(c.count), "--interval", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Loopback datagrams are queued by now; a missing one times out the read.
        for (int i = 0; i < c.count; ++i) {
            std::array<char, 64> buf;
            std::size_t got = 0;
            bool done = false;
            // Received asynchronously because run_for can then limit the wait; a blocking receive
            // would hang on a missing datagram.
            receiver.async_receive(asio::buffer(buf), [&](asio::error_code ec, std::size_t n) {
                done = !ec;
                got = n;
            });
            // The context stops once it runs out of work, and without this the next run_for would
            // return at once.
            io.restart();
            io.run_for(10s);
            ASSERT_TRUE(done) << "datagram " << i;
            EXPECT_EQ(std::string(buf.data(), got), c.bytes);
        }
        // Nothing may be left over: the sender sent no more than the count asked for.
        EXPECT_EQ(receiver.available(), 0u);
    }
}

}  // namespace
