#include "runtime/util/time_units.h"

#include <cmath>

#include <gtest/gtest.h>

TEST(DurationSecondsToNs, ConvertsAndSaturates) {
    EXPECT_EQ(DurationSecondsToNs(0.0), 0);
    EXPECT_EQ(DurationSecondsToNs(1.5), 1500000000);
    EXPECT_EQ(DurationSecondsToNs(-2.0), 0);
    EXPECT_EQ(DurationSecondsToNs(NAN), 0);
    // A request's 1e107 s would not fit the clock; its sum with a clock time must.
    EXPECT_EQ(DurationSecondsToNs(1.7e107), kLongestDurationNs);
    EXPECT_EQ(DurationSecondsToNs(INFINITY), kLongestDurationNs);
    EXPECT_GT(INT64_MAX - kLongestDurationNs, 2 * kLongestDurationNs);
}
