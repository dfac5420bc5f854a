// Each strategy of the fixed-duration cascade on requests made from profiles
// of its own shape, called on its own.
#include <gtest/gtest.h>

#include "fixed_duration_support.h"
#include "profiles/fixed_duration/fixed_duration.h"

namespace {

using fdtest::Request;

bool RunStrategy(FixedDurationSolver& s, int order, double T, const LimitBox& L, const MotionState1D& S,
                 const MotionState1D& X) {
    switch (order) {
        case 1: return s.TryLimitJerkThreePhase(T, L, S, X);
        case 2: return s.TryTwoPhase(T, L, S, X);
        case 3: return s.TrySymmetricThreePhase(T, L, S, X);
        case 4: return s.TryAccelerationLimitFourPhase(T, L, S, X, false);
        case 5: return s.TryAccelerationLimitFourPhase(T, L, S, X, true);
        case 6: return s.TryDoubleAccelerationLimitFivePhase(T, L, S, X);
        case 7: return s.TryCruiseAtVelocityLimit(T, L, S, X, true);
        case 8: return s.TryCruiseAtVelocityLimit(T, L, S, X, false);
        case 9: return s.TryTouchVelocityLimitFivePhase(T, L, S, X);
        case 10: return s.TryVelocityLimitCruiseBisection(T, L, S, X);
        case 11: return s.TryAccelerationLimitCruiseSixPhase(T, L, S, X, false);
        case 12: return s.TryAccelerationLimitCruiseSixPhase(T, L, S, X, true);
    }
    return false;
}

Request Relative(const Request& r) {
    Request o = r;
    o.start.position = 0.0;
    o.target.position = r.target.position - r.start.position;
    return o;
}

class StrategyOnItsShape : public ::testing::TestWithParam<int> {};

TEST_P(StrategyOnItsShape, FindsAProfile) {
    const int kind = GetParam();
    fdtest::ShapeRandom g(1000 + kind);
    int drawn = 0, solved = 0;
    for (int tries = 0; drawn < 200 && tries < 100000; ++tries) {
        Request r;
        if (!fdtest::DrawShapeRequest(kind, g, r)) continue;
        ++drawn;
        const Request rel = Relative(r);
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        FixedDurationSolver solver(b);
        if (!RunStrategy(solver, kind, rel.duration, rel.limits, rel.start, rel.target)) {
            EXPECT_EQ(b.Count(), 0u);
            continue;
        }
        ++solved;
        EXPECT_TRUE(fdtest::IsSoundPlan(b, rel)) << "draw " << drawn;
    }
    ASSERT_EQ(drawn, 200);
    // The bisection may settle on another root of its bracket now and then.
    EXPECT_GE(solved, kind == fdtest::kVelocityLimitCruise ? 190 : 200);
}

INSTANTIATE_TEST_SUITE_P(Orders, StrategyOnItsShape, ::testing::Range(1, 13));

// ---- cases of single strategies ------------------------------------------------------

TEST(StrategyCases, TwoPhaseOneConstantJerk) {
    // g = 0 exactly: one jerk over the whole duration reaches the target.
    const LimitBox box{-5, 5, -5, 5, -2, 2};
    const MotionState1D s{0.0, 0.0, 0.0};
    const MotionState1D x{0.5, 1.0, 1.0 / 6.0};
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    ASSERT_TRUE(solver.TryTwoPhase(1.0, box, s, x));
    ASSERT_EQ(b.Count(), 1u);
    EXPECT_NEAR(b.records[0].jerk, 1.0, 1e-12);
}

TEST(StrategyCases, SymmetricThreePhaseWithoutAccelerationChange) {
    // Da = 0: the jerks are {d, -d, d}.
    const LimitBox box{-5, 5, -5, 5, -2, 2};
    const MotionState1D s{0.0, 0.3, 0.0};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(s, {{0.8, 0.2}, {-0.8, 0.6}, {0.8, 0.4}}, box, x, T));
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    ASSERT_TRUE(solver.TrySymmetricThreePhase(T, box, s, x));
    ASSERT_EQ(b.Count(), 3u);
    EXPECT_NEAR(b.records[0].jerk, 0.8, 1e-9);
    EXPECT_NEAR(b.records[1].jerk, -0.8, 1e-9);
    EXPECT_NEAR(b.records[2].jerk, 0.8, 1e-9);
    EXPECT_NEAR(b.records[2].time - b.records[1].time, T / 2, 1e-9);
}

