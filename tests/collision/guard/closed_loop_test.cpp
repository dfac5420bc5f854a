// Two members on an open rail, 1 ms cycles: the leader runs scripted moves,
// the follower's candidate is each cycle the next sample of a move from its
// last guarded state to a target beyond the leader. Axes on Standard1D, and
// movers as circles on one straight track in Standard_2D_Geometries and
// Fast1D.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/collision_test_support.h"
#include "collision/guard/guard_step.h"
#include "geometry/2d/primitives_2d.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr int64_t kCycle = 1'000'000;
constexpr double kGap = 3.0;
constexpr double kRadius = 0.5;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, 0}; }

struct RailSetup {
    const char* name;
    int32_t type;  // 0 axis, 1 mover
    CaGapCalculator mode;
    bool circles;  // the gap lies between the circles' rims
};

const RailSetup kAxes{"axes", 0, CaGapCalculator(gap_calculators::Standard1D()), false};
const RailSetup kMoverSetups[] = {
    {"movers_2d_geometries", 1, CaGapCalculator(gap_calculators::Standard_2D_Geometries()), true},
    {"movers_fast1d", 1, CaGapCalculator(gap_calculators::Fast1D()), false},
};

struct Rail {
    // The leader may be of another kind and keep another gap.
    explicit Rail(const RailSetup& s = kAxes) : Rail(s, s, kGap) {}
    Rail(const RailSetup& s, const RailSetup& leaderSetup, double leaderGap)
        : setup(s),
          leader(CreateCollisionMember(leaderGap, Limits(), leaderSetup.type, kCycle)),
          follower(CreateCollisionMember(kGap, Limits(), s.type, kCycle)),
          track(MakeShared<collision_test::LinePath>(0.0, 0.0, 0.0)),
          shapeA(MakeShared<CCircle2D>(kRadius)),
          shapeB(MakeShared<CCircle2D>(kRadius)) {
        PublishMemberValue(*leader, {leaderGap, 0});
        PublishMemberGapMode(*leader, leaderSetup.mode);
        PublishMemberValue(*follower, {kGap, 0});
        PublishMemberGapMode(*follower, s.mode);
        if (s.circles) {
            PublishMemberGeometry(*leader, track, shapeA);
            PublishMemberGeometry(*follower, track, shapeB);
        }
        leader->guard.core.ResetGuard({{0.0, 0.0, 10.0, 0, now}, 0.0}, {0.0, 0});
        follower->guard.core.ResetGuard({{0.0, 0.0, 0.0, 0, now}, 0.0}, {0.0, 0});
        leaderState = {{0.0, 0.0, 10.0, 0, now}, 0.0};
        followerState = {{0.0, 0.0, 0.0, 0, now}, 0.0};
        CaMemberExchange& x = *follower->exchange;
        CaNeighbourView v;
        v.memberId = 1;
        v.header.snapshots = leader->exchange->snapshotHeader.snapshots;
        v.header.config = leader->input->config;
        x.previousView.Emplace(v);
        x.relation = {2, kNoValueMarker, 0};
        x.neighbourChanged = 1;
    }
    // The leader guards its back against the follower too.
    void GuardLeader() {
        CaMemberExchange& x = *leader->exchange;
        CaNeighbourView v;
        v.memberId = 2;
        v.header.snapshots = follower->exchange->snapshotHeader.snapshots;
        v.header.config = follower->input->config;
        x.nextView.Emplace(v);
        x.relation = {2, kNoValueMarker, 0};
        x.neighbourChanged = 1;
    }
    // The next sample of a move from s to target within the limits.
    static TimedMotionState Next(const TimedMotionState& s, double target, int64_t now) {
        SevenPhaseProfile plan;
        if (!PlanMoveIntoProfile({s.state.velocity, s.state.acceleration, s.state.position}, {0.0, 0.0, target},
                                 Limits().Box(), plan))
            return {{0.0, 0.0, s.state.position, 0, now}, 0.0};
        const double dt = 1e-3;
        if (dt >= plan.GetEndTime()) return {{0.0, 0.0, target, 0, now}, 0.0};
        double p, v, a, j;
        plan.EvaluateAtTime(dt, p, v, a, j);
        return {{v, a, p, 0, now}, 0.0};
    }
    // Where the follower rests behind a standing leader.
    double RestBehind(double leaderAt) const { return leaderAt - kGap - (setup.circles ? 2.0 * kRadius : 0.0); }
    // The free space between the two (between the rims for circles).
    double Distance() const {
        return leaderState.state.position - followerState.state.position - (setup.circles ? 2.0 * kRadius : 0.0);
    }
    static void ExpectFollowable(const TimedMotionState& now, const TimedMotionState& before) {
        ASSERT_LE(std::fabs(now.state.velocity), 2.0 + 1e-9);
        ASSERT_LE(std::fabs(now.state.acceleration), 4.0 + 1e-9);
        ASSERT_LE(std::fabs(now.state.acceleration - before.state.acceleration), 20.0 * 1e-3 + 1e-9);
        ASSERT_LE(std::fabs(now.state.velocity - before.state.velocity), 4.0 * 1e-3 + 1e-9);
    }
    // One cycle; the leader moves towards leaderTarget.
    void Cycle(double leaderTarget, double followerTarget) {
        now += kCycle;
        const TimedMotionState leaderBefore = leaderState;
        GuardMemberSetpoint(*leader, Next(leaderState, leaderTarget, now), now, 0);
        leaderState = leader->guard.setpoint;
        const TimedMotionState before = followerState;
        GuardMemberSetpoint(*follower, Next(followerState, followerTarget, now), now, 0);
        followerState = follower->guard.setpoint;
        ASSERT_GE(Distance(), kGap - 1e-9) << "cycle at " << now << " short by " << kGap - Distance();
        ASSERT_NO_FATAL_FAILURE(ExpectFollowable(followerState, before));
        ASSERT_NO_FATAL_FAILURE(ExpectFollowable(leaderState, leaderBefore));
        ASSERT_EQ(followerState.state.time, now);
    }
    RailSetup setup;
    int64_t now = 3'000'000'000;
    RtSharedPtr<CaMember> leader, follower;
    RtSharedPtr<ICaTrackPath> track;
    RtSharedPtr<CGeometry2D> shapeA, shapeB;
    TimedMotionState leaderState, followerState;
};

