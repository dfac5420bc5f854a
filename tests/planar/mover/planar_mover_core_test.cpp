/*
 * Steps a planar mover's core cycle by cycle on a hand-made clock and checks how commands, errors
 * and parameter writes depend on its state. A command is only posted when it is called; the cycles
 * run afterwards carry it out, so the tests alternate between commands and runs. One fixture works
 * on the mover as created, in simulation unless a test connects fake hardware records. A second
 * fixture, built on the first, lifts the object to PREOP and can enable the mover and count log
 * lines. Hardware tests steer the drive by writing raw bytes into its input record.
 */
#include "planar/mover/planar_mover_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "planar/mover/planar_mover_component.h"
#include "planar/support/counting_status.h"
#include "planar/support/hardware_records.h"
#include "planar/support/planar_component_world.h"

namespace {
namespace planar_mover_core_test {

// One millisecond in nanoseconds, the unit in which the core keeps its times.
constexpr int64_t kCycle = 1'000'000;

struct Core : ::testing::Test {
    PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, 0x05030100, "M1"};
    PlanarMoverCore& core = world.object->Core();
    int64_t now = 0;

    void Run(int cycles) {
        // The clock moves before the update, so the first cycle sees 1'000'000 and not 0, and it
        // keeps rising over several calls of Run.
        for (int i = 0; i < cycles; ++i) world.object->CyclicUpdate(now += kCycle);
    }
};

TEST_F(Core, SimulatedMoverEnablesAndDisables) {
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    core.Enable(CommandRef());
    uint16_t seen[8] = {};
    uint32_t n = 0;
    for (int i = 0; i < 20 && core.Node().State() != kPlanarEnabled; ++i) {
        Run(1);
        // Notes a state only when it differs from the last one. The test for n == 0 comes first,
        // so that seen[n - 1] is not read before there is an entry.
        if (n == 0 || seen[n - 1] != core.Node().State()) seen[n++] = core.Node().State();
    }
    ASSERT_EQ(core.Node().State(), kPlanarEnabled);
    // At most one state in between may show up before Enabled.
    EXPECT_LE(n, 2u);
    core.Disable(CommandRef());
    Run(20);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
}

// In simulation the drive reaches OperationEnabled in the cyclic input
// before the node applies the posted Enabling, so the node leaves Enabling
// in that same step: the PLC's status record goes from 1 to 3.
TEST_F(Core, SimulatedEnableIsPublishedEnabledInTheNextCycle) {
    // Reads the state the way a PLC would see it, from bytes 8 and 9 of the status record. The
    // buffer may be larger than the 20-byte record.
    auto published = [this] {
        uint8_t record[24] = {};
        uint32_t length = sizeof record;
        EXPECT_EQ(world.object->GetObjPara(plc_pkyid::kStatus, &length, record, 0), S_OK_);
        uint16_t state = 0;
        std::memcpy(&state, record + 8, 2);
        return state;
    };
    Run(1);
    EXPECT_EQ(published(), kPlanarDisabled);
    CountedCommand enable;
    core.Enable(enable.Ref());
    // The effective state already counts the posted command, while the published record changes
    // only with the next cycle.
    EXPECT_EQ(core.Node().GetEffectiveState(), kPlanarEnabling);
    EXPECT_EQ(published(), kPlanarDisabled);
    Run(1);
    EXPECT_EQ(published(), kPlanarEnabled);
    EXPECT_EQ(enable.State(), kCommandDone);
    CountedCommand disable;
    core.Disable(disable.Ref());
    Run(3);
    EXPECT_EQ(published(), kPlanarDisabled);
    EXPECT_EQ(disable.State(), kCommandDone);
}

// A mover in Enabling whose hardware switches on at x 500 takes that
// position, unless it is being handed over to or from a neighbour (control
// released or requested): then the set state stays where it follows the
// partner.
TEST(CoreEnable, TakesTheHardwarePositionUnlessAPartnerLeads) {
    for (const uint16_t transition : {kTransitionNone, kTransitionControlReleased, kTransitionControlRequested}) {
        SCOPED_TRACE(transition);
        // A new world for each case, so no position or state carries over from the one before.
        PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, 0x05030100, "M1"};
        PlanarMoverCore& core = world.object->Core();
        int64_t now = 0;
        HardwareRecords records;
        records.Connect(*world.object->Cyclic().hardware);
        // 0x0023 means switched on but not yet in operation. That is enough to take over the
        // position, yet the mover stays in Enabling, as checked below.
        const uint16_t switchOnDisabled = 0x0040, switchedOn = 0x0023;
        std::memcpy(records.in1 + 114, &switchOnDisabled, 2);
        const int32_t noPart = 0;
        std::memcpy(records.in1 + 104, &noPart, 4);
        const double x = 500.0;
        // X is the first value in the input record, at byte 0.
        std::memcpy(records.in1, &x, 8);
        world.object->CyclicUpdate(now += kCycle);
        core.Enable(CommandRef());
        world.object->CyclicUpdate(now += kCycle);
        ASSERT_EQ(core.Node().State(), kPlanarEnabling);
        std::memcpy(records.in1 + 114, &switchedOn, 2);
        for (int k = 0; k < 3; ++k) {
            // Set anew before each update, so that all three cycles begin with the state under
            // test.
            core.Transition().state = transition;
            world.object->CyclicUpdate(now += kCycle);
        }
        EXPECT_EQ(core.Node().State(), kPlanarEnabling);
        // Without a partner the set position jumps to the hardware's 500; during a handover it
        // stays at its start value 0.
        EXPECT_EQ(core.Motion().SetState().position[0], transition == kTransitionNone ? 500.0 : 0.0);
        core.Transition().state = kTransitionNone;
    }
}

