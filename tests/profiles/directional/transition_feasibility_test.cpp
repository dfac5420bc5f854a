#include "profiles/directional/transition_feasibility.h"

#include <gtest/gtest.h>

namespace {

// Forward window [-4, 1], backward window [-1, 4]: speeding up is gentle,
// braking strong.
const DirectionalLimitBox kBox{-2.0, 2.0, -4.0, 1.0, -1.0, 4.0, -10.0, 10.0};

struct TransitionCase {
    const char* name;
    PhasePlanePoint p0, p1;
    double jerk;
    bool feasible;
};

class CheckTransitionFeasibleTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(CheckTransitionFeasibleTest, Verdict) {
    const TransitionCase& c = GetParam();
    EXPECT_EQ(CheckTransitionFeasible(c.p0, c.p1, c.jerk, kBox, PlannerTolerance), c.feasible);
}

// v(a) = v0 + (a^2 - a0^2)/(2j) on a transition of jerk j.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTransitionFeasibleTest,
    ::testing::Values(
        TransitionCase{"IdenticalPointsAnyJerk", {0.5, 0.5}, {0.5, 0.5}, 10.0, true},
        TransitionCase{"IdenticalPointsNegativeJerk", {0.5, 0.5}, {0.5, 0.5}, -3.0, true},
        TransitionCase{"ZeroJerkAdmissible", {0.5, 0.5}, {1.0, 0.5}, 0.0, true},
        TransitionCase{"EndPointOutside", {0.5, 0.5}, {1.0, 2.0}, 10.0, false},
        // Forward, 0 -> 2 -> 0 in acceleration passes a = 1 with v > 0.
        // Falling from 3 to 0 passes a = 1 at v = 0.3: the forward bound is
        // broken inside the transition though both ends are admissible.
        TransitionCase{"PassesForwardBoundInside", {-0.1, 3.0}, {0.35, 0.0}, -10.0, false},
        // The same transition entirely at negative velocity meets the
        // backward window only.
        TransitionCase{"SameEntirelyBackward", {-1.1, 3.0}, {-0.65, 0.0}, -10.0, true},
        TransitionCase{"EndOutsideItsWindow", {-0.01, 0.0}, {-0.01 + 9.0 / 20.0, 3.0}, 10.0, false},
        // Rising past the forward bound at velocity below zero is allowed.
        TransitionCase{"CrossBoundBeforeTurning", {-0.5, 0.0}, {-0.5 + 9.0 / 20.0, 3.0}, 10.0, true},
        // Arriving at the widened forward maximum from above while moving
        // forward.
        TransitionCase{"ArrivesAtBoundFromOutside", {-0.1, 1.5}, {0.05, 1.0 + 1e-10}, -10.0, false}));

TEST(CheckTransitionChainFeasible, NoPhasesIsPointTest) {
    PhaseRecord recs[2] = {};
    uint32_t n = 0;
    const PhaseBuffer b{1, &n, recs};
    recs[0] = {1.0, 0.5, 0.0, 0.0, 0.0};
    EXPECT_TRUE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
    recs[0] = {1.0, 3.0, 0.0, 0.0, 0.0};  // 3 allowed only backward
    EXPECT_FALSE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
    recs[0] = {-1.0, 3.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
    recs[0] = {0.0, -4.0, 0.0, 0.0, 0.0};  // standstill: either window
    EXPECT_TRUE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
}

TEST(CheckTransitionChainFeasible, FirstFailingPhaseDecides) {
    PhaseRecord recs[3] = {{0.0, 0.0, 0.0, 10.0, 0.0}, {0.05, 1.0, 0.0, 0.0, 0.1}, {0.15, 1.0, 0.0, 0.0, 0.2}};
    uint32_t n = 2;
    const PhaseBuffer b{2, &n, recs};
    EXPECT_TRUE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
    recs[1].jerk = 10.0;  // the second phase would have to rise, but ends at the same acceleration
    recs[2] = {0.15 + 0.0, 2.0, 0.0, 0.0, 0.2};
    EXPECT_FALSE(CheckTransitionChainFeasible(b, kBox, PlannerTolerance));
}

struct SaturationCase {
    const char* name;
    PhaseRecord recs[3];
    uint32_t count;
    bool unsaturated;
};

class HasUnsaturatedPhaseTest : public ::testing::TestWithParam<SaturationCase> {};

TEST_P(HasUnsaturatedPhaseTest, Verdict) {
    SaturationCase c = GetParam();
    const PhaseBuffer b{2, &c.count, c.recs};
    EXPECT_EQ(HasUnsaturatedPhase(b, kBox, PlannerTolerance), c.unsaturated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HasUnsaturatedPhaseTest,
    ::testing::Values(
        SaturationCase{"JerksAtLimits", {{0, 0, 0, 10, 0}, {0.05, 1, 0, -10, 0.1}, {0.1, 0, 0, 0, 0.2}}, 2, false},
        SaturationCase{"HalfJerk", {{0, 0, 0, 5, 0}, {0.1, 1, 0, 0, 0.2}, {}}, 1, true},
        SaturationCase{"HoldAtForwardBound", {{0.5, 1, 0, 0, 0}, {1.5, 1, 0, 0, 1}, {}}, 1, false},
        SaturationCase{"HoldInsideForwardWindow", {{0.5, 0.5, 0, 0, 0}, {1.0, 0.5, 0, 0, 1}, {}}, 1, true},
        SaturationCase{"CruiseAtVmax", {{2, 0, 0, 0, 0}, {2, 0, 2, 0, 1}, {}}, 1, false},
        SaturationCase{"CruiseBelowVmax", {{1, 0, 0, 0, 0}, {1, 0, 1, 0, 1}, {}}, 1, true},
        SaturationCase{"SecondCruise", {{2, 0, 0, 0, 0}, {2, 0, 2, 0, 1}, {2, 0, 4, 0, 2}}, 2, true},
        SaturationCase{"HoldAtBackwardBound", {{-1.5, 4, 0, 0, 0}, {-0.5, 4, 0, 0, 0.25}, {}}, 1, false},
        // Holding the backward maximum on into forward motion breaks the
        // forward bound, which differs.
        SaturationCase{"BackwardHoldTurnsForward", {{-0.5, 4, 0, 0, 0}, {0.5, 4, 0, 0, 0.25}, {}}, 1, true},
        // At standstill a forward bound counts, whatever the step order.
        SaturationCase{"StandstillAtForwardBound", {{0.0, 1, 0, 0, 0}, {1.0, 1, 0, 0, 1}, {}}, 1, false}));

}  // namespace
