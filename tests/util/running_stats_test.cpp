/*
 * Checks running count, sum, minimum, maximum and mean by feeding values in one at a time, then
 * checks that merging two such summaries gives what one summary of all the values would.
 */
#include "util/running_stats.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using psu::RunningStats;

RunningStats of(const std::vector<double>& values) {
    RunningStats s;
    for (double v : values) s.add(v);
    return s;
}

TEST(RunningStats, TakesTheFirstValueAsBothEndsAndMeansZeroWhenEmpty) {
    RunningStats s;
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.mean(), 0.0);
    // A negative first value is the maximum too: no start value stands in for one.
    s.add(-5.0);
    EXPECT_EQ(s.min, -5.0);
    EXPECT_EQ(s.max, -5.0);
    s.add(3.0);
    s.add(-1.0);
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.min, -5.0);
    EXPECT_EQ(s.max, 3.0);
    // (-5 + 3 - 1) / 3 = -1.
    EXPECT_DOUBLE_EQ(s.mean(), -1.0);
    s.reset();
    EXPECT_TRUE(s.empty());
    s.add(7.0);
    // 7 lies above the old minimum of -5, so a minimum that survived the reset would show here.
    EXPECT_EQ(s.min, 7.0) << "a reset forgets the old ends";
}

TEST(RunningStats, MergingIsTakingBothSetsOfValues) {
    const struct {
        const char* name;
        std::vector<double> a, b;
    } cases[] = {
        {"both hold values", {1.0, 4.0}, {-2.0, 3.0, 9.0}},
        {"the first is empty", {}, {2.0, 5.0}},
        {"the second is empty", {2.0, 5.0}, {}},
        {"both empty", {}, {}},
        {"one value each", {10.0}, {10.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningStats merged = of(c.a);
        merged.merge(of(c.b));
        std::vector<double> all = c.a;
        all.insert(all.end(), c.b.begin(), c.b.end());
        // The reference takes a's values, then b's, without merging: the first case gives count 5,
        // ends -2 and 9, sum 15.
        const RunningStats expected = of(all);
        EXPECT_EQ(merged.count, expected.count);
        // With both sets empty this compares ends that no value has set, so they must start out
        // equal; NaN would fail.
        EXPECT_EQ(merged.min, expected.min);
        EXPECT_EQ(merged.max, expected.max);
        EXPECT_DOUBLE_EQ(merged.sum, expected.sum);
    }
}

}  // namespace
