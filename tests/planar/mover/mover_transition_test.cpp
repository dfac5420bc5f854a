// Hand-overs of a mover between two systems against a scripted neighbour:
// the free hand-over over a transfer area, the record this side publishes,
// the neighbour's records it follows, and the control requests that hold a
// command while the neighbour controls the mover.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "commands/mover_dispatch_fixture.h"
#include "planar/environment/model/environment_model.h"
#include "planar/group/group_core.h"
#include "planar/mocks/route_track_mocks.h"
#include "planar/support/counting_status.h"
#include "planar/support/hardware_records.h"

namespace {
namespace mover_transition_test {

// Both parts use kFrame, so positions can be converted between them. kMoverId is the id this side
// publishes and the one a neighbour's record must carry as partnerId to be meant for this mover.
// kPartner is the id the scripted neighbour sends as its own.
constexpr uint32_t kHome = 1, kTransferPart = 2, kFrame = 0x0A000001, kMoverId = 0x05030100, kPartner = 0x0606;
constexpr double kY = 120.0;
// The transfer part's stator starts at x = 2000: the transfer distance of
// a mover at x on the home part is 2000 - x.
constexpr double kTransferX = 2000.0;

// Addresses differ in their last byte alone: 9 is the neighbour every fixture sets up, 10 a second
// one, and 44 an address no manager here is ever given.
NuxAddress Address(uint8_t last) { return NuxAddress{{5, 1, 2, 3, 1, last}, 851}; }

// Each call makes a fresh status for a model set-up command whose outcome the tests do not read.
CommandRef Plain() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

// The neighbour is played by hand: tests push records into system's incoming list, run a cycle,
// then read the transition state and the outgoing list. core refers into the mover owned by the
// base class, so it is valid as soon as the members are built. modelLog is declared before model,
// which receives its address, and is therefore destroyed after the fixture's reference to the
// model.
struct Handover : MoverDispatch {
    LineLogger modelLog;
    RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(&modelLog);
    RtSharedPtr<NeighborSystemManager> manager;
    RtSharedPtr<NeighborSystem> system;
    RtSharedPtr<NeighborTransfer> transfer;
    PlanarMoverCore& core = mover.Core();

