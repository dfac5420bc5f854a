// The concrete modes through the manager, cycle by cycle at 1 ms, against
// closed forms of their moves.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "axis/requests/request_status.h"
#include "collision/domains/domain.h"
#include "collision/members/member.h"
#include "legacy/modes/mode_test_support.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using namespace legacy_modes_test;

// The manager is handed pointers to proxy, dynamics and group, so it is declared after them:
// members are constructed in declaration order and destroyed in reverse. Each test starts at
// position 0 at time kT0.
struct ModesFixture : ::testing::Test {
    ModesFixture() : manager(&proxy, &dynamics) { manager.Init(At(0.0, kT0), &group); }

    // As the axis does: a successful setpoint becomes the last one.
    HRESULT Cycle(int64_t k, TimedAxisState& out) {
        // k is the absolute cycle number, not a step, so callers must keep counting upwards across
        // loops. After a failure the last setpoint stays that of the previous good cycle.
        const HRESULT r = manager.Evaluate(out, kT0 + k * kCycle);
        if (!Failed(r)) manager.SetLastSetpoint(out);
        return r;
    }

    RtSharedPtr<AxisRefProxy> proxy = NewProxy();
    FakeDynamics dynamics;
    FakeGroupStatus group;
    MotionModeManager manager;
};

// Target range is [-1000, 1000] and the period field is 0, so targets are taken as they stand.
MoveParameters Absolute(double target) { return {0, -1000.0, 1000.0, 0.0, 0.0, target, 0, 0, kMoveAbsolute}; }

// With v = 10, a = 2 and j = 10 each ramp takes 10/2 + 2/10 = 5.2 s and covers 10 * 5.2 / 2 = 26.
// The remaining 100 - 52 = 48 is cruised in 4.8 s, which gives 15.2 s or 15200 cycles.
TEST_F(ModesFixture, PositionMoveFollowsTheClosedForm) {
    RtSharedPtr<PositionMoveMode> move = MakePositionMoveModeBlock(NewStatus(), 0, {10.0, 2.0, 2.0, 10.0, 0},
                                                                   Inactive(), proxy, Absolute(100.0), {}, {}, {});
    EXPECT_EQ(move->GetEndState().Value().position, 100.0);  // known before it runs
    ASSERT_EQ(manager.Enqueue(move, kBufferAborting), S_OK_);
    EXPECT_EQ(manager.CurrentKind(), kModeDiscrete);
    TimedAxisState out{};
    for (int64_t k = 1; k <= 15200; ++k) {
        ASSERT_EQ(Cycle(k, out), S_OK_);
        ASSERT_NEAR(out.position, SymmetricMove(100.0, 10.0, 2.0, 10.0, static_cast<double>(k) * 1e-3), 1e-9) << k;
        // Cycle 7600 is half of the 15.2 s, so by symmetry the axis is halfway and still cruising.
        if (k == 7600) {
            EXPECT_NEAR(out.position, 50.0, 1e-9);
            EXPECT_NEAR(out.velocity, 10.0, 1e-9);
        }
    }
    EXPECT_NEAR(out.position, 100.0, 1e-9);
    EXPECT_NEAR(out.velocity, 0.0, 1e-9);
    // The profile ends exactly on cycle 15200, and that same cycle already completes the command
    // and falls back to standstill.
    EXPECT_EQ(move->status->PrimaryState(), kCommandDone);
    EXPECT_EQ(manager.CurrentKind(), kModeStandstill);
    // One cycle further the standstill mode is in charge and must hold the end position without a
    // jump.
    ASSERT_EQ(Cycle(15201, out), S_OK_);
    EXPECT_NEAR(out.position, 100.0, 1e-9);
}

