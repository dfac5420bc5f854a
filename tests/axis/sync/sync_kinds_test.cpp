#include <gtest/gtest.h>

#include <cmath>

#include "axis/sync/sync_generator.h"
#include "axis/sync/sync_owner.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using sync_owner::CycleRecord;
using sync_owner::MakeSetup;
using sync_owner::SyncOwner;

constexpr LimitBox kKindBox{-5.0, 5.0, -10.0, 10.0, -100.0, 100.0};
constexpr LimitBox kKindOuter{-6.0, 6.0, -12.0, 12.0, -120.0, 120.0};

int64_t ModuleAllocations() { return OrteliaGetMemStats().allocations; }

MotionState1D Coupled(const CouplingSetup& s, const MotionState1D& L) {
    return {s.ratio * L.velocity, s.ratio * L.acceleration,
            (L.position - s.leaderSyncPosition) * s.ratio + s.followerSyncPosition};
}

// Leader at 1 per second, 5 before its sync position: the plan lasts exactly
// 5 s and ends at the sync state; state 1, then 2 once the profile time
// reaches it; the coupled state afterwards.
TEST(SyncTimedKind, ArrivesWithTheLeader) {
    const CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    SyncOwner o(kSyncKindTimed, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(5.0, 1.0), {0.0, 0.0, 0.0});
    const int64_t allocs = ModuleAllocations();
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    ASSERT_EQ(g.state, kSyncFinalApproach);
    EXPECT_NEAR(g.syncTime, 5.0, 1e-7);
    EXPECT_EQ(g.origin, 0.0);
    const Profile& p = g.profile.GetChecked();
    EXPECT_NEAR(p.GetEndTime(), 5.0, 1e-7);
    EXPECT_NEAR(p.EndRecord().velocity, 1.0, 1e-7);
    EXPECT_NEAR(p.EndRecord().position, 3.0, 1e-7);
    o.Run(6000);
    for (const CycleRecord& r : o.Records()) {
        ASSERT_EQ(r.result, 0) << r.t;
        EXPECT_EQ(r.state, r.t >= g.syncTime ? kSyncSynchronised : kSyncFinalApproach) << r.t;
        if (r.state == kSyncSynchronised) {
            const MotionState1D c = Coupled(s, r.leader);
            EXPECT_NEAR(r.setpoint.position, c.position, 1e-6) << r.t;
            EXPECT_NEAR(r.setpoint.velocity, c.velocity, 1e-6) << r.t;
        }
    }
    EXPECT_EQ(ModuleAllocations(), allocs);
    o.ExpectNoPositionJump();
}

// Progress-scaled: the leader halves its speed halfway, the profile time
// stretches, and the follower still arrives when the leader does.
TEST(SyncTimedKind, ProgressScaledFollowsASlowingLeader) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.progressScaled = 1;
    SyncOwner o(kSyncKindTimed, s, kKindBox, kKindOuter, sync_owner::SlowingLeader(5.0, 1.0, 2.5, 0.5),
                {0.0, 0.0, 0.0});
    o.Run(9000);
    // The leader reaches 10 at t = 7.5.
    const CycleRecord* arrival = nullptr;
    const CycleRecord* synced = nullptr;
    for (const CycleRecord& r : o.Records()) {
        ASSERT_EQ(r.result, 0) << r.t;
        if (arrival == nullptr && r.leader.position >= 10.0) arrival = &r;
        if (synced == nullptr && r.state == kSyncSynchronised) synced = &r;
    }
    ASSERT_NE(arrival, nullptr);
    ASSERT_NE(synced, nullptr);
    EXPECT_NEAR(synced->t, arrival->t, 0.0011);
    EXPECT_NEAR(arrival->setpoint.position, 3.0, 0.5 * 0.0011 + 1e-6);
    o.ExpectNoPositionJump();
}