TEST(GuardClosedLoopTest, TheFollowerStopsAtTheGapAndMovesOnWhenTheLeaderLeaves) {
    Rail r;
    for (int i = 0; i < 6000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 20.0));
    EXPECT_NEAR(r.followerState.state.position, 10.0 - kGap, 1e-6);
    EXPECT_NEAR(r.followerState.state.velocity, 0.0, 1e-9);
    // The leader moves away; the follower reaches its target.
    for (int i = 0; i < 12000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(40.0, 20.0));
    EXPECT_NEAR(r.followerState.state.position, 20.0, 1e-6);
}

TEST(GuardClosedLoopTest, ALeaderMovingBackIsHeldAtTheGapToo) {
    Rail r;
    r.GuardLeader();
    for (int i = 0; i < 15000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(25.0, 20.0));
    EXPECT_NEAR(r.followerState.state.position, 20.0, 1e-6);
    EXPECT_NEAR(r.leaderState.state.position, 25.0, 1e-6);
    // Back towards the follower, which stands at its target.
    for (int i = 0; i < 6000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(12.0, 20.0));
    EXPECT_NEAR(r.leaderState.state.position, 20.0 + kGap, 1e-6);
    EXPECT_NEAR(r.leaderState.state.velocity, 0.0, 1e-9);
}