TEST_F(ModesFixture, PositionMoveTargetChecks) {
    // Outside [minimum, maximum].
    RtSharedPtr<PositionMoveMode> far = MakePositionMoveModeBlock(NewStatus(), 0, {10.0, 2.0, 2.0, 10.0, 0},
                                                                  Inactive(), proxy, Absolute(1001.0), {}, {}, {});
    // The target 1001 exceeds the maximum of 1000. Enqueue still answers S_OK_, because the
    // refusal is reported on the command's own status.
    EXPECT_EQ(manager.Enqueue(far, kBufferAborting), S_OK_);
    EXPECT_EQ(far->status->PrimaryErrorId(), static_cast<int32_t>(0x98118182u));
    // A relative move resolves from its start; a target in another space
    // without provider is refused.
    MoveParameters rel{0, -1000.0, 1000.0, 0.0, 0.0, 2.5, 0, 0, kMoveRelative};
    EXPECT_EQ(ResolveCheckedTarget({4.0, 0}, rel, *proxy).target.value, 6.5);
    MoveParameters other = Absolute(1.0);
    other.targetSpaceId = 9;
    EXPECT_EQ(ResolveCheckedTarget({4.0, 0}, other, *proxy).result, kHrSpaceUnknown);
    // With a period of 360, a start at 350 and a target of 10, the resolved target is 10 + 360 =
    // 370: the axis moves on by 20 instead of going back by 340.
    MoveParameters modulo{0, -1000.0, 1000.0, 360.0, 0.0, 10.0, 0, 1, kMoveModulo};
    EXPECT_NEAR(ResolveCheckedTarget({350.0, 0}, modulo, *proxy).target.value, 370.0, 1e-12);
}

TEST_F(ModesFixture, StandstillSyncChangesNothingForTheSameSetpoint) {
    StandstillMode& s = *manager.Standstill();
    TimedAxisState out{};
    ASSERT_EQ(Cycle(1, out), S_OK_);
    EXPECT_FALSE(s.replan);
    const TimedAxisState stored = s.target0;
    // Evaluating moves the target's time stamp on to the cycle, although the axis does not move.
    EXPECT_EQ(stored.time, kT0 + kCycle);
    EXPECT_EQ(s.SyncSetpoint(stored), S_OK_);
    EXPECT_FALSE(s.replan);
    TimedAxisState later = stored;
    // A difference of a single nanosecond in the time stamp is enough to request a new plan.
    later.time += 1;
    EXPECT_EQ(s.SyncSetpoint(later), S_OK_);
    EXPECT_TRUE(s.replan);
    // Outside any group: a stop from the target at the axis's maximum.
    EXPECT_EQ(s.GetLimits().velocity, 10.0);
}

TEST_F(ModesFixture, StandstillYieldsToANeighbourWithinTheGroupDynamics) {
    // The last four values are the group's velocity, acceleration, deceleration and jerk. The
    // member below and the reference profile use the same 2, 4, 4 and 20, while the axis itself
    // would allow a velocity of 10.
    group.status = {true, 2.0, 0, 1, 1, 2.0, 4.0, 4.0, 20.0};
    // The axis alone in the domain of space 0.
    RtSharedPtr<CaDomainBlock> rail = MakeSharedInPlace<CaDomainBlock>(true, false, 0.0, 0u, 0.0);
    RtSharedPtr<CaMember> member = CreateCollisionMember(2.0, {-2, 2, -4, 4, -20, 20, 0}, 0, kCycle);
    PublishMemberValue(*member, {2.0, 0});
    proxy->member = member;
    ASSERT_TRUE(rail->domain.AddAxisMember(member, MakeTimedMotionState(0.0, 0.0, 10.0, 0, {kT0, 0.0}),
                                           proxy->filter, {}, 1));
    // The axis starts at 10, the position the member was entered with in the domain.
    manager.ResetTo(0, At(10.0, kT0));
    TimedAxisState out{};
    ASSERT_EQ(Cycle(1, out), S_OK_);
    EXPECT_NEAR(out.position, 10.0, 1e-12);
    // The domain's pass holds the member below 9: the hold position moves.
    CaFreeLimitsSlot& f = *proxy->filter->freeLimitsSlot;
    // The test writes the slot itself in place of a domain pass. Only the upper bound of 9
    // matters, as the lower one is far out of reach.
    f.limits = {-1e9, 9.0, 10.0, 0, 0};
    f.engaged = 1;
    SevenPhaseProfile truth;
    // The reference is a rest-to-rest move from 10 to 9. Reaching velocity 2 would take 0.7 for
    // each ramp, 1.4 in total, so over a distance of 1 the velocity limit is not reached and the
    // move lasts about 1.22 s.
    ASSERT_TRUE(PlanMoveIntoProfile({0.0, 0.0, 10.0}, {0.0, 0.0, 9.0}, {-2, 2, -4, 4, -20, 20}, truth));
    for (int64_t k = 2; k <= 2500; ++k) {
        ASSERT_EQ(Cycle(k, out), S_OK_) << k;
        // The new plan starts from the setpoint of cycle 1, so cycle 2 is already 1 ms into the
        // profile.
        const double tau = static_cast<double>(k - 1) * 1e-3;
        // Past the end of the profile p keeps the end position. The 2500 cycles therefore also
        // check more than a second of holding at 9.
        double p = truth.GetEndPosition(), v = 0.0, a, j;
        if (tau < truth.GetEndTime()) truth.EvaluateAtTime(tau, p, v, a, j);
        ASSERT_NEAR(out.position, p, 1e-9) << k;
        ASSERT_LE(std::fabs(out.velocity), 2.0 + 1e-12);
        // The target follows the output.
        ASSERT_EQ(manager.Standstill()->target0.position, out.position);
    }
    EXPECT_NEAR(out.position, 9.0, 1e-12);
}