// The owner moves the last setpoint while synchronised: state 3 at once, the
// tracking starts from the moved setpoint, and state 2 once caught up.
TEST(SyncTimedKind, OverwrittenSetpointIsCaughtUpUnderLimits) {
    const CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    SyncOwner o(kSyncKindTimed, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(5.0, 1.0), {0.0, 0.0, 0.0});
    ASSERT_TRUE(o.RunUntilState(kSyncSynchronised, 6000));
    o.Run(100);
    MotionState1D moved = o.Last();
    moved.position -= 0.05;
    o.OverwriteLast(moved);
    const CycleRecord r = o.Cycle();
    EXPECT_EQ(r.state, kSyncUnderLimits);
    // Reached from the moved setpoint, not from the old one.
    const double dp = r.setpoint.position - moved.position;
    EXPECT_LE(std::fabs(dp - (moved.velocity + r.setpoint.velocity) * 0.0005), 12.0 * 1e-6 + 1e-9);
    EXPECT_EQ(o.Gen().context.time, r.t);
    EXPECT_TRUE(o.RunUntilState(kSyncSynchronised, 3000));
    const CycleRecord& back = o.Records().back();
    EXPECT_NEAR(back.setpoint.position, Coupled(s, back.leader).position, 1e-9);
    o.ExpectNoPositionJump();
}

// No outer limits: once synchronised the output is the coupled state, also
// beyond every limit.
TEST(SyncTimedKind, ZeroOuterBoxOutputsTheUnlimitedCoupledState) {
    const CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    SyncOwner o(kSyncKindTimed, s, kKindBox, kKindOuter, sync_owner::SlowingLeader(5.0, 1.0, 6.0, 20.0),
                {0.0, 0.0, 0.0}, false);
    o.Run(6500);
    const CycleRecord& r = o.Records().back();
    EXPECT_EQ(r.state, kSyncSynchronised);
    const MotionState1D c = Coupled(s, r.leader);
    EXPECT_EQ(r.setpoint.velocity, 20.0);
    EXPECT_EQ(r.setpoint.position, c.position);
}

// A follower moving down fast would pass below the bound: it parks at the
// bound, waits at rest and approaches forward only, still on time.
TEST(SyncTimedKind, ParksAtTheLowerBound) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.lowerPositionBound = -0.35;
    SyncOwner o(kSyncKindTimed, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(5.0, 1.0), {-2.0, 0.0, 0.0});
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    ASSERT_EQ(o.Records().back().result, 0);
    const Profile& p = g.profile.GetChecked();
    EXPECT_NEAR(p.GetEndTime(), 5.0, 1e-7);
    EXPECT_NEAR(p.EndRecord().velocity, 1.0, 1e-7);
    EXPECT_NEAR(p.EndRecord().position, 3.0, 1e-7);
    EXPECT_GE(p.GetPositionRange().lowest, -0.35 - 1e-9);
    const TimedMotionState1D rest = p.FindStandstill(0.0, -1e306, 1e306);
    EXPECT_NEAR(rest.position, -0.35, 1e-9);
    o.Run(5500);
    bool synced = false;
    for (const CycleRecord& r : o.Records()) {
        ASSERT_EQ(r.result, 0) << r.t;
        EXPECT_GE(r.setpoint.position, -0.35 - 1e-9) << r.t;
        if (r.t > rest.time + 1e-3) {
            EXPECT_GE(r.setpoint.velocity, -1e-9) << r.t;
        }
        synced = synced || r.state == kSyncSynchronised;
    }
    EXPECT_TRUE(synced);
    o.ExpectNoPositionJump();
}

