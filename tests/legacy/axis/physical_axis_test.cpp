// The legacy axis core against the host's simulated NC axis: the status
// snapshot outside any group, Init's refusal of a negative cycle time, the
// cycle's writing of setpoints, a group that is not operational, the
// prediction from the history and the disabled axis's group publication.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "axis/host_nc_axis.h"
#include "legacy/axis/physical_axis.h"
#include "legacy/axis/ca_group_fakes.h"
#include "legacy/modes/mode_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/platform_fakes.h"

namespace {

using namespace legacy_modes_test;
using namespace legacy_axis_test;

// The fixture wires one PhysicalAxis to the simulated NC through a link that finds the NC by its
// object id in the fake server. Time moves only when a test changes `now`, so expected positions
// can be computed exactly from it. The member order matters: the link is built from the address of
// `serverRef` and the axis from the link, so each must be declared after what it uses.
struct CoreFixture : ::testing::Test {
    CoreFixture() : nc(3, HostNcAxisSettings{}, kCycle) {
        // The NC has to be served before Connect, which looks it up through the server.
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        link->axisId = 3;
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a
        // constructor.
        EXPECT_EQ(link->Connect(), S_OK_);
        // The clock captures the fixture and reads `now` at each call, so a time jump made by a
        // test is seen without setting the clock again.
        axis.runtimeClock = RtCallable<int64_t()>([this] { return now; });
    }
    void Initialised() { ASSERT_EQ(axis.Init(0x05030001u, "Axis 3", kCycle, now), S_OK_); }
    // Enabled, taking external setpoints, in operation.
    void Running() {
        // Control is gained in two attempts. The first RegainControl starts the switch to external
        // setpoints and is refused with 0x98118FFB while the axis stays Disabled. After two more
        // cycles the link reports the external setpoints active and the second attempt succeeds.
        // Tests that call this therefore start several cycles after kT0, which is why they compute
        // positions from `now` and not from a cycle count.
        Initialised();
        nc.SetControlWord(nc_area::kControlEnableRequest);
        Cycle();
        // Refused until the NC confirms its external setpoint generation.
        ASSERT_EQ(axis.RegainControl(), Hr(0x98118FFBu));
        EXPECT_EQ(axis.fsm.state, kAxisDisabled);
        Cycle();
        Cycle();
        ASSERT_TRUE(link->IsExternalSetpointActive());
        ASSERT_EQ(axis.RegainControl(), S_OK_);
        ASSERT_EQ(axis.fsm.state, kAxisInOperation);
    }
    // Time advances first, then the NC steps, then the axis runs its commands, update and output
    // with the same stamp. After a call, `now` is thus the time of the cycle just finished, and
    // the tests compare history, written setpoints and published states against it.
    void Cycle() {
        now += kCycle;
        nc.Step(now);
        axis.CyclicCommands(now);
        axis.CyclicUpdate(now);
        axis.CyclicOutput(now);
    }
    // Sets the membership fields directly instead of running a join job, so the host sees no
    // registration. Index 4 is arbitrary but recognisable: tests look for it in `host.lastIndex`.
    void Joined() {
        axis.membership.group = &group;
        axis.membership.host = &host;
        axis.membership.joined = 1;
        axis.membership.memberIndex = 4;
    }
    // Outside a group the snapshot is marked in three ways at once: positions of 1e301, space ids
    // of -1 and the result 0x98118170. A reader can detect the state from any of them.
    static void ExpectNoGroupSnapshot(const AxisStatusSnapshot& s) {
        EXPECT_EQ(s.firstPosition, 1e301);
        EXPECT_EQ(s.firstSpaceId, -1);
        EXPECT_EQ(s.secondPosition, 1e301);
        EXPECT_EQ(s.secondSpaceId, -1);
        EXPECT_EQ(static_cast<uint32_t>(s.result), 0x98118170u);
    }