    Handover() {
        mover.Logger().Level() = tlVerbose;
        for (uint32_t part : {kHome, kTransferPart}) {
            model->AddPart(part, Plain());
            model->AddPosition(0, 0, kFrame, part, Plain());
            // Positions count from 1 here: this activates the first one added for the part. Tests
            // that shift the transfer part add a second position and activate number 2.
            model->ActivatePosition(1, part);
        }
        // Eight stators of 240 cover x from 0 to 1920 on the home part, which leaves a gap of 80
        // before the transfer stator at 2000. kY = 120 is the middle of the row.
        for (int i = 0; i < 8; ++i) model->AddStator(240.0 * i, 0, kHome, 240, 240, Plain());
        model->AddStator(kTransferX, 0, kTransferPart, 240, 240, Plain());
        manager = MakeSharedInPlace<NeighborSystemManager>(RtSharedPtr<IPartEnvironment>(model), nullptr);
        manager->AddNeighborSystem(Address(9));
        system = manager->Find(Address(9));
        transfer = MakeSharedInPlace<NeighborTransfer>(kTransferPart, Address(9));
        // The offset and the remote part id differ from anything local, so a published record
        // shows whether it was converted: x = 1860 must go out as 2860 on part 77.
        transfer->offsetX = 1000.0;
        transfer->remotePartId = 77;
        system->TransferLinks().PushBack(transfer);
        system->EnableNeighborSystem(CommandRef());
        for (int i = 0; i < 3; ++i) manager->CyclicStep(i);
        // This has to be an EXPECT, since a fatal ASSERT returns from its function and GoogleTest
        // does not allow that in a constructor.
        EXPECT_EQ(system->Node().State(), kPlanarEnabled);
        core.SetOwnerId(kMoverId);
    }
    // Kept out of the constructor so that a test can run a mover with no environment, or attach
    // the manager alone.
    void Attach() {
        core.SetEnvironment(model);
        core.AttachEnvironmentCore(manager);
    }
    // Enabled at x on the home part, its set state then led by external
    // setpoints so each cycle can place it.
    void EnabledAt(double x) {
        Attach();
        CountedCommand set;
        core.SetPosition(set.Ref(), {x, kY, kHome, 0.0});
        ASSERT_EQ(set.State(), kCommandDone);
        Enable();
        CountedCommand start;
        core.StartExternalSetpointGeneration(start.Ref(), 1, now);
        ASSERT_EQ(start.State(), kCommandDone) << std::hex << start.Error();
    }
    // Cycles until the set state is at x.
    void StepAt(double x) {
        MoverSetState s{};
        s.position[0] = x;
        s.position[1] = kY;
        s.time = now + kCycle;
        s.partId = kHome;
        ASSERT_TRUE(core.Motion().PushExternalSetpoint(s));
        // The stream plays a record a cycle after its time stamp.
        Run(1);
        // Comparing doubles with != works because the pushed value is expected to come out of the
        // stream unchanged; the assertion below uses the same exact value.
        for (int i = 0; i < 5 && core.Motion().SetState().position[0] != x; ++i) Run(1);
        ASSERT_DOUBLE_EQ(core.Motion().SetState().position[0], x);
    }
    uint16_t State() { return core.Transition().state; }
    // The neighbour's record naming this mover, read in the next cycle; its
    // set state stamped for that cycle.
    void Partner(uint16_t state, uint32_t moverId = kPartner, uint32_t partId = kHome, double x = 1900.0,
                 double v = 0.0) {
        MoverTransitionRecord r;
        r.moverId = moverId;
        r.partnerId = kMoverId;
        r.transitionState = state;
        r.set.position[0] = x;
        r.set.position[1] = kY;
        r.set.velocity[0] = v;
        r.set.time = now + kCycle;
        r.set.partId = partId;
        system->IncomingMoverRecords().PushBack(r);
    }
    // The released side follows an Active partner for n cycles.
    void Follow(int n, uint32_t partId, double x, double v = 0.0) {
        for (int i = 0; i < n; ++i) {
            Partner(kTransitionActive, kPartner, partId, x + v * 1e-3 * i, v);
            Run(1);
        }
    }
    // Requested approaching from 1858, then Active with the partner.
    void ActiveAt(double x) {
        EnabledAt(1858.0);
        StepAt(1859.0);
        ASSERT_EQ(State(), kTransitionRequested);
        Partner(kTransitionControlReleased);
        StepAt(x);
        ASSERT_EQ(State(), kTransitionActive);
    }
    // The placing stream ended: the mover rests in Free.
    void StopStream() {
        CountedCommand stop;
        core.StopExternalSetpointGeneration(stop.Ref(), now);
        for (int i = 0; i < 3000 && core.Motion().GetEffectiveModeRecord().mode == kModeExternalSetpoints; ++i) Run(1);
        ASSERT_EQ(core.Motion().GetEffectiveModeRecord().mode, kModeFree);
        ASSERT_FALSE(core.Motion().IsMoving());
    }
    // From Active at rest: the partner asks for control and this side
    // releases it.
    void ReleasedAt(double x) {
        ActiveAt(x);
        StopStream();
        Partner(kTransitionControlRequested);
        Run(1);
        ASSERT_EQ(State(), kTransitionControlReleased);
    }
};

// A second scene inside one test.
struct Scene final : Handover {
    void TestBody() override {}
};

TEST_F(Handover, AFreeHandOverNeedsADecreasingDistanceBelow145) {
    // Each case is a start and an end distance. 140 to 140 is below the limit but not decreasing;
    // 146 to 144.9 meets both conditions; 146 to 145 stops exactly on the limit, which does not
    // count as below; 144 to 146 moves away.
    struct Case {
        double first, second;
        bool requested;
    } cases[] = {{140.0, 140.0, false}, {146.0, 144.9, true}, {146.0, 145.0, false}, {144.0, 146.0, false}};
    for (const Case& c : cases) {
        // Every case gets its own scene, because a requested hand-over would carry over into the
        // next case and the log counts would add up.
        Scene f;
        f.EnabledAt(kTransferX - c.first);
        f.StepAt(kTransferX - c.first);
        EXPECT_EQ(f.State(), kTransitionIdle);
        f.StepAt(kTransferX - c.second);
        EXPECT_EQ(f.State(), c.requested ? kTransitionRequested : kTransitionIdle) << c.first << " " << c.second;
        EXPECT_EQ(f.Logged("Transition requested."), c.requested ? 1u : 0u);
        // Only a running hand-over is published.
        EXPECT_EQ(f.system->OutgoingMoverRecords().Count(), c.requested ? 1u : 0u);
    }
}

// Starts from a finished handshake, so partnerId is already known. The second step shows that a
// later cycle replaces the mover's entry in the outgoing list instead of adding one.
TEST_F(Handover, ActiveSidePublishesItsRecordInTheNeighboursFrame) {
    ActiveAt(1860.0);
    EXPECT_EQ(Logged("Transition active with partner mover 0x00000606."), 1u);
    ASSERT_EQ(system->OutgoingMoverRecords().Count(), 1u);
    const MoverTransitionRecord& r = system->OutgoingMoverRecords()[0];
    EXPECT_EQ(r.moverId, kMoverId);
    EXPECT_EQ(r.partnerId, kPartner);
    EXPECT_EQ(r.noValue, 0xFFFFu);
    EXPECT_EQ(r.transitionState, kTransitionActive);
    EXPECT_DOUBLE_EQ(r.set.position[0], 1860.0 + 1000.0);
    EXPECT_DOUBLE_EQ(r.set.position[1], kY);
    EXPECT_EQ(r.set.partId, 77u);
    StepAt(1861.0);
    EXPECT_EQ(system->OutgoingMoverRecords().Count(), 1u) << "overwritten, not appended";
    EXPECT_DOUBLE_EQ(system->OutgoingMoverRecords()[0].set.position[0], 2861.0);
}

// Without a configured neighbour part the record names the transfer area
// itself (a part of the same id on the other side) in its own frame, and
// the side that follows it converts it back to the same place.
TEST_F(Handover, TheRecordNamesTheTransferAreaAndConvertsBack) {
    // A transfer built without further settings names its own part as the remote one and has zero
    // offsets. These defaults are copied over the fixture's 1000 and 77 below, so that the record
    // is published as if nothing had been configured.
    const NeighborTransfer plain(kTransferPart, Address(9));
    EXPECT_EQ(plain.remotePartId, kTransferPart);
    EXPECT_EQ(plain.offsetX, 0.0);
    EXPECT_EQ(plain.offsetY, 0.0);
    // The transfer part stands 30 above the home part's frame.
    model->AddPosition(0, 30, kFrame, kTransferPart, Plain());
    ASSERT_TRUE(model->ActivatePosition(2, kTransferPart).ok);
    transfer->offsetX = plain.offsetX;
    transfer->offsetY = plain.offsetY;
    transfer->remotePartId = plain.remotePartId;
    ActiveAt(1860.0);
    ASSERT_EQ(system->OutgoingMoverRecords().Count(), 1u);
    const MoverTransitionRecord r = system->OutgoingMoverRecords()[0];
    EXPECT_EQ(r.set.partId, kTransferPart);
    EXPECT_NEAR(r.set.position[0], 1860.0, 1e-9);
    // The transfer part's frame starts 30 higher in y, so the home y of 120 reads as 90 there,
    // while x keeps its value of 1860.
    EXPECT_NEAR(r.set.position[1], kY - 30.0, 1e-9);
    // The other side, released, follows that record.
    Scene other;
    other.model->AddPosition(0, 30, kFrame, kTransferPart, Plain());
    ASSERT_TRUE(other.model->ActivatePosition(2, kTransferPart).ok);
    // The other side rests at 1850, 10 away from the record's place, so ending at 1860 proves that
    // it followed the record.
    other.ReleasedAt(1850.0);
    // Both the ids and the time are rewritten: the record has to name the other scene's mover as
    // partner, and its time must belong to that scene's clock. Several cycles are needed because
    // the stream plays a record later than it receives it.
    for (int i = 0; i < 4; ++i) {
        MoverTransitionRecord follow = r;
        follow.moverId = kPartner;
        follow.partnerId = kMoverId;
        follow.transitionState = kTransitionActive;
        follow.set.time = other.now + kCycle;
        other.system->IncomingMoverRecords().PushBack(follow);
        other.Run(1);
    }
    const MoverSetState& set = other.core.Motion().SetState();
    // The set state may be expressed on either part after following, so it is converted to the
    // home part before comparing instead of assuming one.
    const FramePositionResult home =
        ConvertPositionBetweenParts(*other.model, {set.position[0], set.position[1], set.partId}, kHome);
    ASSERT_TRUE(home.Ok());
    EXPECT_NEAR(home.position.x, 1860.0, 1e-9);
    EXPECT_NEAR(home.position.y, kY, 1e-9);
}

// A Bode plot of X stopped with an environment: the actual X, reported on
// another part, is taken over converted into the set state's part; one that
// cannot be converted leaves the set X with one warning. Either way the
// mover leaves mode 109 on its part.
TEST_F(Handover, BodeStopTakesTheActualXOverIntoTheSetPart) {
    constexpr const char* kWarning =
        "Stop bodeplot: Failed to transform actual position from hardware to set part, no position correction is "
        "perfomed.";
    struct Case {
        int32_t actualPart;
        double actualX;  // in the actual part's frame
        double setX;     // expected after the stop, on the home part
        size_t warnings;
    } cases[] = {{int32_t(kTransferPart), 1705.0 - 30.0, 1705.0, 0}, {0x4444, 1705.0, 1700.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actualPart);
        Scene f;
        // The transfer part stands 30 to the right of the home part's frame.
        f.model->AddPosition(30, 0, kFrame, kTransferPart, Plain());
        ASSERT_TRUE(f.model->ActivatePosition(2, kTransferPart).ok);
        f.EnabledAt(1700.0);
        // The bode plot is started from mode Free, so the stream that placed the mover has to end
        // first.
        f.StopStream();
        ASSERT_EQ(f.core.StartBodePlot(1), S_OK_);
        f.Run(1);
        ASSERT_EQ(f.core.Motion().GetEffectiveModeRecord().mode, kModeBodeplot);
        // What the hardware reports after the measurement.
        const double actual[6] = {c.actualX, kY, 0, 0, 0, 0}, still[6] = {};
        // The actual state is written after the last cycle and StopBodePlot follows without
        // another one, so the stop works on exactly these values.
        f.core.Hardware().SetActualState(actual, still, f.now, c.actualPart);
        ASSERT_EQ(f.core.Node().State(), kPlanarEnabled);
        EXPECT_EQ(f.core.StopBodePlot(), S_OK_);
        EXPECT_EQ(f.Logged(kWarning), c.warnings);
        const MoverSetState& set = f.core.Motion().SetState();
        EXPECT_EQ(set.partId, kHome);
        EXPECT_NEAR(set.position[0], c.setX, 1e-9);
        EXPECT_NEAR(set.position[1], kY, 1e-9);
        EXPECT_NE(f.core.Motion().GetEffectiveModeRecord().mode, kModeBodeplot);
        // One more cycle shows that the corrected position is kept and not replaced by the old set
        // value.
        f.Run(1);
        EXPECT_NEAR(f.core.Motion().SetState().position[0], c.setX, 1e-9);
    }
}

// Together with the start limit of 145 this gives a band of 10 in which a hand-over neither starts
// nor ends. The limit itself still belongs to Active: 155 stays, 155.0001 finishes.
TEST_F(Handover, ActiveEndsAbove155) {
    ActiveAt(kTransferX - 155.0);
    StepAt(kTransferX - 155.0);
    EXPECT_EQ(State(), kTransitionActive);
    StepAt(kTransferX - 155.0001);
    EXPECT_EQ(State(), kTransitionFinishing);
    EXPECT_EQ(Logged("Transition finishing, maximal distance to transfer area reached."), 1u);
    // Finishing moves on to Finished when the partner reports Finished too. The partner id is
    // cleared later, on the way back to Idle.
    Partner(kTransitionFinished);
    StepAt(kTransferX - 156.0);
    EXPECT_EQ(State(), kTransitionFinished);
    EXPECT_EQ(Logged("Transition finished."), 1u);
    // Finished waits while the mover follows external setpoints.
    StopStream();
    EXPECT_EQ(State(), kTransitionIdle);
    EXPECT_EQ(core.Transition().partnerId, 0u);
    EXPECT_EQ(Logged("Transition done."), 1u);
}

TEST_F(Handover, WithoutEnvironmentOrManagerNothingIsExchanged) {
    // The manager alone, without an environment, leaves the state at None. The second scene has
    // both, reaches Idle, and then loses the manager again.
    core.AttachEnvironmentCore(manager);
    Enable();
    Run(3);
    EXPECT_EQ(State(), kTransitionNone);
    Scene f;
    f.EnabledAt(1800.0);
    f.Run(1);
    EXPECT_EQ(f.State(), kTransitionIdle);
    // Dropping the scene's own references is enough to bring the mover back from Idle to None
    // within one cycle.
    f.manager.Reset();
    f.system.Reset();
    f.Run(1);
    EXPECT_EQ(f.State(), kTransitionNone);
}

// The transfer names the neighbour at address 9. An otherwise valid record from the neighbour at
// address 10 is neither acted on nor removed; the same record from the right neighbour completes
// the handshake.
TEST_F(Handover, PartnerRecordsOnlyFromTheTransfersSystem) {
    manager->AddNeighborSystem(Address(10));
    RtSharedPtr<NeighborSystem> other = manager->Find(Address(10));
    EnabledAt(1858.0);
    StepAt(1859.0);
    ASSERT_EQ(State(), kTransitionRequested);
    MoverTransitionRecord r;
    r.moverId = kPartner;
    r.partnerId = kMoverId;
    r.transitionState = kTransitionControlReleased;
    other->IncomingMoverRecords().PushBack(r);
    // The same x again: the distance does not change, so whatever the state does in this step
    // comes from the records alone.
    StepAt(1859.0);
    EXPECT_EQ(State(), kTransitionRequested);
    EXPECT_EQ(other->IncomingMoverRecords().Count(), 1u) << "another system's record stays";
    system->IncomingMoverRecords().PushBack(r);
    StepAt(1859.0);
    EXPECT_EQ(State(), kTransitionActive);
}

// A state that cannot be followed is skipped and the mover holds its last good place, still
// enabled. This covers a coordinate that is not finite and a part the model does not know. Part id
// 0 is a case of its own and leads to a disable, which leaves the transition state itself
// untouched.
TEST_F(Handover, ReleasedSideFollowsFiniteConvertibleStatesOnly) {
    ReleasedAt(1860.0);
    EXPECT_EQ(Logged("Released control."), 1u);
    Follow(4, kHome, 1862.0);
    EXPECT_EQ(core.Motion().GetEffectiveModeRecord().mode, kModeExternalSetpoints);
    EXPECT_DOUBLE_EQ(core.Motion().SetState().position[0], 1862.0);
    struct Case {
        uint32_t partId;
        double x;
    } refused[] = {{kHome, NAN}, {kHome, INFINITY}, {0x4444, 1870.0}};
    for (const Case& c : refused) {
        Follow(3, c.partId, c.x);
        EXPECT_DOUBLE_EQ(core.Motion().SetState().position[0], 1862.0) << c.partId << " " << c.x;
        EXPECT_EQ(core.Node().State(), kPlanarEnabled);
    }
    // Part id 0 names no place: this side disables.
    Follow(10, 0, 1862.0);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(State(), kTransitionControlReleased);
}

TEST_F(Handover, NeighbourControlLossKeepsTheMoverEnabledOnlyWhenThisSideControls) {
    const int32_t code = int32_t(0x981181BEu);
    ActiveAt(1860.0);
    // The same error code has two targets depending on who controls: Enabled while this side is
    // Active, Disabled once it has released control. TargetFor must therefore be asked at the time
    // of the error and its answer not kept across a change of state.
    EXPECT_EQ(core.TargetFor(code), kTargetEnabled);
    StopStream();
    Partner(kTransitionControlRequested);
    Run(1);
    ASSERT_EQ(State(), kTransitionControlReleased);
    EXPECT_EQ(core.TargetFor(code), kTargetDisabled);
    PlanarTestCommand& trigger = Queue(mover_command::kTriggerError, 16);
    // The row carries the low 16 bits, 0x81BE; the node ends up with the full code 0x981181BE.
    trigger.Put(0, uint32_t(0x81BE));
    EXPECT_EQ(Submit(trigger), 0);
    Run(1);
    EXPECT_EQ(core.Node().Error(), code);
    EXPECT_EQ(core.Node().Target(), kTargetDisabled);
}

// ---- control requests -------------------------------------------------------------------

TEST_F(Handover, CommandsRunAtOnceUnlessTheNeighbourControls) {
    ActiveAt(1860.0);
    CountedCommand stop;
    core.StopExternalSetpointGeneration(stop.Ref(), now);
    EXPECT_FALSE(core.Deferred().Held());
    EXPECT_EQ(Logged("Requesting control."), 0u);
}

TEST_F(Handover, ASecondCommandAbortsTheHeldOneAndRunsAtTheTakeOver) {
    ReleasedAt(1860.0);
    CountedCommand first, second;
    core.StopExternalSetpointGeneration(first.Ref(), now);
    EXPECT_EQ(State(), kTransitionControlRequested);
    EXPECT_EQ(Logged("Requesting control."), 1u);
    ASSERT_TRUE(core.Deferred().Held());
    EXPECT_EQ(core.Deferred().kind, kDeferStopExternalSetpointGeneration);
    core.StopExternalSetpointGeneration(second.Ref(), now);
    // At most one command is held. The newer one replaces the older, which ends as Aborted with
    // error 0, since being replaced is no fault. The newer one stays in Init until it runs.
    EXPECT_EQ(first.State(), kCommandAborted);
    EXPECT_EQ(first.Error(), 0);
    EXPECT_EQ(second.State(), kCommandInit);
    // The stream stops on the first request; the take-over waits for mode 101.
    for (int i = 0; i < 3000 && core.Motion().GetEffectiveModeRecord().mode == kModeExternalSetpoints; ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    // The loop ends as soon as the mode has changed, so one more record and cycle are given for
    // the take-over itself. The held stop then finds no motion to end and is Done at once.
    Partner(kTransitionControlReleased);
    Run(1);
    EXPECT_EQ(Logged("Took over control."), 1u);
    EXPECT_EQ(State(), kTransitionActive);
    EXPECT_EQ(second.State(), kCommandDone) << "Done without motion";
    EXPECT_EQ(second.status->finals, 1);
    EXPECT_EQ(first.status->finals, 1);
    EXPECT_FALSE(core.Deferred().Held());
}

TEST_F(Handover, EnableWhileTheNeighbourControlsIsDeferredAndRunsAsAnEnable) {
    ReleasedAt(1860.0);
    // Part id 0 makes the following side disable. The single record is enough; the ten cycles give
    // the node time to reach Disabled.
    Partner(kTransitionActive, kPartner, 0);
    Run(10);
    ASSERT_EQ(core.Node().State(), kPlanarDisabled);
    PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
    EXPECT_EQ(Submit(enable), 0);
    // The first of the two lines comes from EnabledAt. The second is written when the command is
    // submitted, although the enabling itself still waits for control.
    EXPECT_EQ(Logged("Enable."), 2u);
    EXPECT_EQ(State(), kTransitionControlRequested);
    EXPECT_EQ(core.Deferred().kind, kDeferEnable);
    // Feedback may or may not have been sent while the command waits; what must not appear yet is
    // Done.
    EXPECT_TRUE(enable.feedback.empty() || enable.LastState() != kCommandDone);
    for (int i = 0; i < 10; ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    EXPECT_EQ(Logged("Took over control."), 1u);
    ASSERT_FALSE(enable.feedback.empty());
    EXPECT_EQ(enable.LastState(), kCommandDone);
    EXPECT_EQ(enable.LastError(), 0);
    EXPECT_EQ(core.Node().State(), kPlanarEnabled);
}

TEST_F(Handover, AMovingMoverUnderNeighbourControlRejectsCommands) {
    ReleasedAt(1860.0);
    // At 1000 per second the mover advances 1 per cycle, so it is not at standstill when the halt
    // arrives. The request for control is then refused outright: Submit still returns 0, the error
    // comes with the feedback, and neither the transition nor the held command changes.
    Follow(5, kHome, 1860.0, 1000.0);
    ASSERT_FALSE(core.Motion().IsInStandstillForControl());
    PlanarTestCommand& halt = Queue(mover_command::kHalt, 16);
    EXPECT_EQ(Submit(halt), 0);
    ASSERT_FALSE(halt.feedback.empty());
    EXPECT_EQ(halt.LastError(), int32_t(0x98118185u));
    EXPECT_EQ(State(), kTransitionControlReleased);
    EXPECT_FALSE(core.Deferred().Held());
}

// Commands of every kind while a scripted neighbour takes and gives back
// control: each status becomes final exactly once, one command at most is
// held, and a held one is the last deferred.
TEST_F(Handover, SeededCommandStreamsEndEveryCommandOnce) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Scene f;
        f.ReleasedAt(1860.0);
        std::mt19937 rng(seed);
        std::vector<std::unique_ptr<CountedCommand>> issued;
        for (int step = 0; step < 120; ++step) {
            const uint32_t pick = rng() % 10;
            if (pick < 6) {
                issued.push_back(std::make_unique<CountedCommand>());
                const CommandRef c = issued.back()->Ref();
                switch (rng() % 6) {
                    case 0: f.core.StopExternalSetpointGeneration(c, f.now); break;
                    case 1: f.core.Disable(c); break;
                    case 2: f.core.Enable(c); break;
                    case 3: f.core.Reset(c); break;
                    case 4:
                        // DeferUntilControl returns true when it has taken the command, to hold or
                        // to refuse it; on false the caller still owns it and must run it. Calling
                        // the motion object in both cases would finish the status twice.
                        if (!f.core.DeferUntilControl(kDeferHalt, c, RtSharedPtr<DynLimit>()))
                            f.core.Motion().Halt(c, RtSharedPtr<DynLimit>());
                        break;
                    default:
                        if (!f.core.DeferUntilControl(kDeferRemoveFromGroup, c)) f.core.LeaveGroup(c);
                        break;
                }
            } else {
                static constexpr uint16_t kScript[] = {kTransitionControlReleased, kTransitionControlRequested,
                                                       kTransitionActive};
                f.Partner(kScript[rng() % 3]);
            }
            f.Run(1);
            // A held command is the one no one has touched yet.
            int untouched = 0;
            for (const auto& c : issued) untouched += c->State() == kCommandInit;
            // This ties the statuses to the held slot: a status left in Init with an empty slot
            // would be a lost command, and two in Init would mean that a replaced one was not
            // aborted.
            ASSERT_EQ(untouched, f.core.Deferred().Held() ? 1 : 0) << seed << " " << step;
            for (const auto& c : issued) ASSERT_LE(c->status->finals, 1) << seed;
        }
        // Hand control back for good and let everything settle.
        for (int i = 0; i < 3000 && f.core.Deferred().Held(); ++i) {
            f.Partner(kTransitionControlReleased);
            f.Run(1);
        }
        ASSERT_FALSE(f.core.Deferred().Held()) << seed;
        f.Run(50);
        // Ends whatever an issued command may still have running, under an empty reference so that
        // no further status has to be counted.
        f.core.Disable(CommandRef());
        f.Run(50);
        for (const auto& c : issued) EXPECT_EQ(c->status->finals, 1) << seed;
    }
}


// ---- leaving and arriving over track connections -------------------------------------

constexpr int32_t kTrack = 41;
constexpr uint32_t kConnection = 0x0707;

// Adds a fake track of length 2000 and two connections onto it, out and other, with ids 0x0707 and
// 0x0708. Tests play the neighbour by writing a connection's in data and read what this side sent
// from its message queue. Leaves are requested through Leave; arrivals are set up by assigning
// Transition().in directly.
struct Connections : Handover {
    TestLog connectionLog;
    RtSharedPtr<FakeTrack> track = MakeFakeTrack(kTrack, 2000.0, false, 0.0);
    RtSharedPtr<TrackConnection> out = MakeConnection(kConnection);
    RtSharedPtr<TrackConnection> other = MakeConnection(kConnection + 1);
    int ready = 1;

