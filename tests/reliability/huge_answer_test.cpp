// A supply that answers at length, with the communication window open: the
// identity label stays one short line, log entries are cut with their length
// noted, and detailed logging of megabyte answers keeps the polls and the window
// going.

#include <QLabel>
#include <QTextBlock>
#include <iostream>
#include <regex>

#include "gui/comm_fixture.h"
#include "gui/comm_controls.h"
#include "reliability_support.h"

using namespace psutest;
using namespace reliability;

class HugeAnswers : public CommWindowTest {};

TEST_F(HugeAnswers, LabelsAndLogStayBoundedAndDetailedLoggingKeepsUp) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const long rssStart = rssKb();
    // Started before the watch: the start waits on this thread for the child to listen.
    SimProcess sim({"--idn-bytes", "900000", "--long-answer", "1000000"});
    GapWatch gaps;
    connectTo(sim);

    ASSERT_TRUE(waitForMessage("Running...", 30000));
    EXPECT_TRUE(commtest::identityLabel(w)->text().startsWith("DELTA"));
    EXPECT_TRUE(commtest::identityLabel(w)->text().endsWith("..."));
    EXPECT_LE(commtest::identityLabel(w)->text().size(), 83);
    const QRegularExpression idnEntry("^DELTA.*\\.\\.\\. \\[900000 bytes in all\\]$");
    EXPECT_TRUE(waitForMessageMatching(idnEntry));

    // Detailed logging: every poll's answer in the log, cut, with the values read from it.
    commtest::action(w, "logingmi")->trigger();
    const int pollsBefore = static_cast<int>(sim.lines().size());
    const QRegularExpression detailed(
        "^\\d+ \\[[^\\]]{1,2048}\\.\\.\\. \\[1000000 bytes in all\\]\\] -?\\d+\\.\\d\\d -?\\d+\\.\\d\\d \\d+ \\d+$");
    ASSERT_TRUE(waitForMessageMatching(detailed, 30000)) << messages().join('\n').left(2000).toStdString();
    ASSERT_TRUE(waitForRecord(
        sim, [&](const auto& lines) { return static_cast<int>(lines.size()) >= pollsBefore + 30; }, 60000));

    int longest = 0;
    for (QTextBlock b = commtest::logView(w)->document()->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, static_cast<int>(b.length()));
    gaps.stop();
    const long rss = rssKb();
    std::cout << "[ measured ] huge answers: longest log line " << longest << " characters, longest window-thread gap "
              << gaps.longestGapMs() << " ms over " << gaps.ticks() << " ticks, RSS " << rss / 1024 << " MB (start "
              << rssStart / 1024 << " MB)\n";
    EXPECT_LT(longest, 4096 + 100);
    EXPECT_LT(gaps.longestGapMs(), floodStallBoundMs);
    EXPECT_LT(rss - rssStart, rssGrowthBoundKb);
}