    FakeObjectServer server;
    // The link receives the address of this pointer, not the server's own, so the pointer has to
    // live as long as the link.
    IObjectServer* serverRef = &server;
    HostNcAxis nc;
    RtSharedPtr<LegacyNcAxisLink> link = MakeSharedInPlace<LegacyNcAxisLink>(&serverRef, nullptr);
    PhysicalAxis axis{link, nullptr};
    FakeHost host;
    FakeGroup group;
    int64_t now = kT0;
};

TEST_F(CoreFixture, AnAxisInNoGroupPublishesTheNoValuesEveryCycle) {
    ExpectNoGroupSnapshot(axis.ReadStatusSnapshot());  // from construction
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(1e-6 * static_cast<double>(t - kT0), t, 1.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    // A move is running here, so the no-values show that missing coupling decides the snapshot,
    // not missing motion.
    for (int i = 0; i < 5; ++i) {
        Cycle();
        ExpectNoGroupSnapshot(axis.ReadStatusSnapshot());
    }
    // Once coupled the snapshot carries the newest history entry.
    axis.caCoupled = 1;
    Cycle();
    const AxisStatusSnapshot s = axis.ReadStatusSnapshot();
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.firstSpaceId, 0);
    // The position is computed from `now` after the cycle, so a snapshot one cycle old would fail
    // here.
    EXPECT_DOUBLE_EQ(s.firstPosition, 1e-6 * static_cast<double>(now - kT0));
}

TEST_F(CoreFixture, ANegativeCycleTimeLeavesTheCoreDeinitialised) {
    // A refused Init still keeps its arguments: the cycle time reads -1 and the name is stored,
    // while the link is left unmapped. IsInitialised is therefore the thing to ask, not whether
    // the fields are filled.
    EXPECT_EQ(axis.Init(0x05030001u, "Axis 3", -1, now), Hr(0x98118FFBu));
    EXPECT_FALSE(axis.IsInitialised());
    EXPECT_FALSE(link->mapped);
    EXPECT_EQ(axis.cycleTime, -1);
    EXPECT_STREQ(axis.name, "Axis 3");
    nc.nullAreas = true;  // an NC without areas: undone as well
    EXPECT_EQ(axis.Init(0x05030001u, "Axis 3", kCycle, now), Hr(0x98118FFBu));
    EXPECT_FALSE(axis.IsInitialised());
    nc.nullAreas = false;
    // Init succeeds on the same axis after two refusals, so a failed attempt must leave nothing
    // behind that blocks a later one.
    Initialised();
    EXPECT_TRUE(axis.IsInitialised());
    EXPECT_TRUE(link->mapped);
    EXPECT_EQ(axis.membership.axisOid, static_cast<int32_t>(nc.Oid()));
}

TEST_F(CoreFixture, InOperationEveryEvaluatedSetpointReachesTheNc) {
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    // Times are in nanoseconds, so 1e-9 per tick is one unit per second and agrees with the
    // velocity of 1.0. One millisecond after kT0, for example, the position would be 7.001.
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(7.0 + 1e-9 * static_cast<double>(t - kT0), t, 1.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_DOUBLE_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 7.0 + 1e-9 * static_cast<double>(now - kT0));
        EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetVelocity), 1.0);
        EXPECT_EQ(axis.history.Own().Newest().time, now);
        // The NC area, the history and the update time must all belong to this cycle; a setpoint
        // written one cycle late would already miss the position check above.
        EXPECT_EQ(axis.lastUpdateTime, now);
    }
    EXPECT_EQ(axis.GetAxisState(), 6);  // DiscreteMotion
    EXPECT_EQ(axis.raisedCount, 0u);
}

TEST_F(CoreFixture, TheGuardFlagFollowsTheMembersLastGuardStepAndItsFilter) {
    Running();
    const RtSharedPtr<CaMember> member = axis.membership.member;  // made at Init
    ASSERT_TRUE(member);
    // No join job runs in this test, so the member has to be given to the proxy by hand for its
    // guard to be consulted.
    axis.proxy->member = member;  // as a join hands it over
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(7.0, t, 0.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    Cycle();
    // Bit 0 of the write flag is recomputed each cycle and not latched: it goes 0, 1, 0 as the
    // guard's `limited` is set and cleared. The filter's `limited` alone sets it again at the end,
    // so either source is enough.
    EXPECT_EQ(nc.StateAreaWord(nc_area::kWriteFlag) & 1u, 0u);
    member->guard.limitInfo.limited = 1;  // the guard changed the setpoint
    Cycle();
    EXPECT_EQ(nc.StateAreaWord(nc_area::kWriteFlag) & 1u, 1u);
    member->guard.limitInfo.limited = 0;
    Cycle();
    EXPECT_EQ(nc.StateAreaWord(nc_area::kWriteFlag) & 1u, 0u);
    ASSERT_TRUE(axis.proxy->filter);
    axis.proxy->filter->limited = 1;  // the filter holds the setpoint
    Cycle();
    EXPECT_EQ(nc.StateAreaWord(nc_area::kWriteFlag) & 1u, 1u);
}

TEST_F(CoreFixture, AFailedEvaluationFallsBackToTheNcAndIsRaised) {
    Running();
    auto failing = MakeSharedInPlace<ScriptedMode>(NewStatus());
    // The mode supplies no setpoint at all, so whatever reaches the NC must come from somewhere
    // else. The finite check below makes sure that no NaN or infinity is written in that cycle.
    failing->script = [](int64_t) { return ModeEvaluation::Failed(Hr(0x98118F00u)); };
    ASSERT_EQ(axis.modes.Enqueue(failing, kBufferAborting), S_OK_);
    Cycle();
    ASSERT_EQ(axis.raisedCount, 1u);
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), 0x98118F00u);
    EXPECT_EQ(axis.lastRaised.flag, 1);
    EXPECT_TRUE(std::isfinite(nc.SetpointAreaDouble(nc_area::kSetPosition)));
}

TEST_F(CoreFixture, AGroupThatIsNotOperationalFreezesTheAxisAndAbortsEveryMode) {
    Running();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(3.0, t, 0.5)); };
    auto queued = MakeSharedInPlace<ScriptedMode>(NewStatus());
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    // The second mode needs no script: it is buffered behind a move that never reports an end, and
    // is there to show that waiting modes are ended too.
    ASSERT_EQ(axis.modes.Enqueue(queued, kBufferBuffered), S_OK_);
    Joined();
    // One cycle with the group still operational gives the axis a known setpoint, 3.0, to hold
    // once the group stops.
    Cycle();
    ASSERT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 3.0);
    group.operational = false;
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 3.0);
        // Only the position is frozen. The held setpoint gets a new time stamp each cycle, both in
        // the link and in the mode queue, so later calculations do not start from an old time.
        EXPECT_EQ(link->GetLastWrittenSetpoint().time, now);
        EXPECT_EQ(axis.modes.LastSetpoint().time, now);
    }
    for (auto* m : {move.Get(), queued.Get()}) {
        // Both modes finish as Done with a negative error id, not as Aborted. Code that waits for
        // a command must read the error id as well as the state.
        EXPECT_EQ(m->status->PrimaryState(), kCommandDone);  // ended with the negative code
        EXPECT_EQ(static_cast<uint32_t>(m->status->PrimaryErrorId()), 0x981142A0u);
    }
    EXPECT_EQ(axis.modes.QueuedCount(), 0u);
    // The frozen setpoint is published to the group as well.
    EXPECT_EQ(host.last.position, 3.0);
    EXPECT_EQ(host.lastIndex, 4);
}