TEST_F(Core, TimeoutParameterInSeconds) {
    const double half = 0.5;
    ASSERT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 8, &half, 0), S_OK_);
    double back = 0;
    uint32_t length = 8;
    ASSERT_EQ(world.object->GetObjPara(mover_pid::kTimeout, &length, &back, 0), S_OK_);
    EXPECT_EQ(back, 0.5);
    // 1e-10 s is a tenth of a nanosecond and would become zero. 9.3e9 s is 9.3e18 ns, just above
    // the 64-bit limit of about 9.22e18.
    const double refused[] = {1e-10, 0, -1, std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 9.3e9};
    for (double v : refused) {
        EXPECT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 8, &v, 0), Hr(0x9811070Bu)) << v;
        // A refused value leaves the earlier half second in force.
        EXPECT_EQ(core.Timeout(), 500'000'000);
    }
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 4, &half, 0), kHrWrongSize);
}

TEST_F(Core, HardwareThatNeverEnablesTimesOut) {
    HardwareRecords records;
    records.Connect(*world.object->Cyclic().hardware);
    const uint16_t switchOnDisabled = 0x0040;
    std::memcpy(records.in1 + 114, &switchOnDisabled, 2);
    Run(1);
    core.Enable(CommandRef());
    // 5 s at 1 ms are 5000 cycles. Stopping after 4995 shows that the timeout does not come early,
    // and the loop below allows ten more cycles for it.
    Run(int(5'000'000'000 / kCycle) - 5);
    EXPECT_EQ(core.Node().State(), kPlanarEnabling);
    // Ends with the first cycle that leaves Enabling, so the next check sees the state which that
    // very step produced.
    for (int i = 0; i < 10 && core.Node().State() == kPlanarEnabling; ++i) Run(1);
    // Nothing moves and the drive is off: ErrorPending is left in the same step.
    EXPECT_EQ(core.Node().State(), kPlanarError);
    EXPECT_EQ(core.Node().Error(), kErrMoverTimeout);
    EXPECT_EQ(core.Node().Target(), kPlanarDisabled);
    EXPECT_EQ(core.GetAxisStatus(), 2u);
    uint32_t status = 0, length = 4;
    EXPECT_EQ(world.object->GetObjPara(0x05094010, &length, &status, 0), S_OK_);
    EXPECT_EQ(status, 0x98118100u);
    // The hardware stays switched off: the reset ends Disabled.
    core.Reset(CommandRef());
    Run(20);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
}

struct Preop : Core {
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow.
    Preop() { EXPECT_EQ(world.To(world.object, kObjStatePreop), S_OK_); }
    // Counts the log lines that contain the text, whatever else stands in them.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : world.server.logs) n += l.find(text) != std::string::npos;
        return n;
    }
    void EnableNow() {
        // In simulation a few cycles are enough. A failed check leaves only this helper, not the
        // test that called it.
        core.Enable(CommandRef());
        Run(5);
        ASSERT_EQ(core.Node().State(), kPlanarEnabled);
    }
};

TEST_F(Preop, StateBoundWritesLogOnceUntilAWritePasses) {
    const double dynamics = 100.0;
    EnableNow();
    const std::string line = "Writing parameter only possible in state disabled.";
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kMaxDynamicsB2, 8, &dynamics, 0), Hr(0x98110712u));
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kMaxDynamicsB2, 8, &dynamics, 0), Hr(0x98110712u));
    // Two refusals in a row give a single line, so a client that keeps trying does not flood the
    // log.
    EXPECT_EQ(Logged(line), 1u);
    core.Disable(CommandRef());
    Run(5);
    // Checks only that the state no longer blocks the write. This write in Disabled also re-arms
    // the message, which is why the next refusal is logged and the count reaches 2.
    EXPECT_NE(world.object->SetObjPara(mover_pid::kMaxDynamicsB2, 8, &dynamics, 0), Hr(0x98110712u));
    EnableNow();
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kMaxDynamicsB2, 8, &dynamics, 0), Hr(0x98110712u));
    EXPECT_EQ(Logged(line), 2u);
}