// Braking from velocity 10 with a = 2 and j = 10 takes 5 + 0.2 = 5.2 s and covers 26, which
// explains both the 5200 cycles and the rest position.
TEST_F(ModesFixture, StopComesToRestAtTheClosedFormPoint) {
    manager.ResetTo(0, At(0.0, kT0, 10.0));
    bool release = false;
    StopConditions c;
    // The condition captures the local by reference, so setting release later in the test is seen
    // by the next evaluation.
    c.release = [&] { return release; };
    RtSharedPtr<StopMode> stop =
        MakeStopModeBlock(NewStatus(), {10.0, 2.0, 2.0, 10.0, 0}, Inactive(), proxy, static_cast<StopConditions&&>(c));
    // Without a hold condition a stop counts as a discrete mode; the next test sets one and gets
    // the stopping kinds.
    EXPECT_EQ(stop->GetKind(), kModeDiscrete);
    ASSERT_EQ(manager.Enqueue(stop, kBufferAborting), S_OK_);
    TimedAxisState out{};
    for (int64_t k = 1; k <= 5200; ++k) {
        ASSERT_EQ(Cycle(k, out), S_OK_);
        ASSERT_NEAR(out.position, StopFrom(10.0, 2.0, 10.0, static_cast<double>(k) * 1e-3), 1e-9) << k;
    }
    EXPECT_NEAR(out.position, 26.0, 1e-9);
    EXPECT_NEAR(out.velocity, 0.0, 1e-9);
    ASSERT_EQ(Cycle(5201, out), S_OK_);
    // At rest undisturbed: the command is Done, the mode holds until released.
    EXPECT_EQ(stop->status->PrimaryState(), kCommandDone);
    EXPECT_EQ(manager.Current().Get(), stop.Get());
    release = true;
    // The release is picked up in this cycle. The mode leaves, nothing is current, and standstill
    // takes over at 26.
    ASSERT_EQ(Cycle(5202, out), S_OK_);
    EXPECT_FALSE(manager.Current());
    EXPECT_NEAR(out.position, 26.0, 1e-9);
}

TEST_F(ModesFixture, StopKindFollowsTheHoldCondition) {
    bool hold = true;
    StopConditions c;
    c.release = [] { return false; };
    c.hold.Emplace([&] { return hold; });
    RtSharedPtr<StopMode> stop =
        MakeStopModeBlock(NewStatus(), {0.0, 2.0, 2.0, 10.0, 0}, Inactive(), proxy, static_cast<StopConditions&&>(c));
    // A velocity limit of 0 is replaced by 1e-14, so the mode never works with a zero limit from
    // this setup.
    EXPECT_EQ(stop->GetLimits().velocity, 1e-14);
    EXPECT_EQ(stop->GetKind(), kModeStopping);
    // The kind is worked out on each call from the hold condition, so it changes without any
    // evaluation in between.
    hold = false;
    EXPECT_EQ(stop->GetKind(), kModeStopping2);
    // Moving backwards at activation brakes with [-a, d].
    manager.ResetTo(0, At(0.0, kT0, -1.0));
    // The limit is raised before activation, since the tiny value from above would not fit a start
    // velocity of -1.
    stop->limits.velocity = 10.0;
    // An aborting Enqueue activates the mode at once, so the braking box can be read without
    // running a cycle.
    manager.Enqueue(stop, kBufferAborting);
    EXPECT_EQ(stop->brakingBox.accelerationMin, -2.0);
    EXPECT_EQ(stop->brakingBox.accelerationMax, 2.0);
}