TEST_F(CoreFixture, PredictionsFollowTheClosedFormOfTheNewestTwoEntries) {
    Initialised();
    TimedAxisState out{};
    // Init alone records nothing, so the history is empty and a prediction fails whatever the
    // second argument is.
    EXPECT_FALSE(axis.GetStateAtTime(now, 0, out));
    EXPECT_FALSE(axis.GetStateAtTime(now, 7, out));
    axis.jerkFromHistory = 1;
    // One entry: zero jerk even with the flag.
    ASSERT_TRUE(axis.history.Record({2.0, 1.0, 10.0, 0, kT0}));
    // The entry's first three values are velocity, acceleration and position. Half a second on,
    // the position is 10 + 2 * 0.5 + 0.5 * 1 * 0.25 = 11.125, and the acceleration stays 1 because
    // a single entry gives no slope for a jerk.
    ASSERT_TRUE(axis.GetStateAtTime(kT0 + 500'000'000, 0, out));
    EXPECT_NEAR(out.position, 10.0 + 2.0 * 0.5 + 0.5 * 1.0 * 0.25, 1e-12);
    EXPECT_NEAR(out.acceleration, 1.0, 1e-12);
    // Two entries one second apart: jerk 2.
    ASSERT_TRUE(axis.history.Record({3.0, 3.0, 12.0, 0, kT0 + 1'000'000'000}));
    // The jerk is the change of acceleration over the time between the entries: (3 - 1) / 1 s = 2.
    // Half a second after the newer entry this gives a velocity of 3 + 1.5 + 0.25 = 4.75, an
    // acceleration of 4 and a position of about 13.9167.
    ASSERT_TRUE(axis.GetStateAtTime(kT0 + 1'500'000'000, 0, out));
    const double dt = 0.5, j = 2.0;
    EXPECT_NEAR(out.position, 12.0 + 3.0 * dt + 3.0 / 2 * dt * dt + j / 6 * dt * dt * dt, 1e-12);
    EXPECT_NEAR(out.velocity, 3.0 + 3.0 * dt + j / 2 * dt * dt, 1e-12);
    EXPECT_NEAR(out.acceleration, 3.0 + j * dt, 1e-12);
}

TEST_F(CoreFixture, ADisabledAxisFeedsTheNcBackAndPublishesToItsGroup) {
    Initialised();
    Joined();
    Cycle();
    EXPECT_EQ(host.published, 0);  // NC not enabled: the actual values only go into the history
    ASSERT_GT(axis.history.Own().Count(), 0u);
    // The state of a joined but Disabled axis depends on the pending regain: 0xFFFF without one
    // and 1 with one, as the end of this test shows.
    EXPECT_EQ(axis.GetAxisState(), 0xFFFF);  // joined, no regain pending
    nc.SetControlWord(nc_area::kControlEnableRequest);
    Cycle();
    Cycle();
    EXPECT_GT(host.published, 0);
    EXPECT_FALSE(host.renewed);  // the member's reset, not a renewal
    EXPECT_EQ(host.lastIndex, 4);
    EXPECT_EQ(host.last.time, now);
    axis.regainPending = 1;
    EXPECT_EQ(axis.GetAxisState(), 1);
}

TEST_F(CoreFixture, ADisabledAxisPublishesThroughItsMembersFilter) {
    Initialised();
    Joined();
    // The filter belongs to the proxy and is already there after Init, so it can be prepared
    // without a join job. The reference changes the object the axis itself uses.
    CaEntryStatus& filter = *axis.proxy->filter;
    filter.forcedDirection = 1;  // counted as moving forward
    filter.correction = 0.5;     // the domain's standstill correction
    filter.correctionSpaceId = 0;
    nc.SetControlWord(nc_area::kControlEnableRequest);
    Cycle();
    Cycle();
    ASSERT_GT(host.published, 0);
    EXPECT_EQ(filter.limited, 1);
    TimedAxisState predicted{};
    // The prediction comes from the axis's own history and does not contain the correction, so the
    // published position must differ from it by exactly the filter's 0.5.
    ASSERT_TRUE(axis.GetStateAtTime(now, 0, predicted));
    EXPECT_DOUBLE_EQ(host.last.position, predicted.position + 0.5);
    EXPECT_EQ(host.last.time, now);
}

TEST_F(CoreFixture, TheGroupFaceAnswersTheNcsDynamicsAndLimits) {
    Initialised();
    DynamicLimits d{};
    ASSERT_EQ(axis.GetMaximumDynamics(&d), S_OK_);
    // The expected values are those of the default HostNcAxisSettings the fixture passes, so
    // changing these defaults changes this test.
    EXPECT_EQ(d.velocity, 100.0);
    EXPECT_EQ(d.deceleration, 400.0);
    AxisPositionRange r{};
    ASSERT_EQ(axis.GetPositionLimits(&r), S_OK_);
    EXPECT_EQ(r.minimum, -INFINITY);
    EXPECT_EQ(r.maximum, INFINITY);
    EXPECT_TRUE(axis.IsAtRest());  // empty history
    AxisCommandRequest request{};
    // A default-constructed request is refused with 0x98118143, the same code an unknown group job
    // kind gets further down.
    EXPECT_EQ(axis.DispatchRequest(request), Hr(0x98118143u));
    EXPECT_EQ(axis.GetPositionLimits(nullptr), kHrInvalidParameter);
}

// Errors, resets and group jobs against the simulated NC axis.
struct EventFixture : CoreFixture {
    // Each record carries a fresh status, so a test can follow one command's result without mixing
    // it with that of another.
    AxisCommandRecord Command(int32_t kind, uint32_t errorCode = 0) {
        AxisCommandRecord r{};
        r.kind = kind;
        r.status = NewStatus();
        r.errorCode = errorCode;
        return r;
    }
    // Submits the payload and runs exactly one cycle, in which the job is taken up, then returns
    // the error id of the new status. The call therefore also moves `now` and steps the NC.
    // `status` is replaced on entry, so an old result cannot be read by mistake.
    int32_t Job(RtSharedPtr<GroupJobPayload> payload, RtSharedPtr<CommandStatus>& status) {
        status = NewStatus();
        axis.SubmitGroupJob(MakeGroupJobTicket(payload, status), 0);
        Cycle();
        return status->PrimaryErrorId();
    }
    uint32_t NcError() const { return link->GetNcAxisErrorId(); }
};

TEST_F(EventFixture, TriggerErrorPutsItsCodeIntoTheNcAndTheAxisIntoError) {
    struct Case {
        uint32_t value;
        uint32_t ncError;
    };
    Initialised();
    // A usable code reaches the NC unchanged, while 0 and 1 are replaced by 0x8FFB, the low 16
    // bits of the general refusal 0x98118FFB. The three cases share one axis, so each must end
    // with the error cleared.
    for (const Case& c : {Case{0x4321u, 0x4321u}, Case{1u, 0x8FFBu}, Case{0u, 0x8FFBu}}) {
        SCOPED_TRACE(c.value);
        AxisCommandRecord r = Command(7, c.value);
        EXPECT_EQ(axis.ExecuteCommand(r), S_OK_);
        // The state changes inside ExecuteCommand itself; no cycle has run yet.
        EXPECT_EQ(axis.fsm.state, kAxisError);
        EXPECT_TRUE(link->HasNcAxisError());
        EXPECT_EQ(NcError(), c.ncError);
        EXPECT_EQ(axis.lastRaised.flag, 1);
        Cycle();
        // Cleared by the NC's own reset: Error to Disabled in one cycle.
        nc.ResetAxis();
        Cycle();
        EXPECT_EQ(axis.fsm.state, kAxisDisabled);
    }
}

TEST_F(EventFixture, AnNcErrorMovesTheAxisToErrorAndItsEndToDisabled) {
    Running();
    nc.RaiseAxisError(0x4711u);
    Cycle();
    EXPECT_EQ(axis.fsm.state, kAxisError);
    // The NC's 16-bit id is carried in the low half of the raised code: 0x4711 becomes 0x98114711.
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), 0x98114711u);
    EXPECT_EQ(axis.lastRaised.flag, 0);
    const uint64_t raised = axis.raisedCount;
    Cycle();  // the same id again raises nothing
    EXPECT_EQ(axis.raisedCount, raised);
    nc.ResetAxis();
    Cycle();
    EXPECT_EQ(axis.fsm.state, kAxisDisabled);
}

TEST_F(EventFixture, AResetThatOutlastsTenSecondsFailsAndLeavesError) {
    // The simulated NC keeps its error through a reset, so only the timeout can end the command.
    nc.settings.persistentError = true;
    Initialised();
    AxisCommandRecord trigger = Command(7, 0x4321u);
    axis.ExecuteCommand(trigger);
    AxisCommandRecord reset = Command(kAxisCommandReset);
    ASSERT_EQ(axis.ExecuteCommand(reset), S_OK_);
    EXPECT_EQ(axis.fsm.state, kAxisResetPending);
    // Cycle adds one more period, so this check runs one cycle before the limit: timeout - 2 + 1
    // cycles. The next jump brings the time to two cycles past it. Testing close to both sides
    // pins the limit without depending on the exact cycle in which it is noticed.
    now += kResetTimeoutNs - 2 * kCycle;
    Cycle();
    EXPECT_NE(reset.status->PrimaryState(), kCommandDone);
    now += 2 * kCycle;
    Cycle();
    EXPECT_EQ(reset.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(static_cast<uint32_t>(reset.status->PrimaryErrorId()), 0x98118124u);
    EXPECT_EQ(axis.fsm.state, kAxisError);
}

TEST_F(EventFixture, AResetWithTheNcErrorGoneEndsDone) {
    // With a delay in the NC's reset, the command is completed by the cycles below, which watch
    // for the error to go away.
    nc.settings.resetDelay = 0.003;
    Initialised();
    AxisCommandRecord trigger = Command(7, 0x4321u);
    axis.ExecuteCommand(trigger);
    AxisCommandRecord reset = Command(kAxisCommandReset);
    axis.ExecuteCommand(reset);
    for (int i = 0; i < 10; ++i) Cycle();
    EXPECT_EQ(reset.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(reset.status->PrimaryErrorId(), 0);
    EXPECT_EQ(axis.fsm.state, kAxisDisabled);
    EXPECT_EQ(axis.pending, 0);
}

TEST_F(EventFixture, InAGroupTheResetCommandIsRefusedAndTheResetJobAccepted) {
    Initialised();
    axis.inMotionGroup = 1;
    AxisCommandRecord reset = Command(kAxisCommandReset);
    // The refusal is not in the return value: ExecuteCommand gives S_OK and the status carries
    // 0x98118151. A caller that looks only at the HRESULT would take the reset as accepted.
    ASSERT_EQ(axis.ExecuteCommand(reset), S_OK_);
    EXPECT_EQ(static_cast<uint32_t>(reset.status->PrimaryErrorId()), 0x98118151u);
    RtSharedPtr<CommandStatus> job;
    // The group resets its axis through the job path, which stays open although the direct command
    // is closed to the axis's user.
    EXPECT_EQ(Job(MakeResetPayload(), job), 0);
    EXPECT_EQ(job->PrimaryState(), kCommandDone);
    // An unknown kind ends its slot with 0x98118143.
    RtSharedPtr<CommandStatus> other;
    EXPECT_EQ(static_cast<uint32_t>(Job(MakeSharedInPlace<GroupJobPayload>(99), other)), 0x98118143u);
}

TEST_F(EventFixture, ALeaveJobWaitsForRestUnlessForced) {
    Running();
    Joined();
    axis.caCoupled = 1;
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    // The script reports a velocity of 1.0 without end, so the axis never comes to rest and the
    // unforced leave cannot succeed.
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(1e-9 * static_cast<double>(t - kT0), t, 1.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferAborting), S_OK_);
    Cycle();
    Cycle();
    RtSharedPtr<CommandStatus> plain;
    EXPECT_EQ(static_cast<uint32_t>(Job(MakeLeavePayload(0), plain)), 0x98118151u);
    EXPECT_TRUE(axis.membership.IsJoined());
    RtSharedPtr<CommandStatus> forced;
    EXPECT_EQ(Job(MakeLeavePayload(1), forced), 0);
    EXPECT_EQ(forced->PrimaryState(), kCommandDone);
    EXPECT_FALSE(axis.membership.IsJoined());
    EXPECT_EQ(axis.caCoupled, 0);
    // The forced leave itself succeeds, yet leaving while moving is an error of the axis: the code
    // that refused the plain job is now raised and moves the axis to Error.
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), 0x98118151u);
    EXPECT_EQ(axis.lastRaised.flag, 1);
    EXPECT_EQ(axis.fsm.state, kAxisError);
}

TEST_F(EventFixture, AJoinJobAtRestJoinsAndPublishes) {
    Initialised();
    Cycle();
    Cycle();  // actual values in the history: at rest
    auto join = MakeJoinPayload();
    join->group = &group;
    join->slotIndex = 2;
    // Here the host is put into the membership beforehand and not into the payload, as the
    // JoinPayload helper below does.
    axis.membership.host = &host;
    RtSharedPtr<CommandStatus> status;
    EXPECT_EQ(Job(join, status), 0);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_TRUE(axis.membership.IsJoined());
    EXPECT_EQ(axis.membership.memberIndex, 2);
    EXPECT_EQ(axis.regainPending, 1);  // the NC is not enabled yet
    EXPECT_EQ(host.registered, 1);  // the member registered with its start
    EXPECT_EQ(host.lastIndex, 2);
    // Joined again: refused while Disabled.
    RtSharedPtr<CommandStatus> again;
    EXPECT_EQ(static_cast<uint32_t>(Job(join, again)), 0x98118151u);
    // Once the NC is enabled the pending regain takes control.
    nc.SetControlWord(nc_area::kControlEnableRequest);
    // The regain needs several cycles because the NC must first confirm external setpoints. The
    // bound turns a regain that never happens into a failed check instead of an endless loop.
    for (int i = 0; i < 4 && axis.fsm.state != kAxisInOperation; ++i) Cycle();
    EXPECT_EQ(axis.fsm.state, kAxisInOperation);
}

TEST_F(EventFixture, AQueuedMoveWaitsForTheNcToConfirmThenWritesEveryCycle) {
    nc.settings.externalDelayCycles = 3;
    Initialised();
    nc.SetControlWord(nc_area::kControlEnableRequest);
    Cycle();
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(1e-9 * static_cast<double>(t - kT0), t, 1.0)); };
    // Nothing here calls RegainControl: the queued move alone makes the axis take control once the
    // NC confirms.
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferBuffered), S_OK_);
    int waited = 0;
    while (axis.fsm.state != kAxisInOperation && waited < 10) {
        Cycle();
        ++waited;
    }
    EXPECT_GE(waited, 3);
    EXPECT_EQ(axis.raisedCount, 0u);  // waiting for the NC is no error
    ASSERT_EQ(axis.fsm.state, kAxisInOperation);
    for (int i = 0; i < 3; ++i) {
        Cycle();
        EXPECT_DOUBLE_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 1e-9 * static_cast<double>(now - kT0));
    }
}