    RtSharedPtr<TrackConnection> MakeConnection(uint32_t id) {
        RtSharedPtr<TrackConnection> c = MakeSharedInPlace<TrackConnection>();
        c->id = id;
        c->outConnection = &ready;
        c->trackId = kTrack;
        c->tangentX = 1.0;
        c->logger = &connectionLog.adapter;
        // A new connection starts in state 1 with no mover named and 2 free places, which is
        // enough for a leave to be accepted. With state 0 the same request is refused.
        InData(*c, 1, 0, 2);
        return c;
    }
    // Layout of the 16 bytes: state at 0 (2 bytes), mover id at 4, free places at 12 (4 bytes
    // each), the rest zero. The mover id must be kMoverId for states that concern this mover.
    static void InData(TrackConnection& c, uint16_t state, uint32_t mover, uint32_t free) {
        uint8_t data[16] = {};
        std::memcpy(data, &state, 2);
        std::memcpy(data + 4, &mover, 4);
        std::memcpy(data + 12, &free, 4);
        c.WriteInConnectionData(data);
    }
    TrackMotionPlanner& Planner() { return core.Motion().TrackPlanner(); }
    bool OnTrackAt(double s) { return Planner().ActivateOnTrack(track, s, now, 1, 0.0); }
    // Counts log lines that contain the text, so part of a line is enough.
    size_t Saved(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : connectionLog.logger.lines) n += l.find(text) != std::string::npos;
        return n;
    }
    void Leave(const RtSharedPtr<TrackConnection>& c, const CountedCommand& command) {
        // 1e300 stands for a limit or gap left at its default; the command log prints it as
        // #Default.
        core.LeaveSystemAt(c, {1e300, 1e300, 1e300, 1e300}, 1e300, 1, 1, command.Ref());
    }
    // Message types in the order they were queued, and their sequence numbers.
    std::vector<uint32_t> Types(TrackConnection& c, std::vector<uint32_t>* sequences = nullptr) {
        std::vector<uint32_t> types;
        SavedMessageRecord r;
        while (c.Messages().Pop(r)) {
            types.push_back(r.message.type);
            values[r.message.type] = r.message.value;
            EXPECT_EQ(r.message.sendingMover, kMoverId);
            if (sequences) sequences->push_back(r.sequence);
        }
        return types;
    }
    uint64_t values[9] = {};
    // Messages carry doubles as their 64-bit pattern. Comparing patterns is exact and avoids a
    // conversion to an integer.
    static uint64_t Bits(double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return b;
    }
};

struct ConnectionScene final : Connections {
    void TestBody() override {}
};

TEST_F(Connections, LeaveSystemAtRejections) {
    Attach();
    CountedCommand disabled;
    Leave(out, disabled);
    EXPECT_EQ(disabled.Error(), int32_t(0x98118151u));
    // The low half of the detail word says that the command was rejected, the upper 32 bits hold
    // the node state at that time. The rejection for another out connection further down has the
    // same error code but kDetailFailed, so the two can be told apart by the detail.
    EXPECT_EQ(disabled.Detail().word, kDetailRejected | (uint64_t(kPlanarDisabled) << 32));
    Enable();
    CountedCommand none;
    Leave({}, none);
    EXPECT_EQ(none.Error(), int32_t(0x98118148u));
    EXPECT_EQ(none.Detail().word, kDetailFailed);
    EXPECT_EQ(Logged("Command rejected: Invalid track connection out."), 1u);
    CountedCommand first, another;
    Leave(out, first);
    EXPECT_EQ(core.Transition().out.Get(), out.Get());
    EXPECT_EQ(core.Transition().leave, kLeaveRequested);
    EXPECT_EQ(Logged("Transition requested."), 1u);
    Leave(other, another);
    EXPECT_EQ(another.Error(), int32_t(0x98118151u));
    EXPECT_EQ(another.Detail().word, kDetailFailed);
    EXPECT_EQ(Logged("Command rejected: Ongoing leave system to another out connection."), 1u);
    EXPECT_EQ(core.Transition().out.Get(), out.Get());
    // A rejected leave must leave no trace: the first connection stays the current one and nothing
    // was queued on the other.
    EXPECT_TRUE(Types(*other).empty());
    // A connection refusal: no data from the neighbour.
    Scene f;
    f.Attach();
    f.Enable();
    InData(*other, 0, 0, 2);
    CountedCommand refused;
    f.core.LeaveSystemAt(other, {1e300, 1e300, 1e300, 1e300}, 1e300, 1, 1, refused.Ref());
    EXPECT_EQ(refused.Error(), int32_t(0x98118145u));
    EXPECT_FALSE(f.core.Transition().out);
}

TEST_F(Connections, LeaveSystemAtRowLooksUpItsConnection) {
    Enable();
    PlanarTestCommand& short_ = Queue(mover_command::kLeaveSystemAt, 63);
    // One byte short of the full 64, so Submit itself returns the error and the command is not
    // started.
    EXPECT_EQ(Submit(short_), int32_t(0x98118FE3u));
    PlanarTestCommand& leave = Queue(mover_command::kLeaveSystemAt, 64);
    leave.Put(0, 1e300);
    for (uint32_t i = 0; i < 4; ++i) leave.Put(8 + 8 * i, 1e300);
    // The connection id sits at byte 44, followed by two 16-bit options at 48 and 50; the five
    // doubles before them hold the gap and the limits. No connection has the id 0x999, and the
    // lookup result is reported through the feedback with the same error as an empty connection,
    // while Submit returns 0.
    leave.Put(44, uint32_t(0x999));
    leave.Put(48, uint16_t(2));
    leave.Put(50, uint16_t(1));
    EXPECT_EQ(Submit(leave), 0);
    EXPECT_EQ(Logged("LeaveSystemAt: targetTrackConnection (0x00000999), limitVADJ (#Default, #Default, #Default, "
                     "#Default)"),
              1u);
    EXPECT_EQ(Logged("Options: gap #Default, dynMode AccelerationLimitedVelocity, gapMode Standard1D."), 1u);
    ASSERT_FALSE(leave.feedback.empty());
    EXPECT_EQ(leave.LastError(), int32_t(0x98118148u));
}

// Track rows ask for control like every other row.
TEST_F(Handover, TrackRowsWaitWhileTheNeighbourControls) {
    ReleasedAt(1860.0);
    PlanarTestCommand& halt = Queue(mover_command::kHaltOnTrack, 40);
    for (uint32_t i = 0; i < 4; ++i) halt.Put(8 * i, 1e300);
    // Submit reports that the row was accepted, not that it ran. The halt is silent while held and
    // gets its first feedback when the move replaces it.
    EXPECT_EQ(Submit(halt), 0);
    EXPECT_EQ(core.Deferred().kind, kDeferHaltOnTrack);
    EXPECT_TRUE(halt.feedback.empty());
    PlanarTestCommand& move = Queue(mover_command::kMoveToPosition, 56);
    move.Put(0, 1800.0);
    EXPECT_EQ(Submit(move), 0);
    EXPECT_EQ(core.Deferred().kind, kDeferMoveToPosition);
    ASSERT_FALSE(halt.feedback.empty());
    EXPECT_EQ(halt.LastState(), kCommandAborted);
    EXPECT_EQ(halt.LastError(), 0);
}

TEST_F(Connections, TheSameLeaveAgainResendsItsMessagesOnly) {
    EnabledAt(1700.0);
    CountedCommand first, again;
    Leave(out, first);
    std::vector<uint32_t> sequences;
    // The order is part of what is checked: type 1 comes first and is sent for the first request
    // alone, type 6 goes before types 2 to 5. A repeated leave sends the other seven again.
    EXPECT_EQ(Types(*out, &sequences), (std::vector<uint32_t>{1, 6, 2, 3, 4, 5, 7, 8}));
    double sizeX = 0.0;
    uint32_t length = 8;
    ASSERT_EQ(core.ReadParameter(mover_pid::kMaxDynamicsB2, &length, &sizeX), S_OK_);
    EXPECT_EQ(values[1], 0u);
    EXPECT_EQ(values[6], 0u) << "C follows the external setpoints, not the path";
    EXPECT_EQ(values[7], Bits(sizeX));
    EXPECT_EQ(values[4], Bits(core.Motion().SetState().position[5]));
    Run(1);
    EXPECT_EQ(core.Transition().leave, kLeavePending);
    Leave(out, again);
    EXPECT_NE(again.Error(), int32_t(0x98118F3Au)) << "not reserved again";
    EXPECT_EQ(Types(*out, &sequences), (std::vector<uint32_t>{6, 2, 3, 4, 5, 7, 8}));
    // The numbering runs on across both requests: 8 messages and then 7 give sequence numbers 1 to
    // 15, matching the saved line for id 15, type 8.
    for (size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], i + 1);
    // The repeated request must not take a second place, or one mover would use up both free
    // places of the connection.
    EXPECT_EQ(out->LeaveReservations().Count(), 1u);
    EXPECT_EQ(Saved("Saved Message: id 15, type 8"), 1u);
    EXPECT_EQ(core.Transition().leave, kLeavePending);
}