// Leader at 2 per second, 10 before its sync position: the follower waits,
// holds and ends its final approach at 5 s with the leader's velocity.
TEST(SyncWaitingKind, FinalApproachEndsAtTheSyncTime) {
    const CouplingSetup s = MakeSetup(1.0, 20.0, 3.0);
    SyncOwner o(kSyncKindWaiting, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(10.0, 2.0), {0.0, 0.0, 0.0});
    const int64_t allocs = ModuleAllocations();
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    EXPECT_EQ(g.state, kSyncApproaching);
    EXPECT_NEAR(g.syncTime, 5.0, 1e-9);
    const Profile& p = g.profile.GetChecked();
    EXPECT_NEAR(p.GetEndTime(), 5.0, 1e-9);
    EXPECT_NEAR(p.EndRecord().velocity, 2.0, 1e-9);
    EXPECT_NEAR(p.EndRecord().position, 3.0, 1e-9);
    ASSERT_TRUE(IsFiniteValue(g.approachStart));
    EXPECT_GT(g.approachStart, 1.0);
    o.Run(6000);
    bool sawFinal = false;
    for (const CycleRecord& r : o.Records()) {
        ASSERT_EQ(r.result, 0) << r.t;
        const double tau = r.t - g.origin;
        if (tau >= 5.0 - 1e-9) {
            EXPECT_EQ(r.state, kSyncSynchronised) << r.t;
        } else if (r.state == kSyncFinalApproach) {
            sawFinal = true;
            EXPECT_GE(tau, g.approachStart - 1e-12);
        }
    }
    EXPECT_TRUE(sawFinal);
    EXPECT_EQ(ModuleAllocations(), allocs);
    o.ExpectNoPositionJump();
}

// A follower running with the leader too close to wait and approach: the
// waiting transition is extended by 10 cycles, and as the follower slows
// down a direct catch comes to arrive at the sync time and is adopted.
TEST(SyncWaitingKind, DirectCatchAdoptedMidWait) {
    const CouplingSetup s = MakeSetup(1.0, 20.0, 3.0);
    SyncOwner o(kSyncKindWaiting, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(18.0, 2.0),
                {2.0, 0.0, 0.4});
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    ASSERT_EQ(o.Records().back().result, 0);
    EXPECT_EQ(g.state, kSyncApproaching);
    EXPECT_FALSE(IsFiniteValue(g.approachStart));
    EXPECT_NEAR(g.syncTime, 1.0, 1e-12);
    const Profile& p = g.profile.GetChecked();
    EXPECT_EQ(p.records[p.Count() - 1].jerk, 0.0);
    int adoptedAt = -1;
    for (int i = 0; i < 1500; ++i) {
        const CycleRecord& r = o.Cycle();
        ASSERT_GE(r.result, 0) << r.t;
        if (adoptedAt < 0 && r.state == kSyncFinalApproach) adoptedAt = i;
    }
    ASSERT_GT(adoptedAt, 0);
    EXPECT_GT(g.approachStart, 0.0);
    EXPECT_EQ(g.state, kSyncSynchronised);
    const CycleRecord& last = o.Records().back();
    EXPECT_NEAR(last.setpoint.position, Coupled(s, last.leader).position, 1e-6);
    o.ExpectNoPositionJump();
}

TEST(SyncWaitingKind, PlanBelowTheBoundFails) {
    CouplingSetup s = MakeSetup(1.0, 20.0, 3.0);
    s.lowerPositionBound = -0.5;
    // Moving down fast: the wait dips far below the bound.
    SyncOwner o(kSyncKindWaiting, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(10.0, 2.0),
                {-4.0, 0.0, 0.0});
    EXPECT_EQ(o.Cycle().result, kHrNoSyncPlan);
}

// A coupled velocity above vmax: no sync time, a new plan every cycle in state 1.
TEST(SyncCatchUpKind, InadmissibleCoupledVelocityReplansEachCycle) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.progressScaled = 1;
    SyncOwner o(kSyncKindCatchUp, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(0.0, 6.0), {0.0, 0.0, 0.0});
    const int64_t allocs = ModuleAllocations();
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    EXPECT_EQ(g.setup.progressScaled, 0);
    for (int i = 0; i < 50; ++i) {
        const CycleRecord& r = o.Cycle();
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.state, kSyncFinalApproach);
        EXPECT_FALSE(IsFiniteValue(g.syncTime));
        EXPECT_NEAR(g.origin, r.t - r.dt, 1e-15);
    }
    EXPECT_EQ(ModuleAllocations(), allocs);
    o.ExpectNoPositionJump();
}