TEST_F(EventFixture, ATakeOverTheNcRefusesGivesControlBackAndEndsInError) {
    Initialised();
    nc.SetControlWord(nc_area::kControlEnableRequest);
    Cycle();
    // A bit mask of failing slots; bit 3 is the one used for switching the external setpoints on.
    nc.failingSlots = 1u << 3;  // the NC refuses to switch its external setpoints on
    auto move = MakeSharedInPlace<ScriptedMode>(NewStatus());
    move->script = [](int64_t t) { return ModeEvaluation::Running(At(0.0, t, 0.0)); };
    ASSERT_EQ(axis.modes.Enqueue(move, kBufferBuffered), S_OK_);
    Cycle();
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), 0x98118167u);
    EXPECT_EQ(axis.lastRaised.flag, 0);
    EXPECT_EQ(axis.fsm.state, kAxisError);
    EXPECT_FALSE(link->IsExternalSetpointActive());
    // The low 16 bits of the raised 0x98118167, so the NC shows the same cause as the axis.
    EXPECT_EQ(NcError(), 0x8167u);
    // Giving control back dropped the queued move before the error was raised.
    EXPECT_EQ(move->status->PrimaryState(), kCommandAborted);
    EXPECT_FALSE(axis.HoldsModes());
    // Raised once: in Error the axis no longer tries to take over.
    const uint64_t raised = axis.raisedCount;
    // The NC would accept the switch from here on, so a further attempt would succeed and show up
    // in the state. Staying in Error with an unchanged count proves that none is made.
    nc.failingSlots = 0;
    for (int i = 0; i < 3; ++i) Cycle();
    EXPECT_EQ(axis.raisedCount, raised);
    EXPECT_EQ(axis.fsm.state, kAxisError);
}