TEST_F(Connections, TheNeighboursConnectionStatesDriveTheLeave) {
    EnabledAt(1700.0);
    CountedCommand leave;
    Leave(out, leave);
    ASSERT_TRUE(OnTrackAt(100.0));
    // The neighbour asks for a halt: a running track move ends with the reason.
    CountedCommand move;
    MoveOnTrackCommand m;
    m.status = move.Ref();
    m.limits = {1000.0, 5000.0, 5000.0, 50000.0};
    // The move covers 1800 of the track. In the 20 cycles that follow, 20 ms at no more than 1000
    // per second, it can travel 20 at most, so it is certain to be still running when the
    // neighbour asks for the halt.
    m.targetTrack = track;
    m.targetPosition = 1900.0;
    Planner().PlanMoveOnTrack(m);
    Run(20);
    ASSERT_EQ(move.State(), kCommandActive);
    InData(*out, 3, kMoverId, 2);
    for (int i = 0; i < 2000 && move.State() == kCommandActive; ++i) Run(1);
    EXPECT_EQ(move.Error(), int32_t(0x981142A0u));
    // The neighbour has the mover while it stands on the connection's track.
    InData(*out, 4, kMoverId, 2);
    Run(1);
    EXPECT_EQ(Logged("Released control, transition done."), 1u);
    EXPECT_EQ(State(), kTransitionIdle);
    EXPECT_TRUE(out->LeaveReservations().Empty());
    Run(10);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(Logged("Released control, transition done."), 1u) << "once";
    EXPECT_FALSE(core.Transition().out);
}

