// The guard step of a member without neighbours: acceptance, extrapolation
// to the task time, commit, the pending state and the two-phase commit.
#include "collision/guard/guard_step.h"

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collision_test_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace collision_test;

constexpr int64_t kNow = 9'000'000'000;
// Times are whole nanoseconds and the offset of a state is in seconds, so one cycle of 1'000'000
// equals an offset of 0.001.
constexpr int64_t kCycle = 1'000'000;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, 0}; }

// After the reset the member rests at 1.0 at kNow. That state is already in slot 0, while slot 1
// has no time until a step commits there, which is how the tests tell a commit from a refusal.
struct GuardFixture : ::testing::Test {
    GuardFixture() : member(CreateCollisionMember(3.0, Limits(), 0, kCycle)) {
        member->guard.core.ResetGuard(At(0.0, 0.0, 1.0, kNow), {0.0, 0});
    }
    static TimedMotionState At(double v, double a, double p, int64_t ns, double offset = 0.0) {
        return {{v, a, p, 0, ns}, offset};
    }
    const CaPublishedState& Slot(int i) const { return member->exchange->snapshotHeader.snapshots->slots[i].state; }
    // The task time is passed apart from the setpoint's own time, because acceptance depends on
    // how the two compare. A result of 0 means the setpoint passed, 1 that it was replaced. Mode 0
    // commits within the step; mode 1 leaves that to CommitMemberSetpoint.
    uint8_t Step(const TimedMotionState& s, int64_t now, int32_t mode = 0) {
        return GuardMemberSetpoint(*member, s, now, mode);
    }
    const TimedMotionState& Guarded() const { return member->guard.setpoint; }
    RtSharedPtr<CaMember> member;
};

// A setpoint at the time of the last state is normally refused as not later; a deviation of 1e-13
// still counts as the same state. The direction states are preset to 2 and 3 to show that this
// path publishes them as they are instead of classifying again.
TEST_F(GuardFixture, TheLastStateWithinTheToleranceIsCommittedUnchanged) {
    int32_t* d = member->guard.core.DirectionStates();
    d[0] = 2;
    d[1] = 3;
    EXPECT_EQ(Step(At(1e-13, 0.0, 1.0 + 1e-13, kNow), kNow), 0);
    EXPECT_EQ(Guarded().state.position, 1.0 + 1e-13);
    EXPECT_EQ(member->guard.core.PublishedTime(), kNow);
    EXPECT_EQ(Slot(0).position, 1.0 + 1e-13);
    EXPECT_EQ(Slot(0).directionStates[0], 2);
    EXPECT_EQ(Slot(0).directionStates[1], 3);
    EXPECT_EQ(member->exchange->position.position, 1.0 + 1e-13);
}

// The stop keeps the position of the refused setpoint, 1.2, and not the last committed 1.0; only
// velocity and acceleration become zero. The refusal leaves the last state alone, so repeating
// that state passes afterwards.
TEST_F(GuardFixture, ASetpointThatIsNotLaterStopsTheMemberWhereItIs) {
    EXPECT_EQ(Step(At(0.5, 0.1, 1.2, kNow), kNow), 1);
    EXPECT_EQ(Guarded().state.velocity, 0.0);
    EXPECT_EQ(Guarded().state.acceleration, 0.0);
    EXPECT_EQ(Guarded().state.position, 1.2);
    EXPECT_EQ(Slot(0).position, 1.0);  // nothing committed
    EXPECT_EQ(Step(At(0.0, 0.0, 1.0, kNow), kNow), 0);
}

// Both setpoints describe the same rest state, so only the microsecond beyond the task time
// decides.
TEST_F(GuardFixture, ASetpointInTheFutureIsNotAccepted) {
    EXPECT_EQ(Step(At(0.0, 0.0, 1.0, kNow + kCycle, 1e-6), kNow + kCycle), 1);
    EXPECT_EQ(Guarded().state.velocity, 0.0);
    // At the task time itself it passes.
    EXPECT_EQ(Step(At(0.0, 0.0, 1.0, kNow + kCycle), kNow + kCycle), 0);
}

TEST_F(GuardFixture, ALateSetpointIsTakenAtTheNextCycle) {
    const TimedMotionState late = At(0.5, 0.0, 1.0005, kNow + kCycle, 1e-6);
    EXPECT_EQ(Step(late, kNow + kCycle), 1);
    EXPECT_EQ(Guarded().state.velocity, 0.0);
    EXPECT_EQ(Slot(1).time, kCaNoTimeNs);  // not committed
    // A cycle later it lies in the past: accepted, and kept pending (it is
    // not at a task time) as the next last state.
    EXPECT_EQ(Step(late, kNow + 2 * kCycle), 0);
    EXPECT_TRUE(member->guard.core.HasPendingState());
    EXPECT_EQ(LastMemberState(*member).offset, 1e-6);
    EXPECT_EQ(LastMemberState(*member).state.position, 1.0005);
}