// The follower moves on freely; then the leader's state arrives in a space
// nothing converts from: the follower brakes to a stop.
void ExpectBrakingOnAnUnmeasurableGap(Rail& r) {
    r.leaderState.state.position = 100.0;
    r.leader->guard.core.ResetGuard(r.leaderState, {0.0, 0});
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(100.0, 20.0));
    ASSERT_GT(r.followerState.state.velocity, 0.5);
    r.leader->guard.core.ResetGuard({{0.0, 0.0, 100.0, 9, r.now}, 0.0}, {0.0, 0});
    for (int i = 0; i < 2000; ++i) {
        r.now += kCycle;
        const TimedMotionState before = r.followerState;
        GuardMemberSetpoint(*r.follower, Rail::Next(r.followerState, 20.0, r.now), r.now, 0);
        r.followerState = r.follower->guard.setpoint;
        ASSERT_LE(r.followerState.state.velocity, before.state.velocity + 1e-12);
    }
    EXPECT_NEAR(r.followerState.state.velocity, 0.0, 1e-9);
    EXPECT_LT(r.followerState.state.position, 20.0 - 1e-3);
}

TEST(GuardClosedLoopTest, AnUnmeasurableGapMakesTheFollowerBrake) {
    Rail r;
    ExpectBrakingOnAnUnmeasurableGap(r);
}

struct MoverLoopTest : ::testing::TestWithParam<RailSetup> {};

// The leader stands, moves away and brakes, then comes back towards the
// follower, which by then moves back itself.
TEST_P(MoverLoopTest, TheGapHoldsThroughAScriptedLeader) {
    Rail r(GetParam());
    r.GuardLeader();
    for (int i = 0; i < 8000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 50.0));
    EXPECT_NEAR(r.followerState.state.position, r.RestBehind(10.0), 1e-6);
    EXPECT_NEAR(r.followerState.state.velocity, 0.0, 1e-9);
    // Away to 30, braking there: the follower closes up behind it.
    for (int i = 0; i < 16000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(30.0, 50.0));
    EXPECT_NEAR(r.leaderState.state.position, 30.0, 1e-6);
    EXPECT_NEAR(r.followerState.state.position, r.RestBehind(30.0), 1e-6);
    // The follower leaves backwards to 20, the leader comes back to 12.
    for (int i = 0; i < 16000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(12.0, 20.0));
    EXPECT_NEAR(r.followerState.state.position, 20.0, 1e-6);
    EXPECT_NEAR(r.leaderState.state.position, 20.0 + (30.0 - r.RestBehind(30.0)), 1e-6);
    EXPECT_NEAR(r.leaderState.state.velocity, 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Setups, MoverLoopTest,
                         ::testing::Values(kAxes, kMoverSetups[0], kMoverSetups[1]),
                         [](const ::testing::TestParamInfo<RailSetup>& i) { return std::string(i.param.name); });

struct MoverBrakeTest : ::testing::TestWithParam<RailSetup> {};

TEST_P(MoverBrakeTest, AnUnmeasurableGapMakesTheFollowerBrake) {
    Rail r(GetParam());
    ExpectBrakingOnAnUnmeasurableGap(r);
}

INSTANTIATE_TEST_SUITE_P(Movers, MoverBrakeTest, ::testing::ValuesIn(kMoverSetups),
                         [](const ::testing::TestParamInfo<RailSetup>& i) { return std::string(i.param.name); });

// The gap towards a leader measured another way: the leader's own gap only
// counts when it is a mover (the neighbour ahead keeps its gap to the back
// only as a mover), measured the leader's way; the follower's gap its own way.
TEST(GuardClosedLoopTest, ALeaderOfAnotherCalculatorKeepsTheLargerGapItOwns) {
    const RailSetup fast1DMover{"fast1d_mover", 1, CaGapCalculator(gap_calculators::Fast1D()), false};
    const RailSetup fast1DAxis{"fast1d_axis", 0, CaGapCalculator(gap_calculators::Fast1D()), false};
    struct Case {
        const RailSetup* leader;
        double leaderGap, rest;
    };
    for (const Case& c : {Case{&fast1DMover, 5.0, 5.0}, Case{&fast1DAxis, 5.0, 7.0}, Case{&fast1DMover, 1.0, 7.0}}) {
        Rail r(kAxes, *c.leader, c.leaderGap);
        for (int i = 0; i < 8000; ++i) {
            ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 20.0)) << c.leader->name;
            ASSERT_GE(r.Distance(), 10.0 - c.rest - 1e-9) << c.leader->name << " " << i;
        }
        EXPECT_NEAR(r.followerState.state.position, c.rest, 1e-6) << c.leader->name << " " << c.leaderGap;
        EXPECT_NEAR(r.followerState.state.velocity, 0.0, 1e-9);
    }
}