// The same confirmation as in the test before, but the mover is not on the track. The leave is
// forgotten and the reservation freed, and the mover stays enabled, because it has not gone
// anywhere.
TEST_F(Connections, AConfirmedLeaveOffTheTrackIsDropped) {
    EnabledAt(1700.0);
    StopStream();
    CountedCommand leave;
    Leave(out, leave);
    InData(*out, 4, kMoverId, 2);
    Run(1);
    EXPECT_FALSE(core.Transition().out);
    EXPECT_EQ(core.Transition().leave, kLeaveNone);
    EXPECT_TRUE(out->LeaveReservations().Empty());
    EXPECT_EQ(core.Node().State(), kPlanarEnabled);
}

TEST_F(Connections, AnArrivingMoverEnablesTakesOverAndFinishes) {
    Attach();
    CountedCommand set;
    core.SetPosition(set.Ref(), {1858.0, kY, kHome, 0.0});
    Run(2);
    ASSERT_EQ(State(), kTransitionIdle);
    // The arrival is set up by hand, with the mover on the in connection's track. No Enable is
    // issued in this test: the hand-over starts the enable on its own.
    core.Transition().in = out;
    ASSERT_TRUE(OnTrackAt(100.0));
    Run(1);
    EXPECT_EQ(Logged("Transition started."), 1u);
    Run(5);
    EXPECT_EQ(core.Node().State(), kPlanarEnabled);
    EXPECT_EQ(Logged("Took over control, transition finishing."), 0u) << "still on the in track";
    CountedCommand off;
    // Control is taken over once the mover has left the in track. Until then the in connection
    // stays set.
    Planner().RequestLeaveTrack(off.Ref());
    for (int i = 0; i < 10 && Planner().OnTrack(); ++i) Run(1);
    EXPECT_EQ(Logged("Took over control, transition finishing."), 1u);
    EXPECT_EQ(State(), kTransitionTakenOver);
    EXPECT_FALSE(core.Transition().in);
    Run(3);
    EXPECT_EQ(State(), kTransitionTakenOver);
    EXPECT_TRUE(system->OutgoingMoverRecords().Empty()) << "nothing published in TakenOver";
    CountedCommand start;
    core.StartExternalSetpointGeneration(start.Ref(), 1, now);
    // TakenOver ends by distance, with the same limit as Active: 155 stays, 156 returns to Idle.
    // No partner has to confirm it.
    StepAt(kTransferX - 155.0);
    EXPECT_EQ(State(), kTransitionTakenOver);
    StepAt(kTransferX - 156.0);
    EXPECT_EQ(State(), kTransitionIdle);
    EXPECT_EQ(Logged("Transition done."), 1u);
    EXPECT_EQ(core.Transition().partnerId, 0u);
}