// A neighbour behind within the gap: a backward setpoint is replaced only
// where the member guards that direction.
TEST_F(GuardFixture, ForwardOnlyGuardingLeavesBackwardSetpointsAlone) {
    RtSharedPtr<CaMember> behind = CreateCollisionMember(3.0, Limits(), 0, kCycle);
    // The members stand 1.0 - (-1.5) = 2.5 apart, less than the 3.0 they are created with, so any
    // further move backwards makes a broken gap worse.
    behind->guard.core.ResetGuard(At(0.0, 0.0, -1.5, kNow), {0.0, 0});
    struct Case {
        int32_t stateCode;
        uint8_t result;
        int32_t guardState;
    };
    // Only state code 3 lets the backward setpoint through, with guard state 3; codes 2 and 4
    // replace it and end in guard state 4.
    for (const Case& c : {Case{2, 1, 4}, Case{3, 0, 3}, Case{4, 1, 4}}) {
        PublishMemberState(*member, c.stateCode);
        // Every round needs the last state back at kNow: once a round has committed kNow + kCycle,
        // the same setpoint would no longer be later.
        member->guard.core.ResetGuard(At(0.0, 0.0, 1.0, kNow), {0.0, 0});
        CaNeighbourView v;
        v.memberId = 2;
        v.header.snapshots = behind->exchange->snapshotHeader.snapshots;
        v.header.config = behind->input->config;
        // The step picks the neighbour up from the exchange, so view, relation and change flag
        // have to be set before it. The id 2 comes back as the limiting neighbour.
        member->exchange->nextView.Emplace(v);
        member->exchange->relation = {2, kNoValueMarker, 0};
        member->exchange->neighbourChanged = 1;
        const TimedMotionState back = At(-0.2, -4.0, 0.9999, kNow + kCycle);
        EXPECT_EQ(Step(back, kNow + kCycle), c.result) << c.stateCode;
        EXPECT_EQ(member->guard.guardState, c.guardState) << c.stateCode;
        EXPECT_EQ(member->guard.limitInfo.limited, c.result) << c.stateCode;
        if (c.result) {
            EXPECT_EQ(member->guard.limitInfo.limitingNeighbourId, 2u);
        }
        // All rounds step at the same task time, so the exchange time of this one is cleared
        // before the next.
        member->guard.core.lastExchangeTime = kCaNoTimeNs;
    }
}

TEST_F(GuardFixture, BrakingAlongItsTrajectoryPassesAndMarksBothSides) {
    // The plan must start from the same state and time as the reset below, or the setpoint would
    // not lie on the braking trajectory. One cycle in, the jerk of -20 gives a = -0.02 and v = 0.5
    // - 20 * 1e-6 / 2 = 0.49999.
    const CaStopPrediction braking = Braking({0.5, 0.0, 1.0}, Limits().Box(), 0, {kNow, 0.0});
    member->guard.core.ResetGuard(At(0.5, 0.0, 1.0, kNow), {0.0, 0});
    const CaEvaluation e = braking.EvaluateAt({kNow + kCycle, 0.0});
    const TimedMotionState s = At(e.state.state.velocity, e.state.state.acceleration, e.state.state.position,
                                  kNow + kCycle);
    EXPECT_EQ(Step(s, kNow + kCycle), 0);
    EXPECT_EQ(member->guard.guardState, 5);
    EXPECT_EQ(Slot(1).time, kNow + kCycle);
    EXPECT_EQ(Slot(1).directionStates[0], 4);
    EXPECT_EQ(Slot(1).directionStates[1], 4);
}