TEST(SyncCatchUpKind, CatchesTheCoupledTarget) {
    const CouplingSetup s = MakeSetup(0.5, 10.0, 3.0);
    SyncOwner o(kSyncKindCatchUp, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(0.0, 2.0), {0.0, 0.0, 0.0});
    const int64_t allocs = ModuleAllocations();
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    ASSERT_EQ(g.state, kSyncFinalApproach);
    ASSERT_TRUE(IsFiniteValue(g.syncTime));
    EXPECT_EQ(g.approachStart, 0.0);
    // The plan is the time-optimal catch of the coupled target.
    SevenPhaseProfile ref;
    const MotionState1D y{1.0, 0.0, 3.0 - 10.0 * 0.5};
    ASSERT_TRUE(PlanPointToPointMoveInMovingFrame(ref.Buffer(), {0.0, 0.0, 0.0}, y, g.FirstPlanBox(), 1.0));
    EXPECT_NEAR(g.syncTime, ref.GetEndTime(), 1e-12);
    ASSERT_TRUE(o.RunUntilState(kSyncSynchronised, 10000));
    o.Run(200);
    const CycleRecord& last = o.Records().back();
    EXPECT_NEAR(last.setpoint.position, Coupled(s, last.leader).position, 1e-9);
    EXPECT_EQ(ModuleAllocations(), allocs);
    o.ExpectNoPositionJump();
}

// The catch would pass below the bound: park there, then catch forward only
// the coupled target that moved on meanwhile.
TEST(SyncCatchUpKind, ParksAtTheLowerBoundThenCatches) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.lowerPositionBound = -0.35;
    SyncOwner o(kSyncKindCatchUp, s, kKindBox, kKindOuter, sync_owner::ConstantLeader(5.0, 1.0), {-2.0, 0.0, 0.0});
    o.Cycle();
    SyncProfileGenerator& g = o.Gen();
    ASSERT_EQ(o.Records().back().result, 0);
    const Profile& p = g.profile.GetChecked();
    EXPECT_GE(p.GetPositionRange().lowest, -0.35 - 1e-9);
    EXPECT_NEAR(g.syncTime, p.GetEndTime(), 1e-12);
    const MotionState1D end = p.GetEndState();
    EXPECT_NEAR(end.velocity, 1.0, 1e-9);
    EXPECT_NEAR(end.position, 3.0 - 5.0 + p.GetEndTime(), 1e-7);
    ASSERT_TRUE(o.RunUntilState(kSyncSynchronised, 10000));
    for (const CycleRecord& r : o.Records()) EXPECT_GE(r.setpoint.position, -0.35 - 1e-9) << r.t;
    o.ExpectNoPositionJump();
}

// A target at vmax - 0.01 whose acceleration carries it past vmax before it
// is brought to 0: the box lifts vmax, the plan runs 10 cycles longer and the
// output is limited.
TEST(SyncCatchUpKind, TargetCarriedPastVmaxLiftsTheBox) {
    CouplingSetup s = MakeSetup(1.0, 100.0, 3.0);
    CatchUpSyncGenerator g(s);
    g.Configure(kKindBox, s);
    LimitBox box = kKindBox;
    EXPECT_TRUE(g.FitBoxToTarget(box, {4.99, 2.0, 0.0}));
    EXPECT_EQ(box.vmax, 1e30);
    EXPECT_EQ(box.vmin, kKindBox.vmin);
    // On vmax with no acceleration: only the tiny margin.
    box = kKindBox;
    EXPECT_FALSE(g.FitBoxToTarget(box, {5.0, 0.0, 0.0}));
    EXPECT_DOUBLE_EQ(box.vmax, 5.0 + 5.0 * 1e-13 + 1e-13);

    int32_t r = 0;
    g.Update(r, 0.001, {4.99, 2.0, 50.0}, {0.0, 0.0, 0.0}, 0.001);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(g.clampOutput, 1);
    LimitBox lifted = g.FirstPlanBox();
    g.FitBoxToTarget(lifted, {4.99, 2.0, 0.0});
    SevenPhaseProfile ref;
    const MotionState1D y{4.99, 2.0, 3.0 - (100.0 - (50.0 - 0.001 * 4.99))};
    ASSERT_TRUE(PlanPointToPointMoveInMovingFrame(ref.Buffer(), {0.0, 0.0, 0.0}, y, lifted, 4.99));
    EXPECT_NEAR(g.profile.GetChecked().GetEndTime(), ref.GetEndTime() + 0.01, 1e-12);
}

}  // namespace