// Without `active` the guard still classifies and publishes, but the
// follower drives through the leader.
TEST(GuardClosedLoopTest, AnInactiveFollowerIsNeverReplaced) {
    Rail r;
    PublishMemberActive(*r.follower, false);
    bool pushedForward = false;
    for (int i = 0; i < 12000; ++i) {
        r.now += kCycle;
        GuardMemberSetpoint(*r.leader, Rail::Next(r.leaderState, 10.0, r.now), r.now, 0);
        r.leaderState = r.leader->guard.setpoint;
        const TimedMotionState s = Rail::Next(r.followerState, 20.0, r.now);
        ASSERT_EQ(GuardMemberSetpoint(*r.follower, s, r.now, 0), 0);
        r.followerState = r.follower->guard.setpoint;
        ASSERT_EQ(r.followerState.state.position, s.state.position);
        pushedForward = pushedForward || r.follower->guard.guardState == 2;
    }
    EXPECT_TRUE(pushedForward);
    EXPECT_EQ(r.follower->guard.limitInfo.limited, 0);
    EXPECT_NEAR(r.followerState.state.position, 20.0, 1e-6);
    const CaMemberSnapshots& shown = *r.follower->exchange->snapshotHeader.snapshots;
    EXPECT_TRUE(shown.slots[0].state.time == r.now || shown.slots[1].state.time == r.now);
}

// A follower held at the gap every cycle allocates nothing.
TEST(GuardClosedLoopTest, AHeldFollowerAllocatesNothing) {
    Rail r;
    for (int i = 0; i < 3000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 20.0));
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 100000; ++i) {
        r.now += kCycle;
        GuardMemberSetpoint(*r.leader, Rail::Next(r.leaderState, 10.0, r.now), r.now, 0);
        r.leaderState = r.leader->guard.setpoint;
        GuardMemberSetpoint(*r.follower, Rail::Next(r.followerState, 20.0, r.now), r.now, 0);
        r.followerState = r.follower->guard.setpoint;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_GE(r.Distance(), kGap - 1e-9);
}

// Both join with Limits() and then publish lower ones of their own; driven
// head-on within what they published. Each guard predicts the other's stop
// from the published limits in every cycle after the snapshot that carried
// them, so the gap holds. Seeded: limits, start distance and targets.
struct HeadOnSetup {
    RailSetup rail;
    bool path;  // the calculator measures along the members' track path
};
void PrintTo(const HeadOnSetup& s, std::ostream* os) { *os << s.rail.name; }
struct HeadOnTest : ::testing::TestWithParam<HeadOnSetup> {};

TimedMotionState NextWithin(const TimedMotionState& s, double target, int64_t now, const CaDynamicLimits& l) {
    SevenPhaseProfile plan;
    if (!PlanMoveIntoProfile({s.state.velocity, s.state.acceleration, s.state.position}, {0.0, 0.0, target}, l.Box(),
                             plan))
        return {{0.0, 0.0, s.state.position, 0, now}, 0.0};
    const double dt = 1e-3;
    if (dt >= plan.GetEndTime()) return {{0.0, 0.0, target, 0, now}, 0.0};
    double p, v, a, j;
    plan.EvaluateAtTime(dt, p, v, a, j);
    return {{v, a, p, 0, now}, 0.0};
}

