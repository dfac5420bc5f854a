#include <gtest/gtest.h>

#include <cmath>

#include "axis/sync/planner_context.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/services/fatal.h"
#include "runtime/util/no_value.h"

namespace {

constexpr double kContextCycle = 0.001;
constexpr LimitBox kContextBox{-5.0, 5.0, -10.0, 10.0, -100.0, 100.0};

PlannerContext MakeContext(const MotionState1D& s, double t, const LimitBox& box = kContextBox) {
    PlannerContext c;
    ResetPlannerContext(c, s, t, kContextCycle, box);
    return c;
}

TEST(SyncPlannerContextEstimate, FreshAndTwoSamples) {
    PlannerContext c = MakeContext({1.0, 3.5, 0.0}, 0.0);
    AccelerationEstimate e = c.EstimateAcceleration();
    EXPECT_EQ(e.rate, 3.5);
    EXPECT_EQ(e.age, 0.0);
    c.PushState({1.002, 0.0, 0.001}, kContextCycle);
    c.PushState({1.005, 0.0, 0.002}, 2 * kContextCycle);
    ASSERT_EQ(c.samples.Count(), 2u);
    e = c.EstimateAcceleration();
    EXPECT_NEAR(e.rate, (1.005 - 1.002) / kContextCycle, 1e-9);
    EXPECT_DOUBLE_EQ(e.age, 0.5 * kContextCycle);
}

// Velocities growing by g per cycle: the estimate is g whatever the window,
// its age the window's half plus a cycle for an even count.
TEST(SyncPlannerContextEstimate, WindowOfOddAndEvenCounts) {
    const double g = 2.0;
    struct Case {
        int pushes;
        double age;
    } cases[] = {{3, 1.0 * kContextCycle}, {4, 2.0 * kContextCycle}, {5, 2.0 * kContextCycle}, {6, 3.0 * kContextCycle}, {9, 4.0 * kContextCycle}};
    for (const Case& k : cases) {
        PlannerContext c = MakeContext({0.0, g, 0.0}, 0.0);
        for (int i = 1; i <= k.pushes; ++i) c.PushState({g * kContextCycle * i, g, 0.0}, kContextCycle * i);
        ASSERT_EQ(c.samples.Count(), static_cast<uint64_t>(k.pushes));
        const AccelerationEstimate e = c.EstimateAcceleration();
        EXPECT_NEAR(e.rate, g, 1e-9) << k.pushes;
        EXPECT_NEAR(e.age, k.age, 1e-15) << k.pushes;
    }
}

TEST(SyncPlannerContextPush, ElapsedCyclesFromNineTenthsOn) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    c.PushState({1.0, 0.0, 0.0}, 1.95 * kContextCycle);
    EXPECT_EQ(c.samples.Count(), 2u);
    // The interpolated velocities of the missed cycle instants.
    EXPECT_DOUBLE_EQ(c.samples.At(0), 0.5);
    EXPECT_DOUBLE_EQ(c.samples.At(1), 1.0);
    PlannerContext d = MakeContext({0.0, 0.0, 0.0}, 0.0);
    d.PushState({1.0, 0.0, 0.0}, 1.85 * kContextCycle);
    EXPECT_EQ(d.samples.Count(), 1u);
    EXPECT_EQ(d.time, 1.85 * kContextCycle);
}

TEST(SyncPlannerContextPush, FullRingKeepsTheNewestAndLongGapsStayBounded) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    for (int i = 1; i <= 12; ++i) c.PushState({static_cast<double>(i), 0.0, 0.0}, kContextCycle * i);
    ASSERT_EQ(c.samples.Count(), 9u);
    EXPECT_EQ(c.samples.At(0), 4.0);
    EXPECT_EQ(c.samples.At(8), 12.0);
    // A gap of a billion cycles pushes only what the ring can hold.
    c.PushState({13.0, 0.0, 0.0}, 12 * kContextCycle + 1e6);
    EXPECT_EQ(c.samples.Count(), 9u);
    EXPECT_DOUBLE_EQ(c.samples.At(8), 13.0);
}