TEST_F(Preop, ExternalSetpointsNeedARisingTimeStamp) {
    MoverSetStateRecord record{};
    record.time = 1000;
    // The mover is still Disabled, so the setpoint is refused for its state before its time stamp
    // matters.
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kExternalSetpoint, 160, &record, 0), Hr(0x98110712u));
    EnableNow();
    record.position[5] = 90.0;  // degrees
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kExternalSetpoint, 160, &record, 0), S_OK_);
    EXPECT_EQ(record.position[5], 90.0);  // the caller's buffer stays
    // Time 1000 was taken by the write before. An equal stamp does not count as rising.
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kExternalSetpoint, 160, &record, 0), Hr(0x98110706u));
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kExternalSetpoint, 159, &record, 0), kHrWrongSize);
}

TEST_F(Preop, OnHardwareInAnEnvironmentAnEnableNeedsItsPart) {
    const uint8_t hardware = 0;
    // Back to INIT, because the simulation flag cannot be changed in PREOP, where the fixture has
    // put the object.
    ASSERT_EQ(world.To(world.object, kObjStateInit), S_OK_);
    ASSERT_EQ(world.object->SetObjPara(mover_pid::kSimulation, 1, &hardware, 0), S_OK_);
    ASSERT_EQ(world.To(world.object, kObjStatePreop), S_OK_);
    core.SetEnvironment(PlanarEnvironmentModel::Create(nullptr));
    CountedCommand enable;
    core.Enable(enable.Ref());
    Run(3);
    // A rejected command also ends as Done. The caller has to look at the error to tell it from a
    // success.
    EXPECT_EQ(enable.State(), kCommandDone);
    EXPECT_EQ(enable.Error(), int32_t(0x9811817Eu));
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(Logged("Rejected command: Mover can not be enabled, missing part information."), 1u);
}

TEST_F(Preop, GroupMembershipFollowsJoinAndLeave) {
    RtSharedPtr<PlanarGroupCore> group = PlanarGroupCore::Create(nullptr);
    group->SetGroupId(0x05030A00);
    CountedCommand disabled;
    core.AddToGroup(disabled.Ref(), group);
    // Joining is refused while the mover is Disabled, and the detail carries that state.
    EXPECT_EQ(disabled.Detail(), RejectedDetail(kPlanarDisabled));
    EnableNow();
    CountedCommand empty;
    core.AddToGroup(empty.Ref(), RtSharedPtr<PlanarGroupCore>());
    EXPECT_EQ(empty.Error(), int32_t(0x98118148u));
    EXPECT_EQ(Logged("Command rejected: Invalid planar group."), 1u);

    group->InsertEntry(0, MakeGroupEntry(0, true));
    CountedCommand join, again;
    core.AddToGroup(join.Ref(), group);
    EXPECT_EQ(join.State(), kCommandDone);
    EXPECT_EQ(join.Error(), 0);
    // Joining again is Done and counts the mover once.
    core.AddToGroup(again.Ref(), group);
    EXPECT_EQ(again.State(), kCommandDone);
    EXPECT_EQ(group->MemberCount(), 1u);
    EXPECT_EQ(core.GetGroupId(), 0x05030A00u);
    Run(1);
    uint8_t status[24] = {};
    uint32_t length = 20;
    ASSERT_EQ(world.object->GetObjPara(mover_pid::kGroupId, &length, status, 0), S_OK_);
    // The group id 0x05030A00 with its lowest byte first. The length is given because the first
    // byte is zero and would end a string comparison.
    EXPECT_EQ(std::memcmp(status, "\x00\x0A\x03\x05", 4), 0);
    // A lag error stops quickly and keeps the mover in its group; the reset
    // returns it to Enabled, still grouped.
    core.RaiseWithTargetRule(int32_t(0x98114550u));
    Run(3);
    EXPECT_TRUE(core.Hardware().IsQuickStopActive());
    // Unlike the enable timeout, whose target is Disabled, this error aims back at Enabled, so the
    // membership can survive it.
    EXPECT_EQ(core.Node().Target(), kTargetEnabled);
    EXPECT_EQ(core.GetGroupId(), 0x05030A00u);
    core.Reset(CommandRef());
    Run(10);
    EXPECT_EQ(core.Node().State(), kPlanarEnabled);
    EXPECT_EQ(group->MemberCount(), 1u);
    // Disabling leaves the group.
    core.Disable(CommandRef());
    Run(5);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    EXPECT_EQ(group->MemberCount(), 0u);
    EXPECT_EQ(core.GetGroupId(), 0u);
}