TEST(StrategyCases, ThreePhaseEndsWithoutJerkOnAVelocityBound) {
    // Target {vmax, 0}: the last phase has no jerk, so the velocity does not
    // come down onto the bound from above.
    const LimitBox box{-1, 1, -2, 2, -1, 1};
    const MotionState1D s{0.0, 0.0, 0.0};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(s, {{1.0, 1.0}, {-1.0, 1.0}, {0.0, 0.7}}, box, x, T));
    ASSERT_NEAR(x.velocity, 1.0, 1e-15);
    x.velocity = 1.0;
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    ASSERT_TRUE(solver.TryLimitJerkThreePhase(T, box, s, x));
    EXPECT_EQ(b.records[b.Count() - 1].jerk, 0.0) << test::Dump(b);
    EXPECT_TRUE(fdtest::IsSoundPlan(b, {s, x, box, T}));
}

TEST(StrategyCases, CruiseCompositeSkipsAnUnreachableBound) {
    // From rest, vmax = 3 cannot be reached within T = 1 with amax = 1; the
    // lower bound neither: nothing is planned.
    const LimitBox box{-3, 3, -1, 1, -1, 1};
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    EXPECT_FALSE(solver.TryCruiseAtVelocityLimit(1.0, box, {0, 0, 0}, {0.2, 0, 0.1}, false));
    EXPECT_FALSE(solver.TryCruiseAtVelocityLimit(1.0, box, {0, 0, 0}, {0.2, 0, 0.1}, true));
    EXPECT_EQ(b.Count(), 0u);
}

TEST(StrategyCases, CruiseCompositeOrdersItsParts) {
    // A long move from rest: without the mirror the profile ends with the
    // time-optimal change from the bound to the target; with it, it starts
    // with the time-optimal change from the start to the bound.
    const LimitBox box{-1, 1, -1, 1, -1, 1};
    const MotionState1D s{0, 0, 0};
    const MotionState1D x{0, 0, 10};
    const double T = 14.0;
    for (bool mirror : {false, true}) {
        SevenPhaseProfile p;
        const PhaseBuffer b = p.Buffer();
        FixedDurationSolver solver(b);
        ASSERT_TRUE(solver.TryCruiseAtVelocityLimit(T, box, s, x, mirror)) << mirror;
        EXPECT_TRUE(fdtest::IsSoundPlan(b, {s, x, box, T})) << mirror;
        // The optimal change from rest to vmax = 1 takes 2 s: jmax for 1 s,
        // jmin for 1 s; from the bound back to rest the same mirrored.
        const uint32_t n = b.Count();
        if (mirror) {
            EXPECT_NEAR(b.records[1].time, 1.0, 1e-9) << test::Dump(b);
            EXPECT_NEAR(b.records[2].time, 2.0, 1e-9) << test::Dump(b);
            EXPECT_NEAR(b.records[2].velocity, 1.0, 1e-9);
        } else {
            EXPECT_NEAR(b.records[n - 1].time, T - 1.0, 1e-9) << test::Dump(b);
            EXPECT_NEAR(b.records[n - 2].time, T - 2.0, 1e-9) << test::Dump(b);
            EXPECT_NEAR(b.records[n - 2].velocity, 1.0, 1e-9);
        }
    }
}

TEST(StrategyCases, BisectionNeedsAStartAcceleration) {
    // {G, L, 0, L, E} from a0 = 0.5 up to vmax = 1, ending at rest
    // acceleration: solvable as drawn. The same motion run backwards starts
    // with a0 = 0, which ends the strategy at once, although its mirrored
    // pass would be exactly the problem just solved.
    const LimitBox box{-2, 1, -2, 2, -1.5, 1.5};
    const MotionState1D y{0.2, 0.5, 0.0};
    const double single = y.acceleration * y.acceleration / (2 * (y.velocity - box.vmax));
    const double c = 0.5 * single;
    const double t1 = fdtest::RampToVelocity(y.velocity, y.acceleration, box.vmax, box.jmin, c);
    ASSERT_GT(t1, 0.0);
    const std::vector<fdtest::Phase> ph = {{box.jmin, t1}, {c, -(y.acceleration + box.jmin * t1) / c}, {0.0, 1.0},
                                           {c, 0.5}, {box.jmax, -c * 0.5 / box.jmax}};
    MotionState1D x;
    double T;
    ASSERT_TRUE(fdtest::RunShape(y, ph, box, x, T, 1e-12));
    x.acceleration = 0.0;
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    FixedDurationSolver solver(b);
    ASSERT_TRUE(solver.TryVelocityLimitCruiseBisection(T, box, y, x));
    const Request other = Relative(fdtest::Reversed({y, x, box, T}));
    ASSERT_EQ(other.start.acceleration, 0.0);
    EXPECT_FALSE(solver.TryVelocityLimitCruiseBisection(other.duration, other.limits, other.start, other.target));
    EXPECT_EQ(b.Count(), 0u);
}

}  // namespace
