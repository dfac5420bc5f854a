// Two axis members on an open rail, 1 ms cycles: the leader runs scripted
// moves, the follower's candidate is each cycle the next sample of a move
// from its last guarded state to a target beyond the leader.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/guard/guard_step.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr int64_t kCycle = 1'000'000;
constexpr double kGap = 3.0;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, 0}; }

struct Rail {
    Rail() : leader(CreateCollisionMember(kGap, Limits(), 0, kCycle)), follower(CreateCollisionMember(kGap, Limits(), 0, kCycle)) {
        for (CaMember* m : {leader.Get(), follower.Get()}) PublishMemberValue(*m, {kGap, 0});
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
    // One cycle; the leader moves towards leaderTarget.
    void Cycle(double leaderTarget, double followerTarget) {
        now += kCycle;
        GuardMemberSetpoint(*leader, Next(leaderState, leaderTarget, now), now, 0);
        leaderState = leader->guard.setpoint;
        const TimedMotionState before = followerState;
        GuardMemberSetpoint(*follower, Next(followerState, followerTarget, now), now, 0);
        followerState = follower->guard.setpoint;
        const double gapHeld = leaderState.state.position - followerState.state.position;
        ASSERT_GE(gapHeld, kGap - 1e-9) << "cycle at " << now;
        ASSERT_LE(std::fabs(followerState.state.velocity), 2.0 + 1e-9);
        ASSERT_LE(std::fabs(followerState.state.acceleration), 4.0 + 1e-9);
        ASSERT_LE(std::fabs(followerState.state.acceleration - before.state.acceleration), 20.0 * 1e-3 + 1e-9);
        ASSERT_EQ(followerState.state.time, now);
    }
    int64_t now = 3'000'000'000;
    RtSharedPtr<CaMember> leader, follower;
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

TEST(GuardClosedLoopTest, AnUnmeasurableGapMakesTheFollowerBrake) {
    Rail r;
    r.leaderState.state.position = 100.0;
    r.leader->guard.core.ResetGuard(r.leaderState, {0.0, 0});
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(100.0, 20.0));
    const double moving = r.followerState.state.velocity;
    ASSERT_GT(moving, 0.5);
    // The leader's state arrives in a space nothing converts from.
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

}  // namespace
