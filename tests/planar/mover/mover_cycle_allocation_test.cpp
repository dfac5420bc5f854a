// A mover on hardware runs this exchange every execution cycle: reading its
// input records, feeding its lag supervision, writing the PLC records and
// both hardware output records. None of it may allocate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "ortelia/ortelia.h"
#include "planar/mover/hardware_mover_interface.h"
#include "planar/mover/motion/mover_lag_monitor.h"
#include "planar/mover/mover_cyclic_interfaces.h"
#include "planar/mover/mover_plc_interface.h"
#include "planar/mover/planar_mover_core.h"

namespace {

TEST(MoverCycle, HardwareInputLagPlcAndHardwareOutputsAllocateNothing) {
    alignas(8) uint8_t in1[kHardwareInput1Size] = {}, in2[kHardwareInput2Size] = {}, out1[kHardwareOutput1Size] = {},
                       out2[kHardwareOutput2Size] = {}, plcArea[7 * 8] = {};
    alignas(8) uint8_t plcRecords[7][160] = {};
    HardwareMoverInterface hw(nullptr);
    // With the flag at 0 the interface works on the four records attached here instead of echoing
    // its set state.
    hw.simulation = 0;
    hw.inputs[0] = in1;
    hw.inputs[1] = in2;
    hw.outputs[0] = out1;
    hw.outputs[1] = out2;
    const uint32_t id = 5;
    const int32_t part = 1;
    std::memcpy(in1 + 116, &id, 4);
    std::memcpy(in1 + 104, &part, 4);
    MoverPlcInterface plc(nullptr);
    const uint32_t ids[7] = {plc_pkyid::kPresence, plc_pkyid::kStatus,      plc_pkyid::kSetState, plc_pkyid::kActualState,
                             plc_pkyid::kAssignments, plc_pkyid::kTrackState, plc_pkyid::kPush};
    for (uint32_t i = 0; i < 7; ++i) {
        // Each 8-byte slot of plcArea plays a pointer variable of the PLC and holds the address of
        // one record. Slot 4, at byte 32, leads to plcRecords[4], where the assignments are looked
        // for at the end.
        uint8_t* target = plcRecords[i];
        std::memcpy(plcArea + 8 * i, &target, 8);
        plc.MapPointer({ids[i], 0, plcArea + 8 * i, 8, 0, 0});
    }
    MoverLagMonitor lag(nullptr);
    HardwareSetState set{};
    HardwarePushRecord push{};
    PlcSetState plcSet{};
    PlcActualState plcActual{};
    const uint16_t assignments[5] = {2, 1, 1, 1, 2};
    const PlcTrackState track{1, 2, 3, 4};
    double plcPush[18] = {};
    int64_t now = 0;
    auto cycle = [&] {
        now += 1000000;
        // The angle grows by one radian per second, folded into -pi to pi. The 501 cycles of 1 ms
        // reach only 0.501, so it does not wrap here.
        const double c = std::remainder(double(now) * 1e-9, 2 * std::numbers::pi);
        std::memcpy(in1 + 40, &c, 8);
        hw.CyclicInput();
        const HardwareActualState actual = hw.GetActualState();
        // X in the input record stays 0 while the set position gains 1e-6 a cycle, so the two are
        // about 0.0005 apart at the end.
        set.position[0] += 1e-6;
        set.time = now;
        lag.Update(now, set.position, actual.position);
        hw.CyclicOutput(set, push);
        // The size is that of the PLC record, so the hardware record must be at least as large;
        // the same holds for the actual state below.
        std::memcpy(&plcSet, &set, sizeof plcSet);
        std::memcpy(&plcActual, &actual, sizeof plcActual);
        // The 48 bytes fill the last six of the 18 doubles, indices 12 to 17.
        std::memcpy(plcPush + 12, hw.GetForceEcho(), 48);
        PlcMoverOutputs o;
        o.set = &plcSet;
        o.actual = &plcActual;
        o.assignments = assignments;
        o.track = &track;
        o.push = plcPush;
        plc.WriteOutputs(o);
    };
    // One cycle runs before the counter is read, so that anything allocated on first use is not
    // counted.
    cycle();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // The records reached the PLC's storage.
    EXPECT_EQ(std::memcmp(plcRecords[4], assignments, 10), 0);
}

// The core's whole cycle, at rest and moving: motion, state node, outputs
// through the PLC pointers, lag check.
TEST(MoverCycle, CoreCycleAtRestAndMovingAllocatesNothing) {
    // Drops every message, so that storing a log line cannot add to the allocation count.
    class Quiet final : public McLogger {
    public:
        Quiet() : McLogger(nullptr, nullptr) {}
        void Log(uint32_t, const char*, ...) override {}
    } log;
    LogPrefixAdapter prefix(log, "M");
    MoverCyclicInterfaces cyclic(&log);
    alignas(8) uint8_t pointers[7 * 8] = {};
    const uint32_t ids[7] = {plc_pkyid::kPresence, plc_pkyid::kStatus,      plc_pkyid::kSetState, plc_pkyid::kActualState,
                             plc_pkyid::kAssignments, plc_pkyid::kTrackState, plc_pkyid::kPush};
    for (uint32_t i = 0; i < 7; ++i) cyclic.plc->MapPointer({ids[i], 0, pointers + 8 * i, 8, 0, 0});
    PlanarMoverCore core(&prefix, &log, cyclic.plc, cyclic.hardware);
    int64_t now = 0;
    core.Enable(CommandRef());
    // Enabling takes some cycles; the state is asserted before counting so that the figures at
    // rest belong to an enabled mover.
    for (int i = 0; i < 5; ++i) core.Cycle(now += 1000000);
    ASSERT_EQ(core.Node().State(), kPlanarEnabled);
    int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) core.Cycle(now += 1000000);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    SingleCoordinateCommand x;
    x.value = 50.0;
    x.kind = kSingleVelocity;
    core.Motion().MoveX(CommandRef(), x);
    // These cycles keep the start of the move out of the count.
    for (int i = 0; i < 10; ++i) core.Cycle(now += 1000000);
    before = OrteliaGetMemStats().allocations;
    // 100000 cycles of 1 ms are 100 s, about 5000 at velocity 50; the bound of 4000 below leaves
    // room for the acceleration and still proves that the mover moved.
    for (int i = 0; i < 100000; ++i) core.Cycle(now += 1000000);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_GT(core.Motion().SetState().position[0], 4000.0);
}

}  // namespace
