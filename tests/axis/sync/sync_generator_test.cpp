/*
 * Exercises the sync generators in two ways: single steps are called directly on a generator whose
 * fields the test sets by hand, and whole cycles run through SyncOwner, which feeds a produced
 * setpoint back as the follower state of the next cycle. In the direct tests the order matters,
 * because a step reads what Configure and the field assignments left behind. Expected values come
 * from closed formulas or from a second generator given the same limits. The cycle tests check the
 * state sequence, the failure result and the continuity of the output.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "axis/sync/sync_generator.h"
#include "axis/sync/sync_owner.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using sync_owner::MakeSetup;
using sync_owner::SyncOwner;

// The outer box is 20 percent wider than the plan box in each limit, so a planned motion never
// touches it by itself.
constexpr LimitBox kPlanBox{-5.0, 5.0, -10.0, 10.0, -100.0, 100.0};
constexpr LimitBox kOuterBox{-6.0, 6.0, -12.0, 12.0, -120.0, 120.0};

// A generator on the stack for the steps that need no cycle.
struct StepFixture {
    // Configure must follow construction, as the plan boxes are derived from the limits it
    // receives.
    explicit StepFixture(const CouplingSetup& s) : gen(s) { gen.Configure(kPlanBox, s); }
    TimedSyncGenerator gen;
};

// With neither deviation from the leader velocity allowed, the first box shrinks to a sliver
// around it: at 2.0 the half width is 1e-14 times 2. Acceleration and jerk limits stay those of
// the plan box.
TEST(SyncPlanSteps, PlanBoxes) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 0.0);
    s.allowAboveLeaderVelocity = 0;
    s.allowBelowLeaderVelocity = 0;
    StepFixture f(s);
    f.gen.leaderVelocity = 2.0;
    LimitBox b = f.gen.FirstPlanBox();
    EXPECT_DOUBLE_EQ(b.vmin, 2.0 - 2e-14);
    EXPECT_DOUBLE_EQ(b.vmax, 2.0 + 2e-14);
    EXPECT_EQ(b.amax, kPlanBox.amax);
    EXPECT_EQ(b.jmin, kPlanBox.jmin);

    StepFixture g(MakeSetup(1.0, 10.0, 0.0));
    g.gen.leaderVelocity = 0.5;
    g.gen.direction = 1;
    // The margin is 1e-14 times the larger of 1 and the leader velocity: 0.5 still gives 1e-14,
    // while 3.0 below gives 3e-14. With direction 1 the lower limit is thus practically zero
    // instead of -5.
    EXPECT_DOUBLE_EQ(g.gen.FirstPlanBox().vmin, -1e-14);
    // The second box adds half the squared cycle time times the jerk limit, 0.5 * 0.001 * 0.001 *
    // 100 = 5e-5. Direction -1 mirrors this onto vmax.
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
    // Zero is clamped into [lo, hi]: a band above zero yields its lower end, a band below zero its
    // upper end, and a band containing zero yields standstill.
    for (const Case& c : cases) {
        StepFixture f(MakeSetup(1.0, 10.0, 0.0));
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
    // The start point is 100 - 20 = 80. The extra 0.002 is one cycle of travel at 2 per second, so
    // at the beginning of the cycle the leader stood at 70 and needs 5 s for the remaining 10.
    f.gen.Update(r, 0.001, {2.0, 0.0, 100.0 - 20.0 - 10.0 + 0.002}, {2.0, 0.0, 7.0}, 0.001);
    ASSERT_EQ(r, 0);
    const Profile& p = f.gen.profile.GetChecked();
    ASSERT_GE(p.Count(), 2u);
    const uint32_t n = p.Count();
    EXPECT_NEAR(p.records[n - 1].time, 1.0, 1e-9);
    // The hold is 1.1 * (5 - 1) + 1000 * 0.001 = 5.4 s, so the plan ends at 6.4 s, after the
    // leader's 5 s. The replan deadline is that end.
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
    // The generator is constructed inside this raw block, so the block needs suitable alignment
    // and at least kSyncGeneratorBytes; one byte less is refused below.
    alignas(16) unsigned char block[kSyncGeneratorBytes];
    const CouplingSetup setup = MakeSetup(1.0, 10.0, 0.0);
    EXPECT_FALSE(CreateSyncGenerator(4, block, sizeof block, setup));
    EXPECT_FALSE(CreateSyncGenerator(0, block, sizeof block, setup));
    EXPECT_FALSE(CreateSyncGenerator(1, block, sizeof block - 1, setup));
    EXPECT_FALSE(CreateSyncGenerator(1, nullptr, sizeof block, setup));
    for (int32_t kind = 1; kind <= 3; ++kind) {
        ASSERT_TRUE(CreateSyncGenerator(kind, block, sizeof block, setup));
        auto* g = reinterpret_cast<SyncProfileGenerator*>(block);
        EXPECT_EQ(g->state, kSyncApproaching);
        EXPECT_FALSE(g->profile.IsValid());
        EXPECT_EQ(g->timeScale, 1.0);
        EXPECT_FALSE(IsFiniteValue(g->context.time));
        // The block is reused by the next kind and nothing destroys its content automatically, so
        // each generator is destroyed explicitly before the next is constructed over it.
        g->~SyncProfileGenerator();
    }
}

TEST(SyncGeneratorBase, LeaderAtItsSyncPositionSynchronisesWithoutAPlan) {
    // The leader is 1e-8 past its sync position, which the ratio of 2 turns into 2e-8 at the
    // follower. That is close enough to couple in the first cycle with no profile planned.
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
    // The 999th cycle is at t = 0.999, the last one with a standing leader. The next sees velocity
    // 1 with the position still 0, and one more brings the first actual movement.
    o.Run(999);
    EXPECT_EQ(o.Gen().state, kSyncApproaching);
    EXPECT_TRUE(IsFiniteValue(o.Gen().replanDeadline));
    EXPECT_NEAR(o.Last().velocity, 0.0, 1e-9);
    o.Cycle();
    o.Cycle();
    EXPECT_EQ(o.Gen().state, kSyncFinalApproach);
    // The leader needs 5 s from its start to reach 5, so 7000 cycles of 1 ms leave ample room.
    EXPECT_TRUE(o.RunUntilState(kSyncSynchronised, 7000));
    EXPECT_NEAR(o.Last().position, 4.0 + o.Records().back().leader.position - 5.0, 1e-6);
    o.ExpectNoPositionJump();
}

// A progress-scaled plan that fails in its box and in the hull with a
// tracking box that does not contain it: one nested retry, then the failure.
TEST(SyncGeneratorBase, FailedScaledPlanRetriesOnceInTheHull) {
    CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    s.progressScaled = 1;
    // The leader is about 10 ms from its sync position while the follower has 3 to go; at a
    // velocity limit of 5 it could cover only 0.05.
    SyncOwner o(kSyncKindTimed, s, kPlanBox, kOuterBox, sync_owner::ConstantLeader(9.99, 1.0), {0.0, 0.0, 0.0});
    // This tracking box lies inside the plan box, so the hull of both is the plan box again. The
    // limits checked below are therefore -5 and 10, and the retry cannot succeed either.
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
    // The leader turns back at 5.5, which is 4.5 short of its sync position, and then recedes at 4
    // per second. One unit more is lost after 0.25 s, well within the 1000 cycles.
    auto leader = [](double t) {
        if (t < 0.5) return MotionState1D{1.0, 0.0, 5.0 + t};
        return MotionState1D{-4.0, 0.0, 5.5 - 4.0 * (t - 0.5)};
    };
    SyncOwner o(kSyncKindTimed, s, kPlanBox, kOuterBox, leader, {0.0, 0.0, 0.0});
    int32_t last = 0;
    for (int i = 0; i < 1000 && last >= 0; ++i) last = o.Cycle().result;
    EXPECT_EQ(last, kHrNoSyncPlan);
    // Only a lower bound: the failure must not come before the distance has grown by a full unit
    // beyond its smallest value.
    EXPECT_GE(std::fabs(10.0 - o.Records().back().leader.position), 4.5 + 1.0);
}

}  // namespace

namespace {

// Seven cycles trailing the coupled state in position and velocity are
// tolerated, the eighth is not; a lead counts the other way.
TEST(SyncGeneratorBase, EightCyclesOfDeviationLeaveSynchronism) {
    for (const double sign : {1.0, -1.0}) {
        StepFixture f(MakeSetup(1.0, 10.0, 0.0));
        SyncProfileGenerator& g = f.gen;
        g.context.limits = kPlanBox;
        g.state = kSyncSynchronised;
        const MotionState1D desired{1.0, 0.0, 2.0};
        for (int i = 1; i <= 8; ++i) {
            // For sign 1 the output trails by 1e-6 in both position and velocity and the count
            // runs down to -8; for sign -1 it leads and the count runs up to 8.
            g.output = {1.0 - sign * 1e-6, 0.0, 2.0 - sign * 1e-6};
            g.CheckSyncDeviation(desired);
            EXPECT_EQ(g.deviationCount, -sign * i);
            EXPECT_EQ(g.state, i < 8 ? kSyncSynchronised : kSyncUnderLimits) << i;
        }
        // A cycle on the coupled state in between starts the count again.
        g.state = kSyncSynchronised;
        g.output = desired;
        g.CheckSyncDeviation(desired);
        EXPECT_EQ(g.deviationCount, 0);
        EXPECT_EQ(g.state, kSyncSynchronised);
        // A coupled velocity outside the tracking box leaves at once.
        g.CheckSyncDeviation({5.5, 0.0, 2.0});
        EXPECT_EQ(g.state, kSyncUnderLimits);
    }
}

// The leader model: its position at the predicted time is the distance, in
// each of the three regimes, and its velocity there the one predicted.
TEST(SyncLeaderArrival, ModelReachesTheDistance) {
    const double v = 1.0, a = 1.0, H = 0.03;
    // The acceleration is held for H / 2, then ramped linearly to zero over the second half, after
    // which the velocity is constant. The slope follows from a + j2 * H / 2 = 0.
    auto model = [&](double t, double& pos, double& vel) {
        const double h = H / 2.0, j2 = -2.0 * a / H;
        if (t <= h) {
            pos = v * t + 0.5 * a * t * t;
            vel = v + a * t;
            return;
        }
        const double u = std::min(t, H) - h;
        const double v1 = v + a * h;
        pos = v * h + 0.5 * a * h * h + v1 * u + 0.5 * a * u * u + j2 * u * u * u / 6.0;
        vel = v1 + a * u + 0.5 * j2 * u * u;
        if (t > H) pos += vel * (t - H);
    };
    // The model covers about 0.0151 by H / 2 and 0.0304 by H, so 0.01 falls in the first regime,
    // 0.02 in the second, and the other two in the third.
    for (const double D : {0.01, 0.02, 0.5, 5.0}) {
        const LeaderArrival arr = PredictLeaderArrival(v, a, D, H);
        double pos, vel;
        model(arr.time, pos, vel);
        EXPECT_NEAR(pos, D, 1e-12) << D;
        EXPECT_NEAR(arr.velocity, vel, 1e-12) << D;
    }
    // The velocity gain is a * H / 2 from the held part plus a * H / 4 from the ramp, together
    // 0.75 * a * H.
    EXPECT_DOUBLE_EQ(PredictLeaderArrival(v, a, 5.0, H).velocity, 1.0 + 0.75 * 0.03);
    EXPECT_EQ(PredictLeaderArrival(v, a, 5.0, H).acceleration, 0.0);
    EXPECT_EQ(PredictLeaderArrival(2.0, 0.0, 5.0, 0.0).time, 2.5);
    // Slowing down hard: never more than ten times D / v.
    EXPECT_DOUBLE_EQ(PredictLeaderArrival(1.0, -42.0, 5.0, H).time, 50.0);
}

// Direct catches around the sync time: adopted inside [sync - tol, sync +
// extra], not adopted (result 0) when early, refused when late.
TEST(SyncWaitingDirectCatch, WindowAroundTheSyncTime) {
    const CouplingSetup s = MakeSetup(1.0, 10.0, 3.0);
    const double c = 0.001;
    CatchUpSyncGenerator ref(s);
    WaitingSyncGenerator probe(s);
    probe.Configure(kPlanBox, s);
    probe.leaderVelocity = 2.0;
    // The reference catch must use the same box as the waiting generators below, otherwise its
    // duration would not match theirs. The box depends on leaderVelocity, hence the assignment
    // before it.
    ref.limits = probe.FirstPlanBox();
    int32_t r = 0;
    ASSERT_EQ(ref.Update(r, 0.0, {2.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0), 0);
    const double catchTime = ref.syncTime;
    ASSERT_GT(catchTime, 10 * c);
    struct Case {
        double syncTime;
        int32_t result;
        bool adopted;
    } cases[] = {{catchTime + 0.5 * c, 0, true},
                 {catchTime - 0.5 * c, 0, true},
                 {catchTime + 3.0 * c, 0, false},
                 {catchTime - 2.0 * c, kHrNoSyncPlan, false}};
    for (const Case& k : cases) {
        WaitingSyncGenerator w(s);
        w.Configure(kPlanBox, s);
        w.leaderVelocity = 2.0;
        w.leaderReference = 0.0;
        w.followerStart = {0.0, 0.0, 0.0};
        w.syncTime = k.syncTime;
        EXPECT_EQ(w.TryDirectCatch(0.0, c, c), k.result) << k.syncTime - catchTime;
        EXPECT_EQ(w.state == kSyncFinalApproach, k.adopted) << k.syncTime - catchTime;
        if (k.adopted) {
            EXPECT_EQ(w.approachStart, 0.0);
            // Adoption replaces the given sync time, half a cycle off, with the actual end of the
            // catch.
            EXPECT_NEAR(w.syncTime, catchTime, 1e-12);
            EXPECT_TRUE(w.profile.IsValid());
        }
    }
}

}  // namespace