// Sets up a 1:1 coupling to a simulated master. The caller supplies the status, so a test can
// choose between a plain one and one that carries a feedback record.
struct GearInFixture : ModesFixture {
    RtSharedPtr<GearInPosMode> Make(RtSharedPtr<CommandStatus> status) {
        GearInPosSetup s{};
        s.status = status;
        s.master = master;
        s.settings = Inactive();
        s.proxy = proxy;
        s.syncKind = kSyncKindTimed;
        s.coupling = {};
        s.coupling.ratio = 1.0;
        // Together with the 3.0 in parameters this fixes the meeting point: the axis is to be at 3
        // when the master is at 10.
        s.coupling.leaderSyncPosition = 10.0;
        // The same cycle length appears again in parameters; both match the step that Cycle uses.
        s.coupling.cycleTime = kCycle;
        s.coupling.allowBelowLeaderVelocity = 1;
        s.coupling.allowAboveLeaderVelocity = 1;
        s.coupling.allowReversal = 1;
        s.coupling.lowerPositionBound = kNoValueMarker;
        s.coupling.leaderStartDistance = kNoValueMarker;
        s.parameters = {3.0, 0, kCycle, 0, 0.0, false, 0};
        s.couplingLimits = {5.0, 10.0, 10.0, 100.0, 0};
        s.syncLimits = {6.0, 12.0, 12.0, 120.0, 0};
        s.stopLimits = {6.0, 12.0, 12.0, 120.0, 0};
        return MakeGearInPosModeBlock(s);
    }
    RtSharedPtr<FakeMaster> master = MakeSharedInPlace<FakeMaster>(5.0, 1.0);
};

TEST_F(GearInFixture, SynchronisesThenFollowsTheMaster) {
    RtSharedPtr<CommandStatus> status = MakeCouplingStatus(FeedbackWriter());
    RtSharedPtr<GearInPosMode> gear = Make(status);
    ASSERT_EQ(manager.Enqueue(gear, kBufferAborting), S_OK_);
    EXPECT_EQ(manager.CurrentKind(), kModeSynchronised);
    TimedAxisState out{};
    // The loop stops after 8000 cycles, so a coupling that never synchronises fails at the
    // following assertion instead of hanging.
    int64_t k = 0;
    while (gear->GeneratorState() != kSyncSynchronised && k < 8000) ASSERT_EQ(Cycle(++k, out), S_OK_);
    ASSERT_EQ(gear->GeneratorState(), kSyncSynchronised);
    // The downcast is valid because this status was made by MakeCouplingStatus; the other tests
    // pass a plain one.
    const auto& record = static_cast<CouplingStatus*>(status.Get())->RecordData();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&record.output)[0], 1);  // in sync
    for (int64_t n = 0; n < 500; ++n) {
        ASSERT_EQ(Cycle(++k, out), S_OK_);
        const MotionState1D m = master->State(kT0 + k * kCycle);
        // Once in sync the axis keeps a fixed distance of 7 behind the master: with the master at
        // 10.5 it is at 10.5 - 10 + 3 = 3.5.
        ASSERT_NEAR(out.position, m.position - 10.0 + 3.0, 1e-9) << k;
        ASSERT_NEAR(out.velocity, 1.0, 1e-9);
    }
    EXPECT_EQ(status->PrimaryState(), kCommandActive);  // runs on without successor
}