TEST_F(CoreFixture, ACycleWithARunningMoveAllocatesNothing) {
    Running();
    CaMemberSettings s;
    s.hasActive = true;
    const MoveParameters p{0, -1e12, 1e12, 0.0, 0.0, 1e6, 0, 0, kMoveAbsolute};
    ASSERT_EQ(axis.modes.Enqueue(MakePositionMoveModeBlock(NewStatus(), 0, {10.0, 2.0, 2.0, 10.0, 0}, s, axis.proxy,
                                                           p, {}, {}, {}),
                                 kBufferAborting),
              S_OK_);
    // The first cycles may still allocate while the move starts, so the count is taken only after
    // ten of them.
    for (int i = 0; i < 10; ++i) Cycle();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) Cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(axis.fsm.state, kAxisInOperation);
    // The move must still be running after all the cycles, otherwise the allocation count would
    // partly cover an idle axis. The position above zero shows in addition that setpoints were
    // really produced.
    EXPECT_EQ(axis.modes.CurrentKind(), kModeDiscrete);
    EXPECT_EQ(axis.raisedCount, 0u);
    EXPECT_GT(nc.SetpointAreaDouble(nc_area::kSetPosition), 0.0);
}

}  // namespace

namespace {

// A coordinated-motion group's channel: each cycle's setpoint of the axis's
// slot, the start the axis handed over, and the group's coupling node.
class FakeChannel final : public IGroupAxisChannel, private ICommandQueueOwner {
public:
    // The queue must exist before the node, which is created from the queue's registry, so the
    // declaration order of the two members below matters. The id is what the axis later reports as
    // the origin of this queue's events.
    FakeChannel() : queue(this), node(CreateCouplingNode(queue.Registry())) { queue.SetId(0x05010200u); }
    void ReadAxisSetpoint(HRESULT* result, int32_t index, AxisSetpointEntry* e, AxisSetpointExtra*) override {
        readSlot = index;
        *e = {0.0, 0.0, position, 0};
        *result = S_OK_;
    }
    void WriteAxisSetpoint(HRESULT* result, int32_t index, const AxisSetpointEntry& e) override {
        writtenSlot = index;
        written = e;
        *result = S_OK_;
    }
    void GetGroupCouplingNode(RtSharedPtr<CouplingNode>* out) override { *out = node; }
    // No event is filtered out, so `heard` holds whatever the queue delivers, including events
    // this queue raised itself.
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent& e) override { heard.push_back(e); }

