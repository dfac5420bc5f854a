/*
 * Checks the test of a value against a tolerance window, and the token by which a monitor reports
 * completion. A monitor is built from an action and a value source, while the window comes from
 * its public fields, set afterwards. Each Arm hands out a new token and marks the previous one as
 * superseded.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/commands/tolerance_window.h"

namespace {

struct WindowCase {
    double centre;
    double halfWidth;
    double value;
    bool inside;
};

class ToleranceWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ToleranceWindowTest, TestsTheValueAgainstTheWindow) {
    const WindowCase& c = GetParam();
    // Static so that the lambda can read it without a capture. It is assigned separately because a
    // static initializer would run for the first case only.
    static double value;
    value = c.value;
    ToleranceWindowMonitor m([] {}, [] { return value; });
    m.centre = c.centre;
    m.halfWidth = c.halfWidth;
    EXPECT_EQ(IsInToleranceWindow(m), c.inside) << c.centre << " +- " << c.halfWidth << " : " << c.value;
}

// An infinite centre is treated like NAN, as the window [0, 0], whereas a NAN half-width or value
// is never inside.
INSTANTIATE_TEST_SUITE_P(
    Windows, ToleranceWindowTest,
    ::testing::Values(WindowCase{10.0, 2.0, 12.0, true}, WindowCase{10.0, 2.0, 8.0, true},
                      WindowCase{10.0, 2.0, 12.0 + 1e-13, true},   // within the absolute tolerance
                      WindowCase{10.0, 2.0, 12.0 + 1e-9, false}, WindowCase{10.0, -2.0, 9.0, true},  // |half-width|
                      WindowCase{NAN, 2.0, 0.0, true},              // no centre: [0, 0]
                      WindowCase{NAN, 2.0, 1.0, false}, WindowCase{INFINITY, 2.0, 1e-13, true},
                      WindowCase{10.0, NAN, 10.0, false}, WindowCase{10.0, 2.0, NAN, false}));

TEST(ToleranceWindowMonitor, DefaultsAndTheCompletionToken) {
    int actions = 0;
    ToleranceWindowMonitor m([&actions] { ++actions; }, [] { return 0.0; });
    EXPECT_EQ(m.halfWidth, 2.0);
    EXPECT_EQ(m.dwellTime, 0.02);
    EXPECT_EQ(m.furtherLimit, 5.0);
    EXPECT_TRUE(std::isnan(m.centre));

    RtSharedPtr<CompletionToken> first = m.Arm();
    EXPECT_EQ(first->monitor, &m);
    EXPECT_EQ(first->reached, 0);
    EXPECT_EQ(first->superseded, 0);
    m.MarkReached();
    EXPECT_EQ(first->reached, 1);

    RtSharedPtr<CompletionToken> second = m.Arm();
    EXPECT_EQ(first->superseded, 1);
    EXPECT_EQ(second->superseded, 0);
    EXPECT_EQ(second->reached, 0);
    // One handle is the test's, the other the monitor's.
    EXPECT_EQ(second.UseCount(), 2u);
    m.RunAction();
    EXPECT_EQ(actions, 1);
}

}  // namespace