TEST_F(GearInFixture, BufferedSuccessorEndsItOnceSynchronised) {
    RtSharedPtr<GearInPosMode> gear = Make(NewStatus());
    ASSERT_EQ(manager.Enqueue(gear, kBufferAborting), S_OK_);
    TimedAxisState out{};
    ASSERT_EQ(Cycle(1, out), S_OK_);
    // The successor has to be queued while synchronisation is still under way, otherwise the wait
    // below would prove nothing.
    ASSERT_NE(gear->GeneratorState(), kSyncSynchronised);
    RtSharedPtr<ScriptedMode> next = MakeSharedInPlace<ScriptedMode>(NewStatus());
    ASSERT_EQ(manager.Enqueue(next, kBufferBuffered), S_OK_);
    int64_t k = 1;
    while (manager.Current().Get() == gear.Get() && k < 8000) ASSERT_EQ(Cycle(++k, out), S_OK_);
    EXPECT_EQ(gear->GeneratorState(), kSyncSynchronised);
    EXPECT_EQ(gear->status->PrimaryState(), kCommandDone);
    EXPECT_EQ(next->activations, 1);
    // Synchronisation is reported on a cycle boundary, so the successor starts at that cycle's
    // time with no fraction of a cycle to make up.
    EXPECT_EQ(next->started.offset, 0.0);
    EXPECT_EQ(next->started.setpoint.time, kT0 + k * kCycle);
}

TEST_F(GearInFixture, MasterReadFailureEndsTheCommand) {
    RtSharedPtr<GearInPosMode> gear = Make(NewStatus());
    ASSERT_EQ(manager.Enqueue(gear, kBufferAborting), S_OK_);
    TimedAxisState out{};
    ASSERT_EQ(Cycle(1, out), S_OK_);
    master->failing = true;
    // The error goes two ways: Evaluate returns it to the caller, and the command ends. The state
    // is kCommandDone even so, and only the error id shows that the command failed.
    EXPECT_EQ(Cycle(2, out), kHrModeMasterLost);
    EXPECT_EQ(gear->status->PrimaryState(), kCommandDone);
    EXPECT_EQ(gear->status->PrimaryErrorId(), static_cast<int32_t>(0x981142A0u));
}

TEST(MotionGroupMode, PassesTheGroupSetpointInSpaceZero) {
    ScriptedChannel channel;
    MotionGroupMode g(&channel, 2, Subscription(), CouplingLink(), NewStatus(), 0);
    // The start offset of 2.5 ns is rounded to whole nanoseconds, giving kT0 + 3, before the state
    // is written to the channel.
    ASSERT_EQ(g.Activate({{1.0, 0.5, 7.0, 5, kT0}, 2.5e-9}), S_OK_);
    ASSERT_EQ(channel.written.size(), 1u);
    EXPECT_EQ(channel.written[0].time, kT0 + 3);
    EXPECT_EQ(channel.written[0].position, 7.0);
    channel.entry = {2.0, 0.1, 8.0, kT0 + kCycle};
    channel.extra = {42.0, 1, {}};
    ModeEvaluation e = g.Evaluate(kT0 + kCycle);
    ASSERT_TRUE(e.IsRunning());
    // The mode was activated in space 5, yet its setpoints are reported in space 0.
    EXPECT_EQ(e.setpoint.spaceId, 0);
    EXPECT_EQ(e.setpoint.position, 8.0);
    EXPECT_EQ(e.setpoint.time, kT0 + kCycle);
    EXPECT_EQ(g.auxiliary.Value().value, 42.0);
    // A failed read is passed on as the evaluation's code, but it neither ends the command nor
    // clears the auxiliary value.
    channel.readResult = Hr(0x98110721u);
    e = g.Evaluate(kT0 + 2 * kCycle);
    EXPECT_FALSE(e.engaged);
    EXPECT_EQ(e.code, Hr(0x98110721u));
    EXPECT_EQ(g.auxiliary.Value().value, 42.0);  // kept between cycles
    EXPECT_EQ(g.status->PrimaryState(), kCommandActive);
    // The limit is a marker, so it is compared by its bits and not as a number.
    EXPECT_TRUE(HasBits(g.GetLimits().velocity, kMaximumBits));
}

}  // namespace
