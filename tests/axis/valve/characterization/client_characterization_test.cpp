/*
 * Runs a main valve characterization command together with one client axis, both on simulated
 * hydraulics, and checks what the client identifies, logs, reports and restores. ClientRig builds
 * the two sides around one shared ValveCharacterizationRun, which is how a client failure reaches
 * the main and how the main's end reaches the client. In each cycle the main is evaluated first,
 * its setpoint is copied into mainAxis, and the client then works from that same cycle's setpoint.
 * The main must be started before cycling, and several tests release one side early to see what
 * the other makes of it.
 */
#include "axis/valve/characterization/client_characterization.h"

#include <gtest/gtest.h>

#include <string>

#include "axis/support/test_axis.h"
#include "ortelia/ortelia.h"
#include "axis/support/valve_command_rig.h"

namespace {

// The main axis as a client's setpoint source sees it.
class MainSetpointAxis final : public AxisObject {
public:
    // The time arguments are ignored: the sample is whatever setpoint was stored last, so it fits
    // the current cycle only. values[0] is the velocity and values[2] the position that the lag is
    // measured against.
    AxisStateSample GetStateAtTime(int64_t, int32_t) override {
        if (!answer) return {false, E_FAIL_, 0.0, 0.0, 0.0};
        return {true, 0, setpoint.values[0], setpoint.values[1], setpoint.values[2]};
    }
    bool IsUnusable() override { return false; }
    AxisSetpoint setpoint = AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0);
    // Cleared by a test to act as a main axis that has no setpoint to give.
    bool answer = true;
};

constexpr uint32_t kClientOid = 0x01030020;

