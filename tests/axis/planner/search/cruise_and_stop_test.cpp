#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/search/cruise_and_stop.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner_test_support.h"
#include "switch_candidates_checks.h"

using namespace planner_test;
using namespace candidate_check;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

ExtendedPosition Offset(const ExtendedPosition& p, double d) {
    ExtendedPosition r = p;
    r.AddDouble(d);
    return r;
}

bool SamePosition(const ExtendedPosition& a, const ExtendedPosition& b) {
    return a.millions == b.millions && BitEqual(a.remainder, b.remainder);
}

// Where the stop of the limits from a state ends.
ExtendedPosition StopEnd(const KnotSample& s, const LimitRecord& L, const HigherLimits& H) {
    KnotBuffer11 b;
    b.Reset(s);
    EXPECT_TRUE(AppendStopForLimits(L, H, b.View()));
    return b.knots[b.count - 1].position;
}

// Limits of every class: the deceleration equal to the acceleration every
// fourth case, a higher deceleration or a higher jerk every third.
struct RandomLimits {
    LimitRecord L;
    HigherLimits H;
};
RandomLimits RandomClassLimits(std::mt19937_64& rng, int i) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double V = 0.5 + 5 * u(rng);
    const double A = 0.5 + 3 * u(rng);
    const double D = i % 4 == 0 ? A : 0.5 + 3 * u(rng);
    const double J = 1 + 20 * u(rng);
    return {LimitRecord{V, A, D, J}, HigherLimits{D * (i % 3 == 1 ? 1.5 : 1.0), J * (i % 3 == 2 ? 2.0 : 1.0)}};
}

TEST(CruiseAndStop, ShortStopIsPrecededByACruiseAtTheVelocity) {
    const LimitRecord L{2, 1, 1, 1};
    const HigherLimits H{1, 1};
    KnotBuffer18 b;
    b.Reset(At(5e6, 2, 0));
    KnotTrajectory t = b.View();
    const ExtendedPosition end = StopEnd(b.knots[0], L, H);
    const double e = 0.75;
    const ExtendedPosition target = Offset(end, e);
    StopSlot slot;
    const CruiseAndStopResult r = ApproachTargetAfterStop(target, L, H, t, t, slot);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.reached);
    ASSERT_TRUE(slot.has_value());
    // The cruise: velocity and acceleration of the source's last knot,
    // length e at V, so e / V seconds.
    const TrajectoryKnot& c = b.knots[1];
    EXPECT_EQ(c.velocity, 2.0);
    EXPECT_EQ(c.acceleration, 0.0);
    EXPECT_EQ(c.jerk, 0.0);
    EXPECT_EQ(c.tag, PhaseTag::CruiseMaxVelocity);
    EXPECT_DOUBLE_EQ(c.time, e / 2);
    EXPECT_NEAR(static_cast<double>(Exact(c.position) - Exact(b.knots[0].position)), e, 1e-9);
    EXPECT_EQ(b.count, 1 + slot->count);
    EXPECT_TRUE(SamePosition(t.Last().position, target));
    EXPECT_TRUE(KnotsFollowTheirJerks(t));
    EXPECT_TRUE(EndsAtRest(t, 0));
}

TEST(CruiseAndStop, StopEndingExactlyAtTheTargetGetsACruiseOfZeroLength) {
    const LimitRecord L{3, 2, 1, 4};
    const HigherLimits H{1, 4};
    KnotBuffer18 b;
    b.Reset(At(-1.25, 3, 0));
    KnotTrajectory t = b.View();
    const ExtendedPosition target = StopEnd(b.knots[0], L, H);
    StopSlot slot;
    const CruiseAndStopResult r = ApproachTargetAfterStop(target, L, H, t, t, slot);
    EXPECT_TRUE(r.ok && r.reached);
    EXPECT_EQ(b.knots[1].time, 0.0);
    EXPECT_TRUE(SamePosition(b.knots[1].position, b.knots[0].position));
    EXPECT_TRUE(SamePosition(t.Last().position, target));
}

TEST(CruiseAndStop, StopPassingTheTargetLeavesTheDestinationAlone) {
    const LimitRecord L{3, 2, 1, 4};
    const HigherLimits H{1, 4};
    KnotBuffer18 b;
    b.Reset(At(0, 3, 0));
    KnotTrajectory t = b.View();
    const ExtendedPosition end = StopEnd(b.knots[0], L, H);
    StopSlot slot;
    const CruiseAndStopResult r = ApproachTargetAfterStop(Offset(end, -1e-9), L, H, t, t, slot);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.reached);
    EXPECT_EQ(b.count, 1u);
    // The slot keeps the unshifted stop for the search that follows.
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(SamePosition(slot->knots[slot->count - 1].position, end));
}

