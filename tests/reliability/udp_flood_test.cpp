// A flood of UDP datagrams at the listener of a real communication window: the
// reports are merged (at most 20 a second, "(N more)" where datagrams were merged),
// the window keeps handling its events, the log keeps its line bound, memory stays
// bounded, the listener still hears a datagram afterwards, and its Stop (run when
// the window goes) returns promptly.

#include <QElapsedTimer>
#include <QTextDocument>
#include <iostream>
#include <regex>
#include <sys/wait.h>

#include "gui/comm_fixture.h"
#include "gui/comm_controls.h"
#include "reliability_support.h"

using namespace psutest;
using namespace reliability;

namespace {

// Keeps the text of every UDP report the window logs.
struct ReportTap {
    std::vector<std::string> texts;
};

}  // namespace

class UdpFlood : public CommWindowTest {};

TEST_F(UdpFlood, TwentyThousandDatagramsLeaveTheWindowResponsive) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->udpListener().boundPort() != 0; }, 10000));
    const std::string target = "127.0.0.1:" + std::to_string(w->udpListener().boundPort());
    ASSERT_TRUE(waitForMessage("UDP listener started"));
    const long rssStart = rssKb();
    ReportTap tap;
    QObject::connect(w.get(), &psu::CommWindow::udpReportShown, w.get(),
                     [&tap](const QString& text) { tap.texts.push_back(text.toStdString()); });
    // Reports are counted from here on, so the time they are held to starts here too:
    // senders start sending while the others are still being spawned.
    QElapsedTimer flooding;
    flooding.start();

    GapWatch gaps;
    int mostLines = 0;
    QTimer lineWatch;
    QObject::connect(&lineWatch, &QTimer::timeout,
                     [&] { mostLines = std::max(mostLines, commtest::logView(w)->document()->blockCount()); });
    lineWatch.start(5);

    // Ten senders side by side, 2000 datagrams each, one per millisecond: 20 000 in about 2 s.
    constexpr int senders = 10;
    constexpr int perSender = 2000;
    std::vector<int> pids;
    for (int i = 0; i < senders; ++i)
        pids.push_back(spawnSim({"--udp-send", target, "--payload", "0102030405060708090a", "--count",
                                 std::to_string(perSender), "--interval", "1"}));
    for (int pid : pids) {
        ASSERT_GT(pid, 0);
        int status = -1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000))
            << "a sender did not finish";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const qint64 floodMs = flooding.elapsed();
    std::cout << "[ measured ] " << senders * perSender << " datagrams sent in " << floodMs << " ms\n";
    int status = -1;
    // The reports of the flood have been taken, merged.
    const QRegularExpression floodLine("^<UDP 127\\.0\\.0\\.1 \\[01 02 03 04 05 06 07 08\\] \\(\\d+ more\\)$");
    EXPECT_TRUE(waitForMessageMatching(floodLine));

    // The listener still hears a single datagram after the flood, and shows it last.
    const int single = spawnSim({"--udp-send", target, "--payload", "abcd"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitpid(single, &status, WNOHANG) == single; }, 20000));
    const QRegularExpression singleLine("^<UDP 127\\.0\\.0\\.1 \\[AB CD\\]( \\(\\d+ more\\))?$");
    EXPECT_TRUE(waitForMessageMatching(singleLine, 20000));
    EXPECT_EQ(w->statusBar()->currentMessage(), " UDP: 0000ABCD");

    // Every report was one line of the last datagram and the merged count. (Their
    // sum is no exact count here: a report the window takes late shows the slot's
    // latest text, as it always has; the listener's own test counts exactly.)
    uint64_t counted = 0;
    const std::regex reportText(R"(^<UDP 127\.0\.0\.1 \[[0-9A-F ]*\]( \((\d+) more\))?$)");
    for (const std::string& text : tap.texts) {
        std::smatch m;
        if (text == "UDP listener started") continue;
        ASSERT_TRUE(std::regex_match(text, m, reportText)) << text;
        counted += 1 + (m[2].matched ? std::stoull(m[2].str()) : 0);
    }
    const double floodSeconds = static_cast<double>(flooding.elapsed()) / 1000.0;
    std::cout << "[ measured ] " << tap.texts.size() << " reports for " << counted << " datagrams in " << floodSeconds
              << " s\n";
    EXPECT_LE(static_cast<double>(tap.texts.size()), floodSeconds * 20 + 3);
    QObject::disconnect(w.get(), &psu::CommWindow::udpReportShown, nullptr, nullptr);

    lineWatch.stop();
    gaps.stop();
    mostLines = std::max(mostLines, commtest::logView(w)->document()->blockCount());
    const long rss = rssKb();
    std::cout << "[ measured ] UDP flood: longest window-thread gap " << gaps.longestGapMs() << " ms over "
              << gaps.ticks() << " ticks, most log lines " << mostLines << ", RSS " << rss / 1024 << " MB (start "
              << rssStart / 1024 << " MB)\n";
    EXPECT_GT(gaps.ticks(), floodMinTicks);  // the watch ran through the flood
    EXPECT_LT(gaps.longestGapMs(), floodStallBoundMs);
    EXPECT_LE(mostLines, 71);
    EXPECT_LT(rss - rssStart, rssGrowthBoundKb);

    // The window's end stops the listener.
    QElapsedTimer stopping;
    stopping.start();
    w.reset();
    const qint64 stopMs = stopping.elapsed();
    std::cout << "[ measured ] window end with the listener's Stop: " << stopMs << " ms\n";
    EXPECT_LT(stopMs, 2000);
}
