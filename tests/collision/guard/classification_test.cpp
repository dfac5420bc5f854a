/*
 * Checks the decisions a guard makes before it changes a setpoint. A setpoint is classed by where
 * it and its own braking lie relative to the braking of the last state, and the class maps to a
 * guard state. The required gap then follows from the member types on each side, and grows when a
 * member stands beyond its free limit.
 */
#include "collision/guard/classification.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collision_test_support.h"

namespace {

using namespace collision_test;

constexpr int32_t kSpace = 4;

CaDynamicLimits Limits() { return {-3.0, 3.0, -1.0, 1.0, -10.0, 10.0, kSpace}; }

struct ClassifyFixture : ::testing::Test {
    // The cache gets no space graph, so it can predict in kSpace but not in a space that would
    // need converting.
    ClassifyFixture() { own.ResetCache(CaStopProfileSource(Limits()), RtSharedPtr<CSpaceGraph>()); }
    // The last state moving forward at 1 m/s, and where its braking (planned
    // afresh) is 0.1 s later.
    const TimedMotionState last = MakeTimedMotionState(1.0, 0.0, 0.0, kSpace, kT0);
    const CaTimeStamp later = StampPlusSeconds(kT0, 0.1);
    // Planned directly and not through the cache, as an independent reference. At full jerk of -10
    // the acceleration reaches -1 after 0.1 s, with velocity 0.95 and position about 0.0983.
    CaEvaluation OnBraking() const {
        return Braking({1.0, 0.0, 0.0}, Limits().Box(), kSpace).EvaluateAt(later);
    }
    TimedMotionState Off(double dp, double dv) const {
        const CaEvaluation e = OnBraking();
        return MakeTimedMotionState(e.state.state.velocity + dv, e.state.state.acceleration,
                                    e.state.state.position + dp, kSpace, later);
    }
    CaPredictionCache own;
};

TEST_F(ClassifyFixture, ASetpointIsClassifiedAgainstTheBrakingTrajectory) {
    ASSERT_TRUE(OnBraking().valid);
    struct Case {
        double dp, dv;
        int32_t stateCode, expected;
    };
    // Code 2 watches both directions, 3 forward, 4 backward, and 7 neither. In the mixed cases a
    // lead of 1e-4 at 0.5 less speed is used up after about 0.2 ms; a one-way code then reports
    // its own direction.
    const Case cases[] = {
        {0.0, 0.0, 2, kCaClassBraking},     // exactly on it
        {0.5e-7, 0.0, 2, kCaClassBraking},  // within the tolerance
        {0.01, 0.0, 2, kCaClassForward},
        {-0.01, 0.0, 2, kCaClassBackward},
        {-0.01, 0.0, 3, kCaClassUnwatched},  // forward only: backward is not guarded
        {-0.01, 0.0, 4, kCaClassBackward},
        {0.01, 0.0, 4, kCaClassUnwatched},
        {0.01, 0.0, 7, 0},
        // Ahead but slower: its own braking still stays ahead everywhere.
        {0.01, -0.001, 2, kCaClassForward},
        // Ahead but much slower: its braking ends behind (both directions).
        {1e-4, -0.5, 2, kCaClassMixed},
        {1e-4, -0.5, 3, kCaClassForward},
        {1e-4, -0.5, 4, kCaClassBackward},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifySetpoint(own, last, Off(c.dp, c.dv), c.stateCode), c.expected) << c.dp << " " << c.dv;
    // The handles taken from the cache while classifying must all have been given back.
    EXPECT_EQ(own.Busy(), 0);
}

TEST(ClassificationTest, GuardStatesOfTheClasses) {
    // Indexed by the raw class number, so renumbering the classes breaks this table.
    const int32_t expected[] = {kGuardNone, kGuardForward, kGuardUnwatched, kGuardBackward, kGuardForward,
                                kGuardBraking, kGuardNone};
    for (int32_t c = 0; c <= 6; ++c) EXPECT_EQ(GuardStateOfClass(c), expected[c]) << c;
}

TEST(ClassificationTest, PredictionsInDifferentSpacesHaveNoDifference) {
    CaPredictionCache cache;
    cache.ResetCache(CaStopProfileSource(Limits()), RtSharedPtr<CSpaceGraph>());
    CaCachedPrediction a, b;
    {
        // The prediction is copied out, so the handle can go at the end of the block before the
        // next lookup.
        const CaPredictionHandle h = cache.Lookup(MakeTimedMotionState(1.0, 0.0, 0.0, kSpace, kT0), kSpace);
        a = *h;
    }
    {
        const CaPredictionHandle h = cache.Lookup(MakeTimedMotionState(1.0, 0.0, 0.0, 9, kT0), 9);
        b = *h;  // no graph: not valid
    }
    EXPECT_FALSE(DifferenceOfPredictions(a, b).IsValid());
    EXPECT_TRUE(DifferenceOfPredictions(a, a).IsValid());
    b = a;
    // Equal in all but the reference time: a shift of 1e-15 s is enough to refuse the difference.
    b.SetReferenceTime(StampPlusSeconds(kT0, 1e-15));
    EXPECT_FALSE(DifferenceOfPredictions(a, b).IsValid());
}

TEST(ClassificationTest, RequiredGapByMemberTypes) {
    struct Case {
        int32_t side, ownType;
        double ownGap;
        int32_t nbType;
        double nbGap, expected;
    };
    constexpr double kMax = 1.7976931348623157e308;
    const Case cases[] = {
        {1, 1, 2.0, 1, 3.0, 3.0},   // axis, neighbour behind: max(0, neighbour's)
        {1, 1, 2.0, 1, -1.0, 0.0},  //   never below 0
        {1, 2, 2.0, 1, 3.0, 3.0},   // mover: max(own, neighbour's)
        {1, 2, 5.0, 2, 3.0, 5.0},
        {0, 1, 2.0, 1, 3.0, 2.0},   // axis ahead of type 1: max(own, 0)
        {0, 1, 2.0, 2, 3.0, 3.0},   // neighbour ahead a mover: its gap too
        {0, 1, -1.0, 1, 3.0, 0.0},
        {0, 7, 2.0, 1, 3.0, kMax},  // unknown type: no motion allowed
        {1, 1, 2.0, 7, 3.0, kMax},
    };
    for (const Case& c : cases) {
        const CaGapResult r = RequiredGapOfView(c.side, c.ownType, c.ownGap, c.nbType, c.nbGap, kSpace);
        EXPECT_EQ(r.gap, c.expected) << c.side << " " << c.ownType << " " << c.nbType;
        EXPECT_EQ(r.spaceId, kSpace);
    }
    EXPECT_EQ(RequiredGapOfView(2, 1, 2.0, 1, 3.0, kSpace).spaceId, kNoSpaceId);
    // The neighbour's NaN has to survive the maximum; std::fmax would drop it and return 2.
    EXPECT_TRUE(std::isnan(RequiredGapOfView(1, 2, 2.0, 2, std::nan(""), kSpace).gap));
}

TEST(ClassificationTest, StandingBeyondTheFreeLimitAddsTheOverlap) {
    const CaSpaceConverter none;
    CaFreeLimitsSlot f;
    // The position 10.002 is 0.002 beyond the upper limit 10, which adds to the forward gap but
    // not to the backward one. At -5.5 it is 0.5 below the lower limit, giving 3.5 backwards.
    f.limits = {-5.0, 10.0, 10.002, 0, kSpace};
    f.engaged = 1;
    const CaGapResult required{3.0, kSpace};
    EXPECT_NEAR(AdjustRequiredGap(required, kGuardForward, &f, none).gap, 3.002, 1e-12);
    EXPECT_EQ(AdjustRequiredGap(required, kGuardBackward, &f, none).gap, 3.0);
    EXPECT_EQ(AdjustRequiredGap(required, kGuardForward, nullptr, none).gap, 3.0);
    EXPECT_EQ(AdjustRequiredGap(required, kGuardBraking, &f, none).spaceId, kNoSpaceId);
    f.limits.position = -5.5;
    EXPECT_NEAR(AdjustRequiredGap(required, kGuardBackward, &f, none).gap, 3.5, 1e-12);
    f.engaged = 0;
    EXPECT_EQ(AdjustRequiredGap(required, kGuardBackward, &f, none).gap, 3.0);
    // An overlap in a space the required gap cannot be reached from.
    f.engaged = 1;
    // The empty converter cannot bring an overlap from space 9 into kSpace, so the result loses
    // its space id instead of keeping the plain 3.0.
    f.limits.spaceId = 9;
    EXPECT_EQ(AdjustRequiredGap(required, kGuardBackward, &f, none).spaceId, kNoSpaceId);
}

}  // namespace