void ExpectWithin(const TimedMotionState& now, const TimedMotionState& before, const CaDynamicLimits& l) {
    ASSERT_LE(now.state.velocity, l.velocityMax + 1e-9);
    ASSERT_GE(now.state.velocity, l.velocityMin - 1e-9);
    ASSERT_LE(now.state.acceleration, l.accelerationMax + 1e-9);
    ASSERT_GE(now.state.acceleration, l.accelerationMin - 1e-9);
    ASSERT_LE(now.state.acceleration - before.state.acceleration, l.jerkMax * 1e-3 + 1e-9);
    ASSERT_GE(now.state.acceleration - before.state.acceleration, l.jerkMin * 1e-3 - 1e-9);
}

TEST_P(HeadOnTest, PublishedLimitsKeepTheGapHeadOn) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << GetParam().rail.name << " seed " << seed);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> speed(1.0, 2.0), acc(1.0, 3.0), jerk(4.0, 15.0), start(8.0, 16.0);
        auto Draw = [&]() {
            const double v = speed(rng), a = acc(rng), d = acc(rng), j = jerk(rng);
            return CaDynamicLimits{-v, v, -d, a, -j, j, 0};
        };
        Rail r(GetParam().rail);
        if (GetParam().path && !GetParam().rail.circles) {
            PublishMemberGeometry(*r.leader, r.track, r.shapeA);
            PublishMemberGeometry(*r.follower, r.track, r.shapeB);
        }
        r.GuardLeader();
        // The leader starts further out; both views hold the joining limits.
        r.leaderState.state.position = start(rng);
        r.leader->guard.core.ResetGuard(r.leaderState, {0.0, 0});
        const CaDynamicLimits follower = Draw(), leader = Draw();
        PublishMemberLimits(*r.follower, follower);
        PublishMemberLimits(*r.leader, leader);
        const double followerTarget = r.leaderState.state.position + 5.0, leaderTarget = -5.0;
        for (int i = 0; i < 9000; ++i) {
            r.now += kCycle;
            const TimedMotionState leaderBefore = r.leaderState, followerBefore = r.followerState;
            GuardMemberSetpoint(*r.leader, NextWithin(r.leaderState, leaderTarget, r.now, leader), r.now, 0);
            r.leaderState = r.leader->guard.setpoint;
            GuardMemberSetpoint(*r.follower, NextWithin(r.followerState, followerTarget, r.now, follower), r.now, 0);
            r.followerState = r.follower->guard.setpoint;
            ASSERT_GE(r.Distance(), kGap - 1e-6) << "cycle " << i << " short by " << kGap - r.Distance();
            ASSERT_NO_FATAL_FAILURE(ExpectWithin(r.followerState, followerBefore, follower)) << i;
            ASSERT_NO_FATAL_FAILURE(ExpectWithin(r.leaderState, leaderBefore, leader)) << i;
        }
        // Both end at rest, the gap apart.
        EXPECT_NEAR(r.Distance(), kGap, 1e-6);
        EXPECT_NEAR(r.followerState.state.velocity, 0.0, 1e-9);
        EXPECT_NEAR(r.leaderState.state.velocity, 0.0, 1e-9);
    }
}

// Axes, and movers in every gap mode.
INSTANTIATE_TEST_SUITE_P(
    Setups, HeadOnTest,
    ::testing::Values(HeadOnSetup{kAxes, false}, HeadOnSetup{kMoverSetups[0], true}, HeadOnSetup{kMoverSetups[1], false},
                      HeadOnSetup{{"movers_standard1d", 1, CaGapCalculator(gap_calculators::Standard1D()), false}, false},
                      HeadOnSetup{{"movers_2d_centers", 1, CaGapCalculator(gap_calculators::Standard_2D_Centers()), false},
                                  true},
                      HeadOnSetup{{"movers_fast_2d_geometries", 1, CaGapCalculator(gap_calculators::Fast_2D_Geometries()),
                                   true},
                                  true}),
    [](const ::testing::TestParamInfo<HeadOnSetup>& i) { return std::string(i.param.rail.name); });

}  // namespace