// The mover stands 142 from the transfer area, inside the limit, so it stays in TakenOver. The
// leave it had reserved before must neither be lost nor entered a second time.
TEST_F(Connections, LeavingAgainRightAfterArrivalNeedsAFreeReservation) {
    EnabledAt(1858.0);
    CountedCommand leave;
    Leave(out, leave);
    ASSERT_EQ(out->LeaveReservations().Count(), 1u);
    // Arrived over another connection while the leave is reserved already.
    core.Transition().in = other;
    Run(1);
    EXPECT_EQ(Logged("Took over control, transition finishing."), 1u);
    EXPECT_EQ(State(), kTransitionTakenOver);
    EXPECT_EQ(out->LeaveReservations().Count(), 1u);
    EXPECT_EQ(Logged("Transition requested."), 1u) << "only the command's own";
}

// The connection reads: 0x05030175 (in connection), 0x05030178 (1 byte:
// ready to leave; 2 bytes: the leave state) and 0x05030184 (the leave
// status while valid) over the states of a leave.
TEST_F(Connections, ConnectionReadsFollowTheLeave) {
    struct Answer {
        uint8_t in, ready;
        uint16_t leave;
        uint64_t status;
    };
    auto read = [&](const char* when) {
        SCOPED_TRACE(when);
        // The answers start as 0xEE patterns, so a read that returns success without writing shows
        // up as a wrong value.
        Answer a{0xEE, 0xEE, 0xEEEE, 0xEEEEEEEEEEEEEEEEu};
        uint32_t length = 1;
        EXPECT_EQ(core.ReadParameter(mover_pid::kInConnection, &length, &a.in), S_OK_);
        EXPECT_EQ(length, 1u);
        length = 1;
        EXPECT_EQ(core.ReadParameter(mover_pid::kLeaveReady, &length, &a.ready), S_OK_);
        EXPECT_EQ(length, 1u);
        length = 2;
        EXPECT_EQ(core.ReadParameter(mover_pid::kLeaveReady, &length, &a.leave), S_OK_);
        EXPECT_EQ(length, 2u);
        length = 8;
        EXPECT_EQ(core.ReadParameter(mover_pid::kLeaveStatus, &length, &a.status), S_OK_);
        EXPECT_EQ(length, 8u);
        uint8_t buffer[8] = {};
        // The leave-ready parameter has two valid sizes, 1 and 2 bytes, and any other is refused.
        // The two parameters with a single size also write the size they need back into length,
        // which a caller can use to ask again.
        for (uint32_t wrong : {0u, 3u, 4u, 8u}) {
            length = wrong;
            EXPECT_EQ(core.ReadParameter(mover_pid::kLeaveReady, &length, buffer), kHrWrongSize) << wrong;
        }
        length = 4;
        EXPECT_EQ(core.ReadParameter(mover_pid::kLeaveStatus, &length, buffer), kHrWrongSize);
        EXPECT_EQ(length, 8u);
        length = 0;
        EXPECT_EQ(core.ReadParameter(mover_pid::kInConnection, &length, buffer), kHrWrongSize);
        EXPECT_EQ(length, 1u);
        return a;
    };
    auto expect = [](const Answer& a, const Answer& b, const char* when) {
        EXPECT_EQ(a.in, b.in) << when;
        EXPECT_EQ(a.ready, b.ready) << when;
        EXPECT_EQ(a.leave, b.leave) << when;
        EXPECT_EQ(a.status, b.status) << when;
    };
    EnabledAt(1700.0);
    expect(read("no connection"), {0, 0, kLeaveNone, 0}, "no connection");
    core.Transition().in = other;
    expect(read("in connection"), {1, 0, kLeaveNone, 0}, "in connection");
    core.Transition().in.Reset();
    CountedCommand leave;
    Leave(out, leave);
    Run(1);
    ASSERT_EQ(core.Transition().leave, kLeavePending);
    expect(read("pending, off the track"), {0, 0, kLeavePending, 0}, "pending, off the track");
    // Ready once 5 % of the track's 2000 lie behind.
    {
        ConnectionScene f;
        f.EnabledAt(1700.0);
        CountedCommand early;
        f.Leave(f.out, early);
        f.Run(1);
        // 5 % of 2000 is 100: at 99 the mover is not ready, at 101 it is. The early position gets
        // its own scene so that the main one keeps its sequence of states.
        ASSERT_TRUE(f.OnTrackAt(99.0));
        f.Run(1);
        uint8_t ready = 0xEE;
        uint32_t length = 1;
        EXPECT_EQ(f.core.ReadParameter(mover_pid::kLeaveReady, &length, &ready), S_OK_);
        EXPECT_EQ(ready, 0u) << "at 99";
    }
    ASSERT_TRUE(OnTrackAt(101.0));
    Run(1);
    expect(read("pending at 101"), {0, 1, kLeavePending, 0}, "pending at 101");
    // The stored status reads as 0 until it is marked valid, so the value and the flag are set in
    // two steps and read after each.
    core.Transition().leaveStatus = 0x1122334455667788u;
    expect(read("status not valid"), {0, 1, kLeavePending, 0}, "status not valid");
    core.Transition().leaveStatusValid = 1;
    expect(read("status valid"), {0, 1, kLeavePending, 0x1122334455667788u}, "status valid");
}

