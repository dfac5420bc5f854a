// areas: planar
// A planar mover's cyclic exchange: hardware input, the six lag feeds of its
// lag supervision, the PLC and hardware outputs, and a Bode signal block both
// ways. Each reports the module allocations it
// made per iteration (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ortelia/ortelia.h"
#include "planar/mover/bode_channel.h"
#include "planar/mover/hardware_mover_interface.h"
#include "planar/mover/mover_plc_interface.h"
#include "planar/mover/motion/mover_lag_monitor.h"

namespace {

// Times three parts of a mover's cyclic exchange: lag supervision alone, a whole cycle through the
// hardware and PLC interfaces, and a block of 64 values converted to raw and back. The exchange
// benchmark provides the memory itself, with byte buffers as the hardware records and a pointer
// area that leads to the PLC records. In each pass the input is read first, because the actual
// state it yields feeds both the lag monitor and the PLC outputs. Each benchmark reads the
// allocation count after its setup, and ReportAllocations divides the growth by the iterations.
void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

void BM_LagSupervisionSixCoordinates(benchmark::State& state) {
    MoverLagMonitor lag(nullptr);
    double set[6] = {1, 2, 0.5, 0.01, 0.02, 0.03};
    const double actual[6] = {0.9, 2.1, 0.5, 0.01, 0.02, 0.029};
    int64_t now = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        // Changes the input a little on each pass, so no two calls see the same values; the first
        // lag starts at 0.1 and is 0.101 after a million passes.
        set[0] += 1e-9;
        benchmark::DoNotOptimize(lag.Update(now += 1000000, set, actual));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_LagSupervisionSixCoordinates);

// One cycle of a mover on hardware: input records read, lag fed, the seven
// PLC records and both hardware output records written.
void BM_MoverCycleExchange(benchmark::State& state) {
    // Static buffers outlive the interfaces that are given their addresses. They are zeroed only
    // once, so a repeated call of this function finds the bytes of the run before.
    alignas(8) static uint8_t in1[kHardwareInput1Size], in2[kHardwareInput2Size], out1[kHardwareOutput1Size],
        out2[kHardwareOutput2Size], plcArea[7 * 8];
    alignas(8) static uint8_t plcRecords[7][160];
    HardwareMoverInterface hw(nullptr);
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
        uint8_t* target = plcRecords[i];
        // Copies the address itself, not the record, so slot 3 at byte 24 leads to plcRecords[3].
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
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        now += 1000000;
        // Folds the growing time into -pi to pi, however long the run lasts: at 4 s the value is 4
        // - 6.283 = -2.283.
        double c = std::remainder(double(now) * 1e-9, 6.283185307179586);
        std::memcpy(in1 + 40, &c, 8);
        hw.CyclicInput();
        const HardwareActualState actual = hw.GetActualState();
        set.position[0] += 1e-6;
        set.time = now;
        lag.Update(now, set.position, actual.position);
        hw.CyclicOutput(set, push);
        // Takes the first sizeof plcSet bytes of set, so PlcSetState must not be larger than
        // HardwareSetState and must match the start of its layout. The same holds for the actual
        // state below.
        std::memcpy(&plcSet, &set, sizeof plcSet);
        std::memcpy(&plcActual, &actual, sizeof plcActual);
        // 48 bytes are six doubles, which fill plcPush[12] to plcPush[17], the last third of the
        // array.
        std::memcpy(plcPush + 12, hw.GetForceEcho(), 48);
        PlcMoverOutputs o;
        o.set = &plcSet;
        o.actual = &plcActual;
        o.assignments = assignments;
        o.track = &track;
        o.push = plcPush;
        plc.WriteOutputs(o);
        benchmark::DoNotOptimize(plcRecords);
        benchmark::DoNotOptimize(out1);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_MoverCycleExchange);

void BM_BodeBlockBothWays(benchmark::State& state) {
    BodeChannel bode;
    bode.coordinate = 4;
    double values[64];
    int16_t raw[64];
    for (int i = 0; i < 64; ++i) values[i] = i * 0.5;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        // The sizes are in bytes, 512 for values and 128 for raw. The second call writes back into
        // values, so each pass starts from the result of the one before.
        benchmark::DoNotOptimize(bode.ConvertToRaw(2, 64, values, sizeof values, raw, sizeof raw));
        benchmark::DoNotOptimize(bode.ConvertFromRaw(2, 64, raw, sizeof raw, values, sizeof values));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_BodeBlockBothWays);

}  // namespace