TEST(SyncPlannerContextRing, ResetSizesAndHeapStorage) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    {
        PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
        EXPECT_EQ(c.samples.Size(), 9u);
        EXPECT_EQ(c.samples.Count(), 0u);
        EXPECT_FALSE(c.samples.OnHeap());
        c.samples.Resize(12);
        EXPECT_TRUE(c.samples.OnHeap());
        for (int i = 1; i <= 14; ++i) c.PushState({static_cast<double>(i), 0.0, 0.0}, kContextCycle * i);
        ResetPlannerContext(c, {0.0, 0.0, 0.0}, 1.0, kContextCycle, kContextBox);
        EXPECT_EQ(c.samples.Size(), 12u);
        EXPECT_EQ(c.samples.Count(), 0u);
        // A copy holds the same samples in storage of its own.
        c.PushState({1.0, 0.0, 0.0}, 1.0 + kContextCycle);
        PlannerContext copy(c);
        EXPECT_EQ(copy.samples.At(0), 1.0);
        // Moving a heap ring into an inline one leaves the source empty.
        PlannerContext target = MakeContext({0.0, 0.0, 0.0}, 0.0);
        target.AssignFrom(copy);
        EXPECT_TRUE(target.samples.OnHeap());
        EXPECT_EQ(target.samples.At(0), 1.0);
        EXPECT_EQ(copy.samples.Count(), 0u);
        EXPECT_THROW(copy.samples.At(0), KyRaised);
    }
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks);
}

TEST(SyncPlannerContextRing, ReadingAnEmptySlotRaises) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    try {
        (void)c.samples.At(0);
        FAIL() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kRaiseEmptyValue);
    }
}

TEST(SyncPlannerContextLimitTarget, ErrorsChangeNothing) {
    PlannerContext c = MakeContext({1.0, 0.0, 0.0}, 0.0);
    MotionState1D out{};
    EXPECT_EQ(c.LimitTarget({1.0, 0.0, 0.001}, kContextCycle, out), 0);
    const MotionState1D committed = c.state;
    EXPECT_EQ(c.LimitTarget({1.0, 0.0, 0.002}, kContextCycle, out), kHrSyncNoElapsedTime);
    EXPECT_EQ(out.position, 0.002);  // the desired state handed back
    EXPECT_EQ(c.time, kContextCycle);
    EXPECT_EQ(c.state.position, committed.position);
    EXPECT_EQ(c.LimitTarget({NAN, 0.0, 0.0}, 2 * kContextCycle, out), kHrSyncStateNotFinite);
    EXPECT_EQ(c.LimitTarget({1.0, INFINITY, 0.0}, 2 * kContextCycle, out), kHrSyncStateNotFinite);
    EXPECT_EQ(c.LimitTarget({1.0, 0.0, 0.0}, NAN, out), kHrSyncStateNotFinite);
    EXPECT_EQ(c.PlanTracking({NAN, 0.0, 0.0}, 2 * kContextCycle, out, FixedProfile<18>().Buffer()), kHrSyncStateNotFinite);
    EXPECT_EQ(c.time, kContextCycle);
    // A context never reset with a real time has no elapsed time.
    PlannerContext unset;
    ResetPlannerContext(unset, {0.0, 0.0, 0.0}, kNoValueMarker, kContextCycle, kContextBox);
    EXPECT_EQ(unset.LimitTarget({0.0, 0.0, 0.0}, 1.0, out), kHrSyncNoElapsedTime);
}

// A desired state far out of reach: each cycle the committed state moves no
// further than the box allows from the last one.
TEST(SyncPlannerContextLimitTarget, CommittedStatesStayReachable) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    MotionState1D prev = c.state;
    for (int i = 1; i <= 2000; ++i) {
        const double t = kContextCycle * i;
        MotionState1D out{};
        ASSERT_EQ(c.LimitTarget({4.0, 0.0, 2.0 + 4.0 * t}, t, out), 0);
        EXPECT_TRUE(IsStateAdmissibleInLimitBox(kContextBox, out, 1e-10, 1e-10)) << t;
        EXPECT_LE(out.velocity - prev.velocity, 10.0 * kContextCycle + 1e-12);
        EXPECT_LE(out.position - prev.position, 5.0 * kContextCycle + 1e-12);
        prev = out;
    }
}

// A desired motion the box can follow passes unchanged.
TEST(SyncPlannerContextLimitTarget, ReachableMotionPassesUnchanged) {
    PlannerContext c = MakeContext({1.0, 0.5, 0.0}, 0.0);
    for (int i = 1; i <= 500; ++i) {
        const double t = kContextCycle * i;
        const MotionState1D desired{1.0 + 0.5 * t, 0.5, t + 0.25 * t * t};
        MotionState1D out{};
        ASSERT_EQ(c.LimitTarget(desired, t, out), 0);
        EXPECT_NEAR(out.position, desired.position, 1e-12) << t;
        EXPECT_NEAR(out.velocity, desired.velocity, 1e-12) << t;
        EXPECT_NEAR(out.acceleration, desired.acceleration, 1e-12) << t;
    }
}