// A mover arriving over the in connection is not supervised while it is on
// the connection's track below 0: the hardware still reports the
// neighbour's part. From 0 on it is.
TEST_F(Connections, AnArrivingMoverIsSupervisedOnlyOnThisSide) {
    for (const double s : {-50.0, 1.0}) {
        SCOPED_TRACE(s);
        ConnectionScene f;
        f.EnabledAt(1700.0);
        f.core.Transition().in = f.out;
        ASSERT_TRUE(f.OnTrackAt(s));
        f.Run(1);
        ASSERT_EQ(f.core.Node().State(), kPlanarEnabled);
        // The records are connected after the mover is enabled and on the track. The status word
        // at byte 114 goes on reporting it enabled, so the part id at byte 104, which names no
        // part of the model, is what the two positions are judged by.
        HardwareRecords records;
        records.Connect(*f.mover.Cyclic().hardware);
        const uint16_t enabled = 0x1027;
        std::memcpy(records.in1 + 114, &enabled, 2);
        const int32_t unknown = 0x4444;
        std::memcpy(records.in1 + 104, &unknown, 4);
        f.Run(2);
        const size_t wrong = f.Logged("Wrong part (physical area id) from hardware");
        if (s < 0) {
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(f.core.Node().Error(), 0);
            EXPECT_EQ(f.core.Node().State(), kPlanarEnabled);
        } else {
            EXPECT_GE(wrong, 1u);
            EXPECT_NE(f.core.Node().Error(), 0);
        }
    }
}

// A disable during a leave: the reservation moves to the connection's
// movers held by a disable, and at Disabled both connections are gone, so
// the re-enabled mover may leave by another connection.
TEST_F(Connections, ADisableDuringALeaveReleasesTheConnections) {
    EnabledAt(1700.0);
    CountedCommand leave;
    Leave(out, leave);
    Run(1);
    // The in connection and the partner id are set directly, so that the checks after the disable
    // have something to see cleared.
    core.Transition().in = other;
    core.Transition().partnerId = 0x0606;
    ASSERT_EQ(core.Transition().leave, kLeavePending);
    ASSERT_EQ(out->LeaveReservations().Count(), 1u);
    core.Disable(CommandRef());
    Run(20);
    ASSERT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_FALSE(core.Transition().out);
    EXPECT_FALSE(core.Transition().in);
    EXPECT_EQ(core.Transition().leave, kLeaveNone);
    EXPECT_EQ(core.Transition().partnerId, 0u);
    // The status is marked valid with the value 0, so a reader can tell this ended leave from one
    // that has not reported yet.
    EXPECT_EQ(core.Transition().leaveStatusValid, 1u);
    EXPECT_EQ(core.Transition().leaveStatus, 0u);
    EXPECT_TRUE(out->LeaveReservations().Empty());
    ASSERT_EQ(out->DisabledLeaves().Count(), 1u);
    EXPECT_EQ(out->DisabledLeaves()[0], kMoverId);
    Enable();
    CountedCommand elsewhere;
    Leave(other, elsewhere);
    EXPECT_EQ(Logged("Command rejected: Ongoing leave system to another out connection."), 0u);
    EXPECT_EQ(core.Transition().out.Get(), other.Get());
    EXPECT_EQ(core.Transition().leave, kLeaveRequested);
    EXPECT_EQ(other->LeaveReservations().Count(), 1u);
}