// The refused second trial holds the position of the first, 1.0001, not its own 1.0002.
TEST_F(GuardFixture, TrialStepsWaitForTheirCommit) {
    const TimedMotionState s = At(0.1, 0.0, 1.0001, kNow + kCycle);
    EXPECT_EQ(Step(s, kNow + kCycle, 1), 0);
    EXPECT_EQ(member->guard.commitPending, 1);
    EXPECT_EQ(Slot(1).time, kCaNoTimeNs);  // not yet published
    // A second trial without commit stops the first.
    EXPECT_EQ(Step(At(0.2, 0.0, 1.0002, kNow + kCycle), kNow + kCycle, 1), 1);
    EXPECT_EQ(Guarded().state.velocity, 0.0);
    EXPECT_EQ(Guarded().state.acceleration, 0.0);
    EXPECT_EQ(Guarded().state.position, 1.0001);
    // A commit of another time only zeroes velocity and acceleration.
    member->guard.setpoint.state.velocity = 0.3;
    // The stop above had already zeroed the velocity, so it is set to 0.3 by hand to make the
    // effect of this commit visible. The trial stays pending and can still be committed.
    CommitMemberSetpoint(*member, At(0.1, 0.0, 1.0001, kNow));
    EXPECT_EQ(Guarded().state.velocity, 0.0);
    EXPECT_EQ(member->guard.commitPending, 1);
    // The commit of the exchange time publishes.
    CommitMemberSetpoint(*member, s);
    EXPECT_EQ(member->guard.commitPending, 0);
    EXPECT_EQ(Slot(1).time, kNow + kCycle);
    // The velocity of the committed state is published, although the guarded setpoint had been
    // zeroed in between.
    EXPECT_EQ(Slot(1).velocity, 0.1);
}

TEST_F(GuardFixture, ACommitBetweenTaskTimesIsPendingAndTheNextLastState) {
    // Half a cycle after kNow at 0.1 m/s: 1.0 + 0.1 * 0.0005 = 1.00005. The slots hold states at
    // task times only, so this one shows up in the exchange position and as the last state, but in
    // neither slot.
    const TimedMotionState s = At(0.1, 0.0, 1.00005, kNow, 0.0005);
    EXPECT_EQ(Step(s, kNow + kCycle), 0);
    EXPECT_TRUE(member->guard.core.HasPendingState());
    EXPECT_EQ(Slot(1).time, kCaNoTimeNs);  // not published
    EXPECT_EQ(Slot(0).position, 1.0);
    EXPECT_EQ(member->exchange->position.position, 1.00005);
    const TimedMotionState last = LastMemberState(*member);
    EXPECT_EQ(last.state.position, 1.00005);
    EXPECT_EQ(last.offset, 0.0005);
    // The next step compares with it and publishes at the task time.
    const TimedMotionState next = At(0.1, 0.0, 1.0001, kNow + kCycle);
    EXPECT_EQ(Step(next, kNow + kCycle), 0);
    EXPECT_FALSE(member->guard.core.HasPendingState());
    EXPECT_EQ(Slot(1).time, kNow + kCycle);
    EXPECT_EQ(Slot(1).position, 1.0001);
    // Not later than the pending state: not accepted.
    member->guard.core.SetPendingState(s, kNow + kCycle);
    // 0.4 ms after kNow against the pending 0.5 ms. Both lie before the task time, so the order of
    // the two alone causes the refusal.
    EXPECT_EQ(Step(At(0.1, 0.0, 1.00004, kNow, 0.0004), kNow + kCycle), 1);
}

TEST_F(GuardFixture, AnInactiveGuardStillClassifiesAndCommits) {
    PublishMemberActive(*member, false);
    member->guard.core.ResetGuard(At(1.0, 0.0, 1.0, kNow), {0.0, 0});
    ASSERT_FALSE(member->guard.core.Active());
    // Constant speed covers 1 mm in the cycle, slightly more than braking would. An active guard
    // is ruled out by the assertion above, yet guard state and direction states are still worked
    // out and published.
    const TimedMotionState s = At(1.0, 0.0, 1.001, kNow + kCycle);
    EXPECT_EQ(Step(s, kNow + kCycle), 0);
    EXPECT_EQ(member->guard.guardState, 2);  // forward beyond braking
    EXPECT_EQ(Slot(1).time, kNow + kCycle);
    EXPECT_EQ(Slot(1).directionStates[0], 3);  // no neighbour ahead
    EXPECT_EQ(Slot(1).directionStates[1], 4);
}

TEST_F(GuardFixture, StepsAllocateNothing) {
    member->guard.core.ResetGuard(At(0.5, 0.0, 1.0, kNow), {0.0, 0});
    int64_t now = kNow;
    double p = 1.0;
    // Read after the setup, so that only allocations made by the steps count.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 100000; ++i) {
        now += kCycle;
        // 0.5 m/s over 1 ms, which keeps the positions in line with the usual speed of the loop.
        p += 0.5e-3;
        // Every tenth cycle a setpoint of another speed (a cache miss).
        const double v = i % 10 == 0 ? 0.4 : 0.5;
        ASSERT_EQ(Step(At(v, 0.0, p, now), now), 0);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(Slot(0).time == now || Slot(1).time == now, true);
}

}  // namespace