TEST(SyncPlannerContextTracking, AccelerationHeldJustInsideTheBox) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    FixedProfile<18> p;
    MotionState1D out{};
    ASSERT_EQ(c.PlanTracking({0.0, 10.0, 0.0}, kContextCycle, out, p.Buffer()), 0);
    EXPECT_DOUBLE_EQ(p.EndRecord().acceleration, 0.999 * 10.0 - 0.001);
    EXPECT_EQ(c.time, kContextCycle);
    EXPECT_EQ(c.state.velocity, out.velocity);
}

TEST(SyncPlannerContextTracking, CatchUpPlanIsFollowedAndReachesTheTarget) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    FixedProfile<18> p;
    MotionState1D out{};
    MotionState1D prev = c.state;
    for (int i = 1; i <= 3000; ++i) {
        const double t = kContextCycle * i;
        const MotionState1D desired{2.0, 0.0, 1.0 + 2.0 * t};
        ASSERT_EQ(c.PlanTracking(desired, t, out, p.Buffer()), 0);
        EXPECT_TRUE(IsStateAdmissibleInLimitBox(kContextBox, out, 1e-9, 1e-9)) << t;
        const double mean = (prev.velocity + out.velocity) * kContextCycle / 2.0;
        EXPECT_LE(std::fabs(out.position - prev.position - mean), 10.0 * kContextCycle * kContextCycle + 1e-9) << t;
        prev = out;
    }
    EXPECT_NEAR(out.velocity, 2.0, 1e-7);
    EXPECT_NEAR(out.position, 1.0 + 2.0 * 3.0, 1e-6);
}

TEST(SyncPlannerContextTracking, RewindForgetsTheLastCommit) {
    PlannerContext c = MakeContext({0.0, 0.0, 0.0}, 0.0);
    MotionState1D out{};
    ASSERT_EQ(c.LimitTarget({0.01, 0.0, 0.0}, kContextCycle, out), 0);
    const SavedContextState saved{c.state, c.time};
    const uint64_t held = c.samples.Count();
    ASSERT_EQ(c.LimitTarget({0.02, 0.0, 0.0}, 2 * kContextCycle, out), 0);
    c.Rewind(saved);
    EXPECT_EQ(c.time, saved.time);
    EXPECT_EQ(c.state.velocity, saved.state.velocity);
    EXPECT_EQ(c.samples.Count(), held);
}

// Upwards beyond vmax (and at rest with a positive acceleration) brakes
// towards vmax; long enough, it ends cruising there.
TEST(SyncLimitStateToBox, BrakesTowardsTheNearerBound) {
    const MotionState1D start{6.0, 0.0, 1.0};
    MotionState1D s = start;
    EXPECT_FALSE(LimitStateToBox(start, s, 0.01, kContextBox));
    EXPECT_LT(s.velocity, 6.0);
    EXPECT_GT(s.velocity, 5.0);
    s = start;
    EXPECT_FALSE(LimitStateToBox(start, s, 10.0, kContextBox));
    EXPECT_NEAR(s.velocity, 5.0, 1e-9);
    EXPECT_NEAR(s.acceleration, 0.0, 1e-9);
    // Braking from 6 to 5 at the limits: 0.2 s of ramps and holds, then 5 per second.
    ThreePhaseProfile brake;
    ASSERT_TRUE(PlanVelocityTransitionAt(start, {5.0, 0.0, 0.0}, {-1e30, 1e30, -10, 10, -100, 100}, brake.Buffer()));
    EXPECT_NEAR(s.position, brake.GetEndPosition() + 5.0 * (10.0 - brake.GetEndTime()), 1e-9);

    const LimitBox narrow{-5.0, 0.0, -10.0, 10.0, -100.0, 100.0};
    const MotionState1D rest{0.0, 1.0, 0.0};
    s = rest;
    EXPECT_FALSE(LimitStateToBox(rest, s, 1.0, narrow));
    EXPECT_NEAR(s.velocity, 0.0, 1e-9);
    s = {1.0, 0.0, 0.0};
    EXPECT_TRUE(LimitStateToBox(s, s, 1.0, kContextBox));
    EXPECT_EQ(s.velocity, 1.0);
    s = {NAN, 0.0, 0.0};
    EXPECT_FALSE(LimitStateToBox({0.0, 0.0, 0.0}, s, 1.0, kContextBox));
    EXPECT_TRUE(std::isnan(s.velocity));
}

}  // namespace
