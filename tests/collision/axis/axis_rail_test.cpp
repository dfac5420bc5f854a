// The library end to end, without a motion object: two axes on one domain,
// each through its proxy (filter) and its member's guard, then the domain's
// passes, 1 ms cycles. The follower's candidate is each cycle the next
// sample of a move from its last guarded state towards a target beyond the
// leader.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/axis/axis_ref_proxy.h"
#include "collision/axis/setpoint_filter.h"
#include "collision/domains/free_limits.h"
#include "collision/domains/registry.h"
#include "collision/guard/guard_step.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr uint32_t kRail = 7;
constexpr int32_t kSpace = static_cast<int32_t>(kRail);
constexpr int64_t kCycle = 1'000'000;
constexpr double kGap = 3.0;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, kSpace}; }

struct Axis {
    RtSharedPtr<CaMember> member;
    AxisRefProxy proxy;
    TimedMotionState guarded;
    int filtered = 0;  // cycles the filter changed the candidate
};

struct AxisRail {
    AxisRail() : block(MakeSharedInPlace<CaDomainBlock>(true, false, 0.0, kRail, 0.0)) {
        Add(leader, 10.0, 1);
        Add(follower, 0.0, 2);
    }
    void Add(Axis& a, double p, uint32_t id) {
        a.member = CreateCollisionMember(kGap, Limits(), 0, kCycle);
        PublishMemberValue(*a.member, {kGap, kSpace});
        a.proxy.member = a.member;
        CaEntryStatus& s = *a.proxy.filter;
        s.position = p;
        s.positionSpaceId = kRail;
        s.velocity = 0.0;
        s.acceleration = 0.0;
        a.guarded = MakeTimedMotionState(0.0, 0.0, p, kSpace, {now, 0.0});
        ASSERT_TRUE(block->domain.AddAxisMember(a.member, a.guarded, a.proxy.filter, {}, id));
    }
    static TaggedState Next(const TimedMotionState& s, double target) {
        SevenPhaseProfile plan;
        if (!PlanMoveIntoProfile({s.state.velocity, s.state.acceleration, s.state.position}, {0.0, 0.0, target},
                                 Limits().Box(), plan))
            return {0.0, 0.0, s.state.position, kSpace};
        if (1e-3 >= plan.GetEndTime()) return {0.0, 0.0, target, kSpace};
        double p, v, a, j;
        plan.EvaluateAtTime(1e-3, p, v, a, j);
        return {v, a, p, kSpace};
    }
    // The proxy filters, the guard guards, the state follows.
    void Step(Axis& a, double target) {
        const TaggedState reference{a.guarded.state.velocity, a.guarded.state.acceleration, a.guarded.state.position,
                                    kSpace};
        TaggedState s = Next(a.guarded, target);
        if (a.proxy.ComputeGuardedSetpoint(reference, s, nullptr, kCaDirectionFromSetpoint)) ++a.filtered;
        GuardMemberSetpoint(*a.member, MakeTimedMotionState(s.velocity, s.acceleration, s.position, s.spaceId, {now, 0.0}),
                            now, 0);
        a.guarded = a.member->guard.setpoint;
    }
    void Cycle(double leaderTarget, double followerTarget) {
        now += kCycle;
        Step(leader, leaderTarget);
        Step(follower, followerTarget);
        UpdateFreeLimits(block->domain);
        ResolveStandstillGaps(block->domain);
        ASSERT_GE(leader.guarded.state.position - follower.guarded.state.position, kGap - 1e-9) << "at " << now;
        ASSERT_EQ(follower.guarded.state.time, now);
    }
    int64_t now = 2'000'000'000;
    RtSharedPtr<CaDomainBlock> block;
    Axis leader, follower;
};

TEST(AxisRailTest, TheFollowerRestsAtTheGapAndMovesOnWhenTheLeaderLeaves) {
    AxisRail r;
    for (int i = 0; i < 8000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 20.0));
    EXPECT_NEAR(r.follower.guarded.state.position, 10.0 - kGap, 1e-6);
    EXPECT_NEAR(r.follower.guarded.state.velocity, 0.0, 1e-9);
    // The domain's free limit of the follower lies at the gap too.
    const CaFreeLimits& f = r.follower.proxy.filter->freeLimitsSlot->limits;
    EXPECT_NEAR(f.upper, 10.0 - kGap, 1e-9);
    // Standing there, its candidates push on and the filter holds them.
    EXPECT_GT(r.follower.filtered, 1000);
    for (int i = 0; i < 16000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(40.0, 20.0));
    EXPECT_NEAR(r.follower.guarded.state.position, 20.0, 1e-6);
    EXPECT_NEAR(r.leader.guarded.state.position, 40.0, 1e-6);
}

TEST(AxisRailTest, ACycleAllocatesNothing) {
    AxisRail r;
    for (int i = 0; i < 3000; ++i) ASSERT_NO_FATAL_FAILURE(r.Cycle(10.0, 20.0));
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 20000; ++i) {
        r.now += kCycle;
        r.Step(r.leader, 10.0);
        r.Step(r.follower, 20.0);
        UpdateFreeLimits(r.block->domain);
        ResolveStandstillGaps(r.block->domain);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace
