/*
 * Tests the generator that brings a follower into step with a leader, at two levels. Planning
 * steps are called directly on a generator held by StepFixture, with its public fields set by hand
 * to the situation under test. Whole runs go through SyncOwner, which feeds a leader given as a
 * function of time to the generator cycle by cycle and keeps a record of each cycle. The runs
 * follow the state from approaching through the final approach to synchronised, and also cover
 * plans that cannot succeed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/sync/sync_generator.h"
#include "profiles/sync/sync_owner.h"

namespace {

using sync_owner::MakeSetup;
using sync_owner::SyncOwner;

constexpr LimitBox kPlanBox{-5.0, 5.0, -10.0, 10.0, -100.0, 100.0};
constexpr LimitBox kOuterBox{-6.0, 6.0, -12.0, 12.0, -120.0, 120.0};

// A generator on the stack for the steps that need no cycle.
struct StepFixture {
    explicit StepFixture(const CouplingSetup& s) : gen(s, &AdvanceStateWithJerk) { gen.Configure(kPlanBox, s); }
    TimedSyncGenerator gen;
};

TEST(SyncPlanSteps, PlanBoxes) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 0.0);
    s.allowAboveLeaderVelocity = 0;
    s.allowBelowLeaderVelocity = 0;
    StepFixture f(s);
    f.gen.leaderVelocity = 2.0;
    LimitBox b = f.gen.FirstPlanBox();
    // With both deviations from the leader velocity forbidden, the box shrinks to that velocity.
    // The margin is 1e-14 times the larger of 1 and the speed: 2e-14 here, 1e-14 for a leader at
    // 0.5 and 3e-14 for one at 3.
    EXPECT_DOUBLE_EQ(b.vmin, 2.0 - 2e-14);
    EXPECT_DOUBLE_EQ(b.vmax, 2.0 + 2e-14);
    EXPECT_EQ(b.amax, kPlanBox.amax);
    EXPECT_EQ(b.jmin, kPlanBox.jmin);

    StepFixture g(MakeSetup(1.0, 10.0, 0.0));
    g.gen.leaderVelocity = 0.5;
    g.gen.direction = 1;
    EXPECT_DOUBLE_EQ(g.gen.FirstPlanBox().vmin, -1e-14);
    // The second box is wider by 0.5 * 1e-6 * 100 = 5e-5, where 100 is the jerk limit of kPlanBox.
    // The 0.5 is not the leader velocity: the same term is expected below with the leader at 3.
    EXPECT_DOUBLE_EQ(g.gen.SecondPlanBox().vmin, -1e-14 - 0.5 * 1e-6 * 100.0);
    g.gen.leaderVelocity = 3.0;
    EXPECT_DOUBLE_EQ(g.gen.FirstPlanBox().vmin, -3e-14);
    g.gen.direction = -1;
    EXPECT_DOUBLE_EQ(g.gen.SecondPlanBox().vmax, 0.5 * 1e-6 * 100.0 + 3e-14);
}

TEST(SyncPlanSteps, WaitingVelocityIsTheAdmissibleOneNearestToRest) {
    struct Case {
        double lo, hi, expected;
    } cases[] = {{1.0, 3.0, 1.0}, {-3.0, -1.0, -1.0}, {-1.0, 2.0, 0.0}};
    for (const Case& c : cases) {
        StepFixture f(MakeSetup(1.0, 10.0, 0.0));
        // The bounds are overwritten after Configure has set them, so that the step sees an
        // interval that may exclude zero.
        f.gen.limits.vmin = c.lo;
        f.gen.limits.vmax = c.hi;
        const MotionState1D w = f.gen.WaitingVelocityTarget();
        EXPECT_EQ(w.velocity, c.expected) << c.lo << " " << c.hi;
        EXPECT_EQ(w.acceleration, 0.0);
    }
}

// Leader 10 before its start point at 2 per second, a transition of exactly
// one second (2 -> 0 under jerk 8): a hold of 1.1 (5 - 1) + 1000 cycles.
TEST(SyncPlanSteps, StartDistanceHoldOutlastsTheLeader) {
    CouplingSetup s = MakeSetup(1.0, 100.0, 0.0);
    s.leaderStartDistance = 20.0;
    const LimitBox box{-5.0, 5.0, -10.0, 10.0, -8.0, 8.0};
    StepFixture f(s);
    f.gen.Configure(box, s);
    int32_t r = 0;
    // The extra 0.002 is what the leader travels in one cycle at 2 per second. The expected hold
    // counts the full distance of 10, which is 5 s of travel: 1.1 * (5 - 1) + 1 = 5.4. A distance
    // of 9.998 would give 5.3989 and miss the tolerance.
    f.gen.Update(r, 0.001, {2.0, 0.0, 100.0 - 20.0 - 10.0 + 0.002}, {2.0, 0.0, 7.0}, 0.001);
    ASSERT_EQ(r, 0);
    const Profile& p = f.gen.profile.GetChecked();
    ASSERT_GE(p.Count(), 2u);
    const uint32_t n = p.Count();
    EXPECT_NEAR(p.records[n - 1].time, 1.0, 1e-9);
    EXPECT_NEAR(p.GetEndTime() - p.records[n - 1].time, 5.4, 1e-9);
    EXPECT_NEAR(f.gen.replanDeadline, p.GetEndTime(), 1e-12);
    EXPECT_EQ(p.GetStartPosition(), 7.0);
    EXPECT_EQ(f.gen.state, kSyncApproaching);
    EXPECT_FALSE(IsFiniteValue(f.gen.syncTime));
}

TEST(SyncGeneratorBase, StandstillAndCreation) {
    StepFixture f(MakeSetup(1.0, 10.0, 0.0));
    MotionState1D s{};
    EXPECT_FALSE(f.gen.GetStandstill(0.0, s));
    // The generator is built inside this raw storage, so the caller provides size and alignment
    // and must run the destructor by hand before the block is used for the next kind.
    alignas(16) unsigned char block[kSyncGeneratorBytes];
    const CouplingSetup setup = MakeSetup(1.0, 10.0, 0.0);
    EXPECT_FALSE(CreateSyncGenerator(4, block, sizeof block, setup, &AdvanceStateWithJerk));
    EXPECT_FALSE(CreateSyncGenerator(0, block, sizeof block, setup, &AdvanceStateWithJerk));
    EXPECT_FALSE(CreateSyncGenerator(1, block, sizeof block - 1, setup, &AdvanceStateWithJerk));
    EXPECT_FALSE(CreateSyncGenerator(1, nullptr, sizeof block, setup, &AdvanceStateWithJerk));
    for (int32_t kind = 1; kind <= 3; ++kind) {
        ASSERT_TRUE(CreateSyncGenerator(kind, block, sizeof block, setup, &AdvanceStateWithJerk));
        auto* g = reinterpret_cast<SyncProfileGenerator*>(block);
        EXPECT_EQ(g->state, kSyncApproaching);
        EXPECT_FALSE(g->profile.IsValid());
        EXPECT_EQ(g->timeScale, 1.0);
        EXPECT_FALSE(IsFiniteValue(g->context.time));
        g->~SyncProfileGenerator();
    }
}

TEST(SyncGeneratorBase, LeaderAtItsSyncPositionSynchronisesWithoutAPlan) {
    // The leader is 1e-8 away from its sync position of 10, close enough for the first cycle to
    // report synchronised with no valid profile behind it.
    SyncOwner o(kSyncKindTimed, MakeSetup(2.0, 10.0, 1.0), kPlanBox, kOuterBox,
                sync_owner::StandingLeader(10.0 + 1e-8), {0.0, 0.0, 1.0});
    const sync_owner::CycleRecord& r = o.Cycle();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.state, kSyncSynchronised);
    EXPECT_FALSE(o.Gen().profile.IsValid());
    EXPECT_NEAR(r.setpoint.position, 1.0, 1e-7);
}

// A leader that stands away from its sync position: the follower goes to its
// waiting velocity and holds; the leader's start triggers a new plan.
TEST(SyncGeneratorBase, StandingLeaderIsWaitedForThenFollowed) {
    auto leader = [](double t) {
        if (t < 1.0) return MotionState1D{0.0, 0.0, 0.0};
        return MotionState1D{1.0, 0.0, t - 1.0};
    };
    SyncOwner o(kSyncKindTimed, MakeSetup(1.0, 5.0, 4.0), kPlanBox, kOuterBox, leader, {1.0, 0.0, 0.0});
    o.Run(999);
    EXPECT_EQ(o.Gen().state, kSyncApproaching);
    EXPECT_TRUE(IsFiniteValue(o.Gen().replanDeadline));
    EXPECT_NEAR(o.Last().velocity, 0.0, 1e-9);
    o.Cycle();
    o.Cycle();
    EXPECT_EQ(o.Gen().state, kSyncFinalApproach);
    // The leader needs 5 s from its start to reach its sync position of 5. From then on the
    // follower keeps the distance set by the pair 5 and 4, which the next check computes from the
    // last record.
    EXPECT_TRUE(o.RunUntilState(kSyncSynchronised, 7000));
    EXPECT_NEAR(o.Last().position, 4.0 + o.Records().back().leader.position - 5.0, 1e-6);
    o.ExpectNoPositionJump();
}

// A progress-scaled plan that fails in its box and in the hull with a
// tracking box that does not contain it: one nested retry, then the failure.
TEST(SyncGeneratorBase, FailedScaledPlanRetriesOnceInTheHull) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.progressScaled = 1;
    SyncOwner o(kSyncKindTimed, s, kPlanBox, kOuterBox, sync_owner::ConstantLeader(9.99, 1.0), {0.0, 0.0, 0.0});
    // The tracking box lies inside the plan box, so the hull of both is the plan box again, as the
    // limits checked below show. The leader is 0.01 from its sync position at velocity 1, and the
    // follower cannot cover 3 units from rest in that time, so the retry fails too.
    o.Gen().context.limits = {-1.0, 1.0, -1.0, 1.0, -1.0, 1.0};
    const sync_owner::CycleRecord& r = o.Cycle();
    EXPECT_EQ(r.result, kHrNoSyncPlan);
    EXPECT_EQ(o.Gen().limits.vmin, -5.0);
    EXPECT_EQ(o.Gen().limits.amax, 10.0);
    EXPECT_FALSE(IsFiniteValue(o.Gen().origin));
}

TEST(SyncGeneratorBase, ProgressScaledLeaderDriftingAwayFails) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.progressScaled = 1;
    auto leader = [](double t) {
        if (t < 0.5) return MotionState1D{1.0, 0.0, 5.0 + t};
        return MotionState1D{-4.0, 0.0, 5.5 - 4.0 * (t - 0.5)};
    };
    SyncOwner o(kSyncKindTimed, s, kPlanBox, kOuterBox, leader, {0.0, 0.0, 0.0});
    int32_t last = 0;
    for (int i = 0; i < 1000 && last >= 0; ++i) last = o.Cycle().result;
    EXPECT_EQ(last, kHrNoSyncPlan);
    // The leader comes as near as 4.5 at t = 0.5 and then backs away at 4 per second. The failure
    // may come once the distance has grown by at least 1.0, which is reached at t = 0.75.
    EXPECT_GE(std::fabs(10.0 - o.Records().back().leader.position), 4.5 + 1.0);
}

}  // namespace
