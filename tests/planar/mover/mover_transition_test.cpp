// Hand-overs of a mover between two systems against a scripted neighbour:
// the free hand-over over a transfer area, the record this side publishes,
// the neighbour's records it follows, and the control requests that hold a
// command while the neighbour controls the mover.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "commands/mover_dispatch_fixture.h"
#include "planar/environment/model/environment_model.h"
#include "planar/support/counting_status.h"

namespace {
namespace mover_transition_test {

constexpr uint32_t kHome = 1, kTransferPart = 2, kFrame = 0x0A000001, kMoverId = 0x05030100, kPartner = 0x0606;
constexpr double kY = 120.0;
// The transfer part's stator starts at x = 2000: the transfer distance of
// a mover at x on the home part is 2000 - x.
constexpr double kTransferX = 2000.0;

NuxAddress Address(uint8_t last) { return NuxAddress{{5, 1, 2, 3, 1, last}, 851}; }

CommandRef Plain() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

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
            model->ActivatePosition(1, part);
        }
        for (int i = 0; i < 8; ++i) model->AddStator(240.0 * i, 0, kHome, 240, 240, Plain());
        model->AddStator(kTransferX, 0, kTransferPart, 240, 240, Plain());
        manager = MakeSharedInPlace<NeighborSystemManager>(RtSharedPtr<IPartEnvironment>(model), nullptr);
        manager->AddNeighborSystem(Address(9));
        system = manager->Find(Address(9));
        transfer = MakeSharedInPlace<NeighborTransfer>(kTransferPart, Address(9));
        transfer->offsetX = 1000.0;
        transfer->remotePartId = 77;
        system->TransferLinks().PushBack(transfer);
        system->EnableNeighborSystem(CommandRef());
        for (int i = 0; i < 3; ++i) manager->CyclicStep(i);
        EXPECT_EQ(system->Node().State(), kPlanarEnabled);
        core.SetOwnerId(kMoverId);
    }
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
    struct Case {
        double first, second;
        bool requested;
    } cases[] = {{140.0, 140.0, false}, {146.0, 144.9, true}, {146.0, 145.0, false}, {144.0, 146.0, false}};
    for (const Case& c : cases) {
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

TEST_F(Handover, ActiveEndsAbove155) {
    ActiveAt(kTransferX - 155.0);
    StepAt(kTransferX - 155.0);
    EXPECT_EQ(State(), kTransitionActive);
    StepAt(kTransferX - 155.0001);
    EXPECT_EQ(State(), kTransitionFinishing);
    EXPECT_EQ(Logged("Transition finishing, maximal distance to transfer area reached."), 1u);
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
    core.AttachEnvironmentCore(manager);
    Enable();
    Run(3);
    EXPECT_EQ(State(), kTransitionNone);
    Scene f;
    f.EnabledAt(1800.0);
    f.Run(1);
    EXPECT_EQ(f.State(), kTransitionIdle);
    f.manager.Reset();
    f.system.Reset();
    f.Run(1);
    EXPECT_EQ(f.State(), kTransitionNone);
}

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
    StepAt(1859.0);
    EXPECT_EQ(State(), kTransitionRequested);
    EXPECT_EQ(other->IncomingMoverRecords().Count(), 1u) << "another system's record stays";
    system->IncomingMoverRecords().PushBack(r);
    StepAt(1859.0);
    EXPECT_EQ(State(), kTransitionActive);
}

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
    EXPECT_EQ(core.TargetFor(code), kTargetEnabled);
    StopStream();
    Partner(kTransitionControlRequested);
    Run(1);
    ASSERT_EQ(State(), kTransitionControlReleased);
    EXPECT_EQ(core.TargetFor(code), kTargetDisabled);
    PlanarTestCommand& trigger = Queue(mover_command::kTriggerError, 16);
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
    EXPECT_EQ(first.State(), kCommandAborted);
    EXPECT_EQ(first.Error(), 0);
    EXPECT_EQ(second.State(), kCommandInit);
    // The stream stops on the first request; the take-over waits for mode 101.
    for (int i = 0; i < 3000 && core.Motion().GetEffectiveModeRecord().mode == kModeExternalSetpoints; ++i) {
        Partner(kTransitionControlReleased);
        Run(1);
    }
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
    Partner(kTransitionActive, kPartner, 0);
    Run(10);
    ASSERT_EQ(core.Node().State(), kPlanarDisabled);
    PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
    EXPECT_EQ(Submit(enable), 0);
    EXPECT_EQ(Logged("Enable."), 2u);
    EXPECT_EQ(State(), kTransitionControlRequested);
    EXPECT_EQ(core.Deferred().kind, kDeferEnable);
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
        f.core.Disable(CommandRef());
        f.Run(50);
        for (const auto& c : issued) EXPECT_EQ(c->status->finals, 1) << seed;
    }
}

}  // namespace mover_transition_test
}  // namespace
