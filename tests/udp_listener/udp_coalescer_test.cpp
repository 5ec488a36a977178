// Merging UDP reports: no more than one per interval, the last datagram shown,
// the merged ones counted. The time is passed in, so no clock is needed.

#include <gtest/gtest.h>

#include "udp_listener/udp_coalescer.h"

namespace {

const asio::ip::address sender = asio::ip::make_address("10.0.0.5");

void add(psu::UdpCoalescer& c, std::vector<uint8_t> bytes) { c.add(sender, bytes.data(), bytes.size()); }

}  // namespace

TEST(UdpCoalescer, AQuietDatagramGoesAtOnceAFloodIsMergedPerInterval) {
    psu::UdpCoalescer c(50);
    EXPECT_FALSE(c.take(0));  // nothing held

    add(c, {0x01, 0x02});
    auto r = c.take(1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "<UDP 10.0.0.5 [01 02]");
    EXPECT_EQ(r->number, 0x0102u);
    EXPECT_FALSE(c.take(1001));

    // Three more within the interval: held, then one report for all of them.
    add(c, {0xAA});
    add(c, {0xBB});
    add(c, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});
    EXPECT_EQ(c.held(), 3u);
    EXPECT_FALSE(c.take(1049));
    r = c.take(1050);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "<UDP 10.0.0.5 [01 02 03 04 05 06 07 08] (2 more)");
    EXPECT_EQ(r->number, 0x01020304u);
    EXPECT_EQ(c.held(), 0u);

    // A late one after a quiet spell is alone again, however long the wait.
    add(c, {});
    r = c.take(5000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "<UDP 10.0.0.5 []");
    EXPECT_EQ(r->number, 0u);
}

TEST(UdpCoalescer, DueTimeTellsTheListenerHowLongItMaySleep) {
    psu::UdpCoalescer c(50);
    EXPECT_FALSE(c.dueMs(0));  // nothing held: sleep until a datagram comes
    add(c, {0x01});
    EXPECT_EQ(c.dueMs(1000), 1000);  // the first one goes at once
    ASSERT_TRUE(c.take(1000));
    EXPECT_FALSE(c.dueMs(1001));
    add(c, {0x02});
    EXPECT_EQ(c.dueMs(1010), 1050);  // held until the interval has passed
    EXPECT_FALSE(c.take(1049));
    EXPECT_EQ(c.dueMs(1070), 1070);  // overdue: at once
    EXPECT_TRUE(c.take(1070));
}

TEST(UdpCoalescer, AMillionDatagramsMakeOneReportPerInterval) {
    psu::UdpCoalescer c(50);
    int reports = 0;
    uint64_t counted = 0;
    // 220 000 a second for five seconds, asked for a report after each one.
    for (int i = 0; i < 1100000; ++i) {
        const int64_t now = i / 220;
        const uint8_t byte = static_cast<uint8_t>(i);
        c.add(sender, &byte, 1);
        if (auto r = c.take(now)) {
            ++reports;
            const auto more = r->text.find(" (");
            counted += 1 + (more == std::string::npos ? 0 : std::stoull(r->text.substr(more + 2)));
        }
    }
    EXPECT_LE(reports, 5000 / 50 + 1);
    EXPECT_EQ(counted + c.held(), 1100000u);
}

TEST(UdpCoalescer, MergedTextCountsTheOthers) {
    EXPECT_EQ(psu::mergedReportText("<UDP 1.2.3.4 [01]", 0), "<UDP 1.2.3.4 [01]");
    EXPECT_EQ(psu::mergedReportText("<UDP 1.2.3.4 [01]", 41), "<UDP 1.2.3.4 [01] (41 more)");
}