// The move to the held set happens once, and only for a reserved mover.
TEST(TrackConnectionLeaves, ADisabledMoversReservationMovesOnce) {
    TrackConnection c;
    // The pointer just has to be set for a leave to be accepted; the object's own address will do.
    // The bytes below are state 1 and, at byte 12, 2 free places, enough for movers 7 and 3.
    c.outConnection = &c;
    uint8_t data[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    c.WriteInConnectionData(data);
    for (uint32_t id : {7u, 3u}) ASSERT_TRUE(c.ReserveLeave(id, 0, CommandRef(), false));
    // Mover 9 has no reservation, so nothing is moved or added. The repeated call for 7 has no
    // effect for the same reason: its reservation went with the first call.
    c.HoldLeaveOfDisabledMover(9);
    EXPECT_TRUE(c.DisabledLeaves().Empty());
    c.HoldLeaveOfDisabledMover(7);
    c.HoldLeaveOfDisabledMover(7);
    ASSERT_EQ(c.LeaveReservations().Count(), 1u);
    EXPECT_EQ(c.LeaveReservations()[0], 3u);
    ASSERT_EQ(c.DisabledLeaves().Count(), 1u);
    EXPECT_EQ(c.DisabledLeaves()[0], 7u);
    // Reserved again and disabled again: already held, so it stays reserved.
    ASSERT_TRUE(c.ReserveLeave(7, 0, CommandRef(), false));
    c.HoldLeaveOfDisabledMover(7);
    EXPECT_EQ(c.LeaveReservations().Count(), 2u);
    EXPECT_EQ(c.DisabledLeaves().Count(), 1u);
}

TEST_F(Connections, LeavingErrorPendingDropsTheConnections) {
    EnabledAt(1700.0);
    CountedCommand leave;
    Leave(out, leave);
    core.Transition().in = other;
    // The error is raised directly on the node with a disabled target. By the time the node is in
    // Error, both connections and the reservation must be gone, as they are after an ordinary
    // disable.
    core.Node().RaiseError(int32_t(0x98118F3Au), kTargetDisabled);
    Run(20);
    EXPECT_EQ(core.Node().State(), kPlanarError);
    EXPECT_FALSE(core.Transition().out);
    EXPECT_FALSE(core.Transition().in);
    EXPECT_EQ(core.Transition().leave, kLeaveNone);
    EXPECT_TRUE(out->LeaveReservations().Empty()) << "a later leave there is not refused";
}


// On hardware the mover's node follows the part the hardware reports and,
// during a hand-over, the transfer's node.
TEST_F(Handover, TheNodeFollowsThePartAndTheTransfer) {
    HardwareRecords records;
    records.Connect(*mover.Cyclic().hardware);
    Attach();
    Run(1);
    // Compares addresses, so it has to be the model's own node for the part, not an equal copy.
    EXPECT_EQ(core.Node().AttachedPart(), &model->FindPart(kHome).part->Node());
    EXPECT_EQ(core.Node().AttachedSystem(), nullptr);
    // The hand-over is set directly, without a handshake, because attaching the node depends on
    // the state and the transfer.
    core.Transition().state = kTransitionActive;
    core.Transition().transfer = transfer;
    Run(1);
    EXPECT_EQ(core.Node().AttachedSystem(), &transfer->Node());
    const int32_t unknown = 9;
    // Part 9 is not in the model. The node loses the transfer's node as well as the part, although
    // the transition still names the transfer.
    std::memcpy(records.in1 + 104, &unknown, 4);
    Run(1);
    EXPECT_EQ(core.Node().AttachedPart(), nullptr);
    EXPECT_EQ(core.Node().AttachedSystem(), nullptr);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(Logged("Wrong part (physical area id) from hardware"), 0u) << "only an Enabled mover is wrong";
}


TEST_F(Handover, ARunningHandOverWithoutItsSystemIsAborted) {
    ActiveAt(1860.0);
    // No neighbour is registered at address 44, so the running hand-over has no system to exchange
    // records with and goes straight back to Idle.
    core.Transition().transfer = MakeSharedInPlace<NeighborTransfer>(kTransferPart, Address(44));
    Run(1);
    EXPECT_EQ(State(), kTransitionIdle);
    EXPECT_EQ(Logged("Transition aborted."), 1u);
}

TEST_F(Handover, ThePartnerFinishingDisablesThisSide) {
    ActiveAt(1860.0);
    StopStream();
    // A new record is sent each cycle until the state changes. The node is Disabled by the time
    // Finishing is reached, since the partner keeps the mover.
    for (int i = 0; i < 10 && State() == kTransitionActive; ++i) {
        Partner(kTransitionFinishing);
        Run(1);
    }
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(State(), kTransitionFinishing);
    EXPECT_EQ(Logged("Transition finishing, requested by other side."), 1u);
}

TEST_F(Handover, TheReleasedSideFinishesFarFromTheTransfer) {
    ReleasedAt(1860.0);
    // 1840 is 160 from the transfer area, beyond the limit of 155, so the side that follows ends
    // the hand-over by distance too, with a log text of its own.
    Follow(3, kHome, 1840.0);
    EXPECT_EQ(State(), kTransitionFinishing);
    EXPECT_EQ(Logged("Transition finishing (took over control), maximal distance to transfer area reached."), 1u);
}

// The re-run SetPosition at the take-over passes its own control request.
TEST_F(Handover, ADeferredSetPositionRunsAtTheTakeOver) {
    ReleasedAt(1860.0);
    // Brings the mover to Disabled through part id 0, the state in which the other tests set a
    // position as well.
    Follow(10, 0, 1860.0);
    ASSERT_EQ(core.Node().State(), kPlanarDisabled);
    CountedCommand set;
    core.SetPosition(set.Ref(), {1700.0, kY, kHome, 0.0});
    EXPECT_EQ(core.Deferred().kind, kDeferSetPosition);
    for (int i = 0; i < 3000 && core.Deferred().Held(); ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    EXPECT_EQ(set.State(), kCommandDone);
    EXPECT_EQ(set.Error(), 0);
    EXPECT_DOUBLE_EQ(core.Motion().SetState().position[0], 1700.0);
    // The loop ends in the cycle in which the held command runs. The state is therefore still
    // Active, although 1700 lies 300 from the transfer area and thus past the limit.
    EXPECT_EQ(State(), kTransitionActive);
}

// A deferred Enable keeps the enable start of its command: on hardware that
// never enables, the time-out counts from the command, not the take-over.
TEST_F(Handover, ADeferredEnableTimesOutFromItsCommand) {
    HardwareRecords records;
    records.Connect(*mover.Cyclic().hardware);
    const uint16_t switchOnDisabled = 0x0040;
    // The status word is never changed afterwards, so the drive does not report enabled and the
    // enable can end in a time-out alone.
    std::memcpy(records.in1 + 114, &switchOnDisabled, 2);
    Attach();
    const double timeout = 0.02;
    ASSERT_EQ(mover.SetObjPara(mover_pid::kTimeout, 8, &timeout, 0), S_OK_);
    Run(2);
    core.Transition().state = kTransitionControlReleased;
    core.Transition().transfer = transfer;
    PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
    EXPECT_EQ(Submit(enable), 0);
    ASSERT_EQ(core.Deferred().kind, kDeferEnable);
    // Half of the 20 ms pass here without any partner record, so no take-over can happen. Counted
    // from the take-over, the time-out would need about 20 cycles of the loop below and miss its
    // limit of 15.
    Run(10);
    int cycles = 0;
    for (; cycles < 40 && core.Node().State() != kPlanarError; ++cycles) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    EXPECT_EQ(Logged("Took over control."), 1u);
    EXPECT_EQ(core.Node().Error(), kErrMoverTimeout);
    EXPECT_LT(cycles, 15) << "20 ms from the command, 10 of them before the take-over";
    ASSERT_FALSE(enable.feedback.empty());
    EXPECT_EQ(enable.LastError(), kErrMoverTimeout);
}

// A partner in a planar group: this side joins the manager's group when it
// takes over control.
TEST_F(Handover, TheTakeOverJoinsTheGroupThePartnerWasIn) {
    RtSharedPtr<PlanarGroupCore> group = PlanarGroupCore::Create(nullptr);
    group->SetGroupId(0x05030A00);
    group->InsertEntry(kFrame, MakeGroupEntry(kFrame, true));
    // The group is the manager's own, not one sent by the neighbour: the record says just that its
    // mover is grouped, and this side picks the group from its manager.
    manager->group = group;
    ReleasedAt(1860.0);
    MoverTransitionRecord r;
    r.moverId = kPartner;
    r.partnerId = kMoverId;
    r.transitionState = kTransitionActive;
    r.grouped = 1;
    r.set.position[0] = 1860.0;
    r.set.position[1] = kY;
    r.set.partId = kHome;
    r.set.time = now + kCycle;
    system->IncomingMoverRecords().PushBack(r);
    Run(1);
    // The wish to join is noted while following. The mover becomes a member later, when it takes
    // over control.
    EXPECT_EQ(core.Transition().joinGroup, 1u);
    CountedCommand stop;
    core.StopExternalSetpointGeneration(stop.Ref(), now);
    ASSERT_EQ(State(), kTransitionControlRequested);
    for (int i = 0; i < 3000 && State() == kTransitionControlRequested; ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    EXPECT_EQ(State(), kTransitionActive);
    EXPECT_EQ(group->MemberCount(), 1u);
    EXPECT_EQ(core.GetGroupId(), 0x05030A00u);
    // The mover leaves and the manager lets go of the group before the local reference ends, so
    // nothing in the fixture still points to it during the tear-down.
    core.LeaveGroup(CommandRef());
    manager->group.Reset();
}

// A held gear-in keeps its whole request: at the take-over it reaches the
// motion object, which refuses it off a track (not Aborted as a mismatch).
TEST_F(Handover, ADeferredGearInRunsWithItsRequestAtTheTakeOver) {
    ReleasedAt(1860.0);
    CountedCommand gear;
    GearInOnTrackCommand cmd;
    cmd.status = gear.Ref();
    // An arbitrary value that differs from the default, used to see that the request was kept
    // whole and not just its kind.
    cmd.masterSynPos = 12.5;
    ASSERT_TRUE(core.DeferUntilControl(kDeferGearInPosOnTrack, gear.Ref(), cmd));
    EXPECT_EQ(core.Deferred().kind, kDeferGearInPosOnTrack);
    ASSERT_NE(std::get_if<GearInOnTrackCommand>(&core.Deferred().request), nullptr);
    EXPECT_EQ(std::get_if<GearInOnTrackCommand>(&core.Deferred().request)->masterSynPos, 12.5);
    for (int i = 0; i < 3000 && core.Deferred().Held(); ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
    EXPECT_EQ(State(), kTransitionActive);
    // The refusal ends the command as Done with an error code, so the state alone does not tell
    // success from failure; a command dropped for a mismatch would read Aborted.
    EXPECT_EQ(gear.State(), kCommandDone);
    EXPECT_EQ(gear.Error(), int32_t(0x98118151u));
    EXPECT_EQ(gear.status->finals, 1);
}

}  // namespace mover_transition_test
}  // namespace