TEST(CruiseAndStop, FullDestinationGivesUp) {
    const LimitRecord L{3, 2, 1, 4};
    const HigherLimits H{1, 4};
    struct Case {
        const char* what;
        uint32_t room;  // knots the destination can take beyond its first
    };
    // No room at all, and room for the cruise but not the stop.
    for (const Case& c : {Case{"no room", 0}, Case{"room for the cruise only", 2}}) {
        KnotBuffer18 b;
        b.Reset(At(0, 3, 0));
        const KnotTrajectory t{b.knots, &b.count, c.room + 1};
        StopSlot slot;
        const CruiseAndStopResult r = ApproachTargetAfterStop(MakeExtendedPosition(100), L, H, t, t, slot);
        EXPECT_FALSE(r.ok) << c.what;
    }
}

TEST(CruiseAndStop, MovesOfEveryClassEndExactlyAtTheTargetWithinTheLimits) {
    const uint64_t seed = 31337;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i);
        const auto [L, H] = RandomClassLimits(rng, i);
        const double V = L.velocity, A = L.acceleration, D = L.deceleration, J = L.jerk;
        KnotBuffer18 b;
        b.Reset(At(1e6 * (i % 5) - 2e6, 0, 0));
        KnotTrajectory t = b.View();
        ASSERT_TRUE(AppendVelocityTransition(V, {A, D, J}, H, t));
        const uint64_t before = b.count;
        const ExtendedPosition target = Offset(StopEnd(t.Last(), L, H), 10 * V * u(rng));
        StopSlot slot;
        const CruiseAndStopResult r = ApproachTargetAfterStop(target, L, H, t, t, slot);
        ASSERT_TRUE(r.ok && r.reached);
        EXPECT_EQ(b.knots[before].tag, PhaseTag::CruiseMaxVelocity);
        EXPECT_TRUE(SamePosition(t.Last().position, target));
        EXPECT_TRUE(EndsAtRest(t, 0));
        EXPECT_TRUE(KnotsFollowTheirJerks(t)) << Describe(t);
        EXPECT_TRUE(PhasesWithin(t, 1, A, D, J));
        for (uint64_t k = 0; k < t.Count(); ++k) EXPECT_LE(t.knots[k].velocity, V * kTouch);
    }
}

// Built where it will lie, the stop must leave the destination exactly as
// the copy into it does, and a stop passing the target the slot as the copy
// leaves it: every class, targets short of and beyond the stop's end, the
// millions' edges, and no room for a whole stop (the copy's own way).
TEST(CruiseAndStopInPlace, EndsAsTheCopiedStopBitForBit) {
    std::mt19937_64 rng(0xC0FFEE);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double bases[] = {0.0, 5e5 - 0.5, -5e5 + 0.5, 1e6 - 1e-3, -3e6, 7e12};
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        const auto [L, H] = RandomClassLimits(rng, i);
        const double V = L.velocity, A = L.acceleration, D = L.deceleration, J = L.jerk;
        KnotBuffer18 b;
        b.Reset(At(bases[i % 6] + u(rng), i % 7 == 0 ? V * (2 * u(rng) - 1) : 0, 0));
        // a cruise start, or now and then an accelerated state
        ASSERT_TRUE(AppendVelocityTransition(V, {A, D, J}, H, b.View()));
        if (i % 5 == 0) b.View().Last().acceleration = A * (2 * u(rng) - 1);
        // room for the stop or not
        for (int k = 0; i % 11 == 0 && k < 4; ++k) ASSERT_TRUE(b.View().AppendPhase(0.1, 0.0, b.View().Last().acceleration, PhaseTag::Free));
        const ExtendedPosition target = Offset(StopEnd(b.View().Last(), L, H), V * (4 * u(rng) - 1));
        const bool roomy = b.count + 11 <= 18;
        KnotBuffer18 copied;
        copied.Assign(b);
        StopSlot copySlot, placeSlot;
        const CruiseAndStopResult want = ApproachTargetAfterStop(target, L, H, copied.View(), copied.View(), copySlot);
        const CruiseAndStopResult got = ApproachTargetAfterStopInPlace(target, L, H, b.View(), placeSlot);
        ASSERT_EQ(got.ok, want.ok);
        ASSERT_EQ(got.reached, want.reached);
        ASSERT_EQ(b.count, copied.count);
        for (uint64_t k = 0; k < b.count; ++k) ASSERT_TRUE(SameKnot(b.knots[k], copied.knots[k])) << k;
        if (want.reached && roomy) {
            EXPECT_FALSE(placeSlot.has_value());
            continue;
        }
        ASSERT_EQ(placeSlot.has_value(), copySlot.has_value());
        if (!copySlot) continue;
        ASSERT_EQ(placeSlot->count, copySlot->count);
        for (uint64_t k = 0; k < copySlot->count; ++k) ASSERT_TRUE(SameKnot(placeSlot->knots[k], copySlot->knots[k])) << k;
    }
}

}  // namespace