TEST_F(Preop, NcAxisFace) {
    PlanarMoverNcAxis& nc = world.object->NcAxis();
    EXPECT_EQ(nc.QuerySignal(1, 0), S_OK_);
    EXPECT_EQ(nc.QuerySignal(1, 4), S_OK_);
    // A signal that exists but is not supported gives a different error from a wrong first
    // argument, which the next line checks.
    EXPECT_EQ(nc.QuerySignal(1, 1), Hr(0x80004001u));
    EXPECT_EQ(nc.QuerySignal(0, 0), Hr(0x98114627u));
    // Starts at 7, so the zero must have been written by the call.
    uint32_t count = 7;
    EXPECT_EQ(nc.GetSignalCount(&count), S_OK_);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(nc.ResetAxis(), Hr(0x80004001u));
    void* face = nullptr;
    ASSERT_EQ(world.object->QueryInterface(kIidNcAxisAux4, &face), S_OK_);
    // The component hands out its axis object's own interface, so the addresses have to match.
    EXPECT_EQ(face, static_cast<INcAxisAux4*>(&nc));
    static_cast<INcAxisAux4*>(face)->Release();

    // The mover is Disabled during all three calls, yet the first two report their bad arguments:
    // the arguments are checked before the state.
    EXPECT_EQ(nc.StartBodePlot(0, 6, 1.0), Hr(0x9811071Du));
    EXPECT_EQ(nc.StartBodePlot(9, 6, -1.0), Hr(0x9811070Bu));
    EXPECT_EQ(nc.StartBodePlot(9, 6, 1.0), Hr(0x98118151u));  // Disabled
    EnableNow();
    ASSERT_EQ(nc.StartBodePlot(9, 6, 1.0), S_OK_);
    Run(1);
    // The start call only posts the mode, so one cycle has to run first.
    EXPECT_EQ(core.Motion().GetEffectiveModeRecord().mode, kModeBodeplot);
    char unit[8] = {};
    uint32_t length = 3;
    // Three bytes do not hold "deg" with its closing zero. The failed call sets the length to 4,
    // and the next call uses that value as it is.
    EXPECT_EQ(world.object->GetObjPara(0x05093012, &length, unit, 0), kHrWrongSize);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(world.object->GetObjPara(0x05093012, &length, unit, 0), S_OK_);
    EXPECT_STREQ(unit, "deg");
    // Only the id that started the plot can stop it: 8 is refused and the mode stays, while 9 ends
    // it with the next cycle.
    EXPECT_EQ(nc.StopBodePlot(8), Hr(0x9811070Bu));
    EXPECT_EQ(core.Motion().GetEffectiveModeRecord().mode, kModeBodeplot);
    EXPECT_EQ(nc.StopBodePlot(9), S_OK_);
    Run(1);
    EXPECT_NE(core.Motion().GetEffectiveModeRecord().mode, kModeBodeplot);

    // An error raised by a tool lands on the mover with the target rule.
    EXPECT_EQ(nc.RaiseAxisError(0x4550), S_OK_);
    Run(1);
    // The tool passes just the low half, 0x4550, and the mover reports it as the full code
    // 0x98114550.
    EXPECT_EQ(core.Node().Error(), int32_t(0x98114550u));
    EXPECT_EQ(core.Node().Target(), kTargetEnabled);
}

}  // namespace planar_mover_core_test
}  // namespace