    CommandQueue queue;
    RtSharedPtr<CouplingNode> node;
    double position = 0.0;
    int32_t readSlot = -1;
    int32_t writtenSlot = -1;
    AxisSetpointEntry written{};
    std::vector<QueueEvent> heard;
};

// A collision-avoidance group's join into `slot`, its events from `node`.
RtSharedPtr<GroupJoinPayload> JoinPayload(ICaGroupView& group, FakeChannel& node, FakeHost& host, uint32_t slot) {
    auto join = MakeJoinPayload();
    join->group = &group;
    join->host = &host;
    join->slotIndex = slot;
    join->errorDispatcher = node.node;
    return join;
}

}  // namespace

TEST_F(EventFixture, AMotionGroupTakesTheAxisOverAsMasterOfItsNode) {
    Running();
    Cycle();
    FakeChannel channel;
    channel.position = 0.25;
    // Refused while the axis is coupled elsewhere: no edge is left behind.
    axis.caCoupled = 1;
    RtSharedPtr<CommandStatus> refused;
    // The refusal comes while `caCoupled` is set. The master count then shows that the coupling
    // edge is either not made or taken back, so the next attempt starts clean.
    EXPECT_EQ(static_cast<uint32_t>(Job(MakeGroupSetpointSource(&channel, 3), refused)), 0x98118151u);
    EXPECT_EQ(axis.couplingNode->MasterCount(), 0u);
    axis.caCoupled = 0;

    RtSharedPtr<CommandStatus> join;
    EXPECT_EQ(Job(MakeGroupSetpointSource(&channel, 3), join), 0);
    EXPECT_EQ(join->PrimaryState(), kCommandDone);
    EXPECT_EQ(axis.inMotionGroup, 1);
    EXPECT_EQ(axis.couplingNode->MasterCount(), 1u);
    EXPECT_EQ(axis.GetAxisState(), 8);  // synchronised
    EXPECT_EQ(channel.writtenSlot, 3);  // the group starts where the axis stands
    // The join cycle hands the axis's setpoint to the channel; from the next cycle the direction
    // turns and the channel's 0.25 is read from slot 3 and written to the NC.
    Cycle();
    EXPECT_EQ(channel.readSlot, 3);
    EXPECT_EQ(nc.SetpointAreaDouble(nc_area::kSetPosition), 0.25);
    // The group hears the axis's errors and the axis the group's.
    const size_t before = channel.heard.size();
    axis.RaiseAxisError(Hr(0x98118F00u), true);
    // The fixture's Cycle does not run the channel's queue, so the forwarded event waits there
    // until it is drained by hand.
    channel.queue.DrainIncoming();
    ASSERT_EQ(channel.heard.size(), before + 1);
    EXPECT_EQ(channel.heard.back().code, kForwardedEventCode);
    // Forwarding replaces the code but keeps the cause: the original error moves to `errorId`, and
    // `originId` is the id the axis was given at Init.
    EXPECT_EQ(channel.heard.back().errorId, 0x98118F00u);
    EXPECT_EQ(channel.heard.back().originId, 0x05030001u);

    // Leaving drops the edge and the event connections.
    RtSharedPtr<CommandStatus> leave;
    EXPECT_EQ(Job(MakeLeavePayload(1), leave), 0);
    EXPECT_EQ(axis.inMotionGroup, 0);
    EXPECT_EQ(axis.couplingNode->MasterCount(), 0u);
    // Both directions are checked because the channel is a local object and is destroyed before
    // the fixture's axis.
    EXPECT_EQ(channel.queue.Registry()->SubscriptionCount(axis.queue.Registry().Get()), 0u);
    EXPECT_EQ(axis.queue.Registry()->SubscriptionCount(channel.queue.Registry().Get()), 0u);
}