// The main command of the command rig with one client axis beside it.
struct ClientRig {
    // The default lag of 1e6 keeps lag monitoring out of the tests that are not about it. Strategy
    // and output step size are taken from the main's side, so both commands work through the same
    // steps.
    explicit ClientRig(double maximumLag = 1e6, ValveRigOptions clientOptions = ClientOptions())
        : main(MainOptions(clientOptions)), client(clientOptions), mainAxis(MakeShared<MainSetpointAxis>()) {
        run = MakeShared<ValveCharacterizationRun>();
        // Added before Create, so that the main command is built from a request that already has a
        // client. The entry stays at its defaults; the client's own data goes into the record
        // below.
        main.request.clients.PushBack(ValveClientEntry{});
        main.Create(run);
        ValveClientRecord r;
        r.clientAxisOid = kClientOid;
        r.strategy = clientOptions.option;
        r.outputStepsize = main.request.outputStepsize;
        r.minDeltaPosition = 20.0;
        r.positionLimitNegative = 0.0;
        r.positionLimitPositive = 1000.0;
        // Fill works on a whole request, so a scratch one is filled and only its links are kept.
        ValveIdentificationRequest links;
        client.Fill(links, clientOptions);
        r.links = links.links;
        r.mainAxis = mainAxis;
        // With a scale of 1.0 main and client positions compare directly, which the lag test
        // relies on when it sets the client's position plus 10.5.
        r.mainState = MakeShared<ScaledAxisStateSource>(RtSharedPtr<AxisObject>(mainAxis), 1.0, ExtendedPosition{});
        r.maximumLag = maximumLag;
        r.run = run;
        const ClientCharacterizationSetup setup{HydraulicAxisObjects::kReference, &client.block, &client.states,
                                                &logger};
        context = MakeShared<ClientCharacterization>(r, setup);
        command = MakeShared<ClientValveCharacterizationCommand>(StatusRef{status, 0}, context, CouplingResult{},
                                                                 &client.states, &logger);
    }
    // Only the option is carried over. Gain and seed stay at the main's defaults, so the two
    // valves differ while the strategy is the same.
    static ValveRigOptions MainOptions(const ValveRigOptions& client) {
        ValveRigOptions o;
        o.option = client.option;
        return o;
    }
    // The gain of 0.85 makes this valve slower than the main's. A client that recorded the main's
    // velocities instead of its own would miss the expected curve by 15 %.
    static ValveRigOptions ClientOptions() {
        ValveRigOptions o;
        o.gain = 0.85;
        o.seed = 11;
        return o;
    }
    // One cycle of the task: the main axis first, then the client.
    bool Cycle(AxisSetpointResult* m, AxisSetpointResult* c) {
        *m = main.Cycle();
        // After a failed main cycle the last good setpoint stays in place for the client.
        if (m->ok) mainAxis->setpoint = m->setpoint;
        // False means that the main has finished or failed, so callers look at m->ok afterwards.
        // Without a client command *c is left untouched.
        if (!command) return m->ok && !m->finished;
        *c = command->Evaluate(client.sim.time);
        // A failed client cycle drives the simulated axis with 0 instead of an unusable setpoint.
        client.sim.Step(c->ok ? c->setpoint.values[0] : 0.0, kValveRigCycle);
        return m->ok && !m->finished;
    }
    bool Logged(const std::string& text) const {
        for (const auto& e : logger.entries)
            if (e.text.find(text) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so command and context are released before the
    // logger and the client objects whose addresses the setup holds.
    ValveCommandRig main;
    HydraulicAxisObjects client;
    CapturingLogger logger;
    RtSharedPtr<MainSetpointAxis> mainAxis;
    RtSharedPtr<ValveCharacterizationRun> run;
    RtSharedPtr<CommandStatus> status = MakeLocalCommandStatus();
    RtSharedPtr<ClientCharacterization> context;
    RtSharedPtr<ClientValveCharacterizationCommand> command;
};

TEST(ValveClientCharacterization, IdentifiesItsOwnValveAndEndsWithTheMain) {
    ClientRig rig;
    // Linearisation and limit enforcement switched; the controller is left on.
    EXPECT_FALSE(rig.client.object.enabled);
    EXPECT_FALSE(rig.client.block.ReadPositionLimitEnforcement());
    EXPECT_TRUE(rig.client.controller.enabled);
    ASSERT_EQ(rig.main.Start(), S_OK_);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization started (axis oid: 0x01030020)"));
    AxisSetpointResult m, c;
    int i = 0;
    // The bound of 200000 cycles turns a run that never ends into a failed check on m.finished. In
    // each cycle before the main's last one the client must be without error and must not finish
    // by itself.
    while (i++ < 200000 && rig.Cycle(&m, &c)) {
        ASSERT_TRUE(c.ok) << std::hex << uint32_t(c.error);
        EXPECT_FALSE(c.finished);
    }
    ASSERT_TRUE(m.ok) << std::hex << uint32_t(m.error);
    ASSERT_TRUE(m.finished);
    ExpectCurveOnTruth(CurvePoints(*rig.main.axis.object.table), 1.0, 2);
    // Same strategy but another valve: where the true velocity is 200, the main's curve has to
    // read about 200 and the client's about 170.
    ExpectCurveOnTruth(CurvePoints(*rig.client.object.table), 0.85, 2);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Start velocity measurement (axis oid: 0x01030020"));
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Enable valve linearization (axis oid: 0x01030020"));
    // The main is over: the client ends in its next cycle with its settings back.
    rig.main.command.Reset();
    AxisSetpointResult last = rig.command->Evaluate(rig.client.sim.time);
    EXPECT_TRUE(last.ok && last.finished);
    EXPECT_TRUE(rig.client.object.enabled);
    EXPECT_TRUE(rig.client.block.ReadPositionLimitEnforcement());
    EXPECT_FALSE(rig.run->ClientFailed());
    // Released after an orderly end, so the message about an unexpected finish must stay away. The
    // same two resets during a run do produce it.
    rig.command.Reset();
    rig.context.Reset();
    EXPECT_FALSE(rig.Logged("finished unexpectedly"));
}

TEST(ValveClientCharacterization, TheCyclesOfMainAndClientAllocateNothingUntilTheWrite) {
    ClientRig rig;
    ASSERT_EQ(rig.main.Start(), S_OK_);
    AxisSetpointResult m, c;
    int cycles = 0;
    int64_t allocations = 0;
    while (cycles < 200000) {
        // Counted cycle by cycle, so that the cycle that starts the write can be left out: the
        // loop breaks before that cycle's difference is added.
        const int64_t before = OrteliaGetMemStats().allocations;
        ASSERT_TRUE(rig.Cycle(&m, &c));
        // The cycle that starts the write job makes the file image.
        if (!rig.main.command->Runner().Identification()) break;
        allocations += OrteliaGetMemStats().allocations - before;
        ++cycles;
    }
    // Guards against a loop that ended at once, for which zero allocations would mean nothing.
    EXPECT_GT(cycles, 1000);
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(CountValveCurvePoints(*rig.client.object.table), 3u);
}

TEST(ValveClientCharacterization, AClientFailureEndsTheMainWithTheClientsCode) {
    ClientRig rig(1.0);  // the slower client falls behind at once
    ASSERT_EQ(rig.main.Start(), S_OK_);
    AxisSetpointResult m, c;
    int i = 0;
    // The client's result is not looked at here. The main has to stop by itself, on what the
    // shared run tells it.
    while (i++ < 200000 && rig.Cycle(&m, &c)) {
    }
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(uint32_t(m.error), 0x981181a4u);
    // The main's log says only that a client failed; the actual cause, the exceeded lag, is in the
    // client's log.
    EXPECT_TRUE(rig.main.Logged("MC_ValveCharacterization failed (reason: 'client error')."));
    EXPECT_TRUE(rig.main.Logged("MC_ValveCharacterization: Aborting characterization (reason: client error)."));
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Maximum position lag exceeded (axis oid: 0x01030020"));
    // Every main setting is back.
    EXPECT_TRUE(rig.main.axis.controller.enabled);
    EXPECT_TRUE(rig.main.axis.block.ReadPositionLimitEnforcement());
}

TEST(ValveClientCharacterization, TheFifthCycleBeyondTheLagReportsOnce) {
    ClientRig rig(10.0);
    ASSERT_EQ(rig.main.Start(), S_OK_);
    rig.mainAxis->setpoint = AxisSetpoint::Motion(0.0, 0.0, rig.client.sim.position + 10.5, 0, 0.0);
    // The context is cycled directly and the plant is not stepped, so the distance stays at 10.5
    // against an allowed 10.0. Calls 1 to 4 leave the run without a failure, call 5 records it,
    // and calls 6 and 7 must not warn again.
    for (int k = 1; k <= 7; ++k) {
        const ClientCycleResult r = rig.context->Cycle(rig.client.sim.time, rig.client.sim.State());
        // Even the fifth call returns ok: the failure travels through the run, not through the
        // cycle's result.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(rig.run->ClientFailed(), k >= 5) << k;
    }
    EXPECT_EQ(rig.run->ClientError(), kHrValveLagExceeded);
    int warnings = 0;
    for (const auto& e : rig.logger.entries) warnings += e.text.find("Maximum position lag exceeded") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    // Within the lag again: the count starts over.
    rig.mainAxis->setpoint = AxisSetpoint::Motion(0.0, 0.0, rig.client.sim.position + 10.0, 0, 0.0);
    EXPECT_TRUE(rig.context->Cycle(rig.client.sim.time, rig.client.sim.State()).ok);
}

TEST(ValveClientCharacterization, NoMainSetpointFailsTheClientCycle) {
    ClientRig rig;
    ASSERT_EQ(rig.main.Start(), S_OK_);
    rig.mainAxis->answer = false;
    const AxisSetpointResult c = rig.command->Evaluate(rig.client.sim.time);
    EXPECT_FALSE(c.ok);
    // The failure has to show in two places, in the client command's own result and in the run,
    // where the main picks it up.
    EXPECT_EQ(uint32_t(c.error), 0x98118f5du);
    EXPECT_EQ(rig.run->ClientError(), kHrValveNoMainSetpoint);
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization failed (axis oid: 0x01030020, reason: client error)."));
}

TEST(ValveClientCharacterization, AClientGoneWhileTheMainRunsIsAnError) {
    ClientRig rig;
    ASSERT_EQ(rig.main.Start(), S_OK_);
    rig.command.Reset();
    // The rig holds its own reference to the context, so releasing the command alone would leave
    // the context alive.
    rig.context.Reset();
    EXPECT_TRUE(rig.Logged("MC_ValveCharacterization: Aborting characterization (axis oid: 0x01030020, reason: "
                           "client characterization finished unexpectedly)"));
    EXPECT_EQ(rig.run->ClientError(), kHrValveParameterChanged);
    EXPECT_EQ(rig.run->ClientCount(), 0u);
    // Its settings came back with it.
    EXPECT_TRUE(rig.client.object.enabled);
    EXPECT_TRUE(rig.client.block.ReadPositionLimitEnforcement());
}

TEST(ValveClientCharacterization, AMainGoneBeforeItsStartEndsTheClientWithItsSettingsBack) {
    ClientRig rig;
    rig.main.command.Reset();  // replaced in the queue, never started
    const AxisSetpointResult c = rig.command->Evaluate(rig.client.sim.time);
    // An error here, unlike after a main that ran to its end, where the client finishes with ok.
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(uint32_t(c.error), 0x98118f52u);
    EXPECT_TRUE(rig.client.object.enabled);
    EXPECT_TRUE(rig.client.block.ReadPositionLimitEnforcement());
}

TEST(ValveClientCharacterization, CopyToNegativeRecordsThePositiveRunsWithTheirMirrors) {
    ValveRigOptions o = ClientRig::ClientOptions();
    o.option = kValveOptionCopyToNegative;
    ClientRig rig(1e6, o);
    ASSERT_EQ(rig.main.Start(), S_OK_);
    AxisSetpointResult m, c;
    int i = 0;
    while (i++ < 200000 && rig.Cycle(&m, &c)) ASSERT_TRUE(c.ok);
    ASSERT_TRUE(m.ok && m.finished) << std::hex << uint32_t(m.error);
    const std::vector<ValveCurvePair> points = CurvePoints(*rig.client.object.table);
    size_t positive = 0;
    for (const ValveCurvePair& p : points) {
        if (p.linear <= 1e-9) continue;
        ++positive;
        const double truth = 0.85 * HydraulicValve::Velocity(p.linear);
        // The tolerance is 1 % plus 1.0, so a true value of 170 allows 2.7 either way.
        EXPECT_NEAR(p.nonlinear, truth, 0.01 * truth + 1.0) << p.linear;
        // Its mirror on the negative side.
        bool mirrored = false;
        // Compared exactly, because a mirror is the negated pair and not a second measurement.
        for (const ValveCurvePair& q : points) mirrored |= q.linear == -p.linear && q.nonlinear == -p.nonlinear;
        EXPECT_TRUE(mirrored) << p.linear;
    }
    // The loop would pass on an empty curve, so a least number of positive points is asked for.
    EXPECT_GE(positive, 2u);
}

TEST(ValveClientCharacterization, ARecorderOfAMirroredOptionRecordsItsOwnDirectionWithTheCounterpart) {
    ValveCurveTable* curve = MakeValveCurveTable();
    MonotonicPointAdjuster adjuster;
    // Starts at 9, so that the 0 expected below shows that Add wrote it: the point was skipped,
    // not refused with a reason.
    uint32_t reason = 9;
    ClientPointRecorder copy(kValveOptionCopyToNegative, curve, &adjuster, 300.0);
    copy.SetDirection(2);
    EXPECT_FALSE(copy.Add(-0.5, -120.0, &reason));
    EXPECT_EQ(reason, 0u);
    copy.SetDirection(1);
    EXPECT_TRUE(copy.Add(0.5, 120.0, &reason));
    ClientPointRecorder linear(kValveOptionLinearPositive, curve, &adjuster, 300.0);
    linear.SetDirection(2);
    EXPECT_TRUE(linear.Add(-0.8, -200.0, &reason));
    const std::vector<ValveCurvePair> points = CurvePoints(*curve);
    // -0.8 itself, its linear counterpart at +0.8, the copy pair at +-0.5.
    ASSERT_EQ(points.size(), 5u);
    EXPECT_EQ(points[0].linear, -0.8);
    EXPECT_EQ(points[1].linear, -0.5);
    EXPECT_EQ(points[1].nonlinear, -120.0);
    EXPECT_EQ(points[4].linear, 0.8);
    // The counterpart lies on the straight line through the reference of 300, so 0.8 gives 240 and
    // not the mirrored 200.
    EXPECT_EQ(points[4].nonlinear, 0.8 * 300.0);
    ClientPointRecorder none(kValveOptionDecompress, curve, &adjuster, 300.0);
    EXPECT_FALSE(none.Add(0.9, 250.0, &reason));
    FreeValveCurveTable(curve);
}

}  // namespace