TEST_F(EventFixture, APeersEventAbortsTheAxisAndRaisesTheForwardedCodeInTheNc) {
    Running();
    FakeChannel peer;
    // The two registries are subscribed to each other by hand, so the event travels without any
    // group, join or master edge.
    axis.queue.Registry()->Subscribe(peer.queue.Registry());
    peer.queue.Registry()->Subscribe(axis.queue.Registry());
    peer.queue.RaiseEvent(0x98114711u, 0x98114711u, kEventKindAxisError);
    Cycle();
    EXPECT_EQ(axis.fsm.state, kAxisError);
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.code), kForwardedEventCode);
    EXPECT_EQ(static_cast<uint32_t>(axis.lastRaised.queueId), 0x05010200u);
    EXPECT_EQ(axis.lastRaised.flag, 0);
    EXPECT_EQ(NcError(), 0x42A0u);  // a record of another queue
    // The axis does not send the peer's own event back.
    EXPECT_TRUE(peer.heard.size() == 1 && peer.heard[0].originId == 0x05010200u);
    // Both subscriptions are taken back while the peer still exists, as it goes out of scope
    // before the axis does.
    axis.queue.Registry()->Unsubscribe(peer.queue.Registry());
    peer.queue.Registry()->Unsubscribe(axis.queue.Registry());
}

TEST_F(EventFixture, ACollisionGroupJoinCouplesEventsAsTheFlagSaysAndRegistersTheMember) {
    Initialised();
    EXPECT_TRUE(axis.membership.member);  // made at Init
    Cycle();
    Cycle();
    FakeChannel groupNode;
    FakeHost joinHost;
    auto join = JoinPayload(group, groupNode, joinHost, 1);
    RtSharedPtr<CommandStatus> status;
    EXPECT_EQ(Job(join, status), 0);
    EXPECT_EQ(joinHost.registered, 1);
    EXPECT_EQ(joinHost.lastIndex, 1);
    EXPECT_EQ(axis.couplingNode->MasterCount(), 0u);  // peers, no master
    ListenerRegistry* axisRegistry = axis.queue.Registry().Get();
    ListenerRegistry* groupRegistry = groupNode.queue.Registry().Get();
    EXPECT_EQ(groupRegistry->SubscriptionCount(axisRegistry), 1u);
    EXPECT_EQ(axisRegistry->SubscriptionCount(groupRegistry), 1u);
    // Switching the flag off removes only the axis registry's subscription to the group; the
    // opposite one stays until the axis leaves. Switching it on again restores the link without a
    // new join.
    axis.SetCoupleBothWays(false);
    EXPECT_EQ(axisRegistry->SubscriptionCount(groupRegistry), 0u);
    EXPECT_EQ(groupRegistry->SubscriptionCount(axisRegistry), 1u);
    axis.SetCoupleBothWays(true);
    EXPECT_EQ(axisRegistry->SubscriptionCount(groupRegistry), 1u);
    axis.LeaveGroups();
    EXPECT_EQ(axisRegistry->SubscriptionCount(groupRegistry), 0u);
    EXPECT_EQ(groupRegistry->SubscriptionCount(axisRegistry), 0u);

    // A registration the group refuses leaves the axis outside.
    joinHost.registerResult = Hr(0x98114040u);
    RtSharedPtr<CommandStatus> refused;
    EXPECT_EQ(static_cast<uint32_t>(Job(join, refused)), 0x98114040u);
    EXPECT_FALSE(axis.membership.IsJoined());
    EXPECT_EQ(axis.caCoupled, 0);
    EXPECT_EQ(groupRegistry->SubscriptionCount(axisRegistry), 0u);
    // Deinit gives up the member that Init made, the counterpart of the check at the start of this
    // test.
    axis.Deinit();
    EXPECT_FALSE(axis.membership.member);
}

namespace {

// A track object of the NC's configuration: the parameters it answers.
class ParameterObject final : public StubServedObject {
public:
    // `length` carries the buffer size in and the bytes written out. A buffer that is too small is
    // refused before anything is copied, and an unknown id has its own error, so the two cases can
    // be told apart.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        for (const auto& [id, bytes] : values) {
            if (id != pid) continue;
            if (*length < bytes.size()) return kHrWrongSize;
            std::memcpy(data, bytes.data(), bytes.size());
            *length = static_cast<uint32_t>(bytes.size());
            return S_OK_;
        }
        return kHrUnknownParameter;
    }
    // The value fills at most the first four bytes and the rest stays zero: Set(pid, 48) gives 48
    // zero bytes. Entries are appended and the lookup returns the first match, so a second Set for
    // the same id does not replace the first.
    void Set(uint32_t pid, size_t size, uint32_t value = 0) {
        std::vector<uint8_t> bytes(size, 0);
        std::memcpy(bytes.data(), &value, std::min<size_t>(4, size));
        values.emplace_back(pid, bytes);
    }
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> values;
};

}  // namespace

TEST_F(EventFixture, AJoinAgainDropsTheOldEntryAndAGroupInErrorStopPutsTheAxisIntoError) {
    Running();
    FakeChannel groupNode;
    FakeHost joinHost;
    auto join = JoinPayload(group, groupNode, joinHost, 2);
    RtSharedPtr<CommandStatus> first;
    // The first join finds no old entry, so nothing is removed from the host; this is the baseline
    // for the second one.
    EXPECT_EQ(Job(join, first), 0);
    EXPECT_EQ(joinHost.removedOid, 0u);
    EXPECT_EQ(axis.fsm.state, kAxisInOperation);

    // Joined again, by a group in ErrorStop with its error record.
    join->error.Emplace(QueueEvent{0x981142A0u, 0x981142A0u, 0x0503E001u, 7, 0x0503E001u, kEventKindGroupCommand});
    // Joining again is accepted here because the axis is InOperation; the earlier join test shows
    // the same request refused while Disabled. The old entry is removed under the axis's own id,
    // so the host does not keep two entries for it.
    RtSharedPtr<CommandStatus> second;
    EXPECT_EQ(Job(join, second), 0);
    EXPECT_EQ(joinHost.removedOid, link->GetAxisOid());
    EXPECT_EQ(joinHost.registered, 2);
    EXPECT_TRUE(axis.membership.IsJoined());
    // The group's error does not fail the join, which returned 0. It reaches the axis as an event
    // carrying the group's own code and queue id.
    Cycle();
    EXPECT_EQ(axis.fsm.state, kAxisError);
    EXPECT_EQ(axis.lastRaised.code, int32_t(0x981142A0u));
    EXPECT_EQ(axis.lastRaised.queueId, int32_t(0x0503E001u));
    axis.LeaveGroups();
}

TEST_F(CoreFixture, TrackActivationReadsTheNcsTrackObjects) {
    // The handle is declared before the two local objects and so is destroyed after them. It has
    // to be emptied by hand before the test ends, or it would release references to objects
    // already gone.
    TrackActivationHandle h;
    // No position object: nothing to read, no failure.
    EXPECT_EQ(axis.ReadTrackActivation(h), S_OK_);
    EXPECT_FALSE(h.source);
    nc.settings.positionObject = 0x05100001u;
    ParameterObject first, second;
    server.Serve(0x05100001u, kIidServedObject, static_cast<IServedObject*>(&first));
    server.Serve(0x05100002u, kIidServedObject, static_cast<IServedObject*>(&second));
    // Each object and parameter the read needs, one missing at a time.
    EXPECT_EQ(axis.ReadTrackActivation(h), Hr(0x98118122u));
    // The parameters are added one by one, and the read gives the same 0x98118122 until the last
    // is there: the second object's id and the space reference on the first object, then the
    // target space id on the second.
    first.Set(kPidTrackSecondObject, 4, 0x05100002u);
    EXPECT_EQ(axis.ReadTrackActivation(h), Hr(0x98118122u));
    first.Set(kPidSpaceReference, 48);
    EXPECT_EQ(axis.ReadTrackActivation(h), Hr(0x98118122u));
    second.Set(kPidTargetSpaceId, 4, 7);
    ASSERT_EQ(axis.ReadTrackActivation(h), S_OK_);
    EXPECT_EQ(h.firstId, 0x05100001u);
    EXPECT_EQ(h.secondId, 0x05100002u);
    EXPECT_EQ(h.second.Get(), &second);
    ASSERT_TRUE(h.source);
    uint32_t id = 0, size = 4;
    // The handle's source answers with the second object's id, a parameter that only the first
    // object holds, which proves which of the two it refers to.
    EXPECT_EQ(h.source->ReadParameter(kPidTrackSecondObject, &size, &id), S_OK_);  // the first object's
    EXPECT_EQ(id, 0x05100002u);
    h = TrackActivationHandle{};
    // A count of 1 is what each object has on its own, so the failed reads above must have
    // returned their references too.
    EXPECT_EQ(first.refs, 1);  // every reference given back
    EXPECT_EQ(second.refs, 1);
}
