// areas: planar
// The mover motion object's cycle: at rest, during an XY path move, during a
// single-coordinate MoveX and with relative external setpoints fed every
// cycle. Each reports the module allocations per iteration (0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "motion/dynlimits/path_dyn_limit.h"
#include "ortelia/ortelia.h"
#include "planar/mover/motion/mover_motion.h"

namespace {

// Times one MoverMotionCycle call per iteration in four situations, each on a new mover built at
// the zero pose. Every benchmark runs one cycle before it gives a command, then carries the same
// clock on, so time rises by kCycle per call without a gap. Three of them share MeasureCycles; the
// external setpoint one has its own loop because it has to push a setpoint before each cycle.
constexpr int64_t kCycle = 1000000;

void ReportAllocations(benchmark::State& state, uint64_t before) {
    // With no iteration run the divisor is 1, which avoids a division by zero. The caller reads
    // before after its setup, or the setup would be spread over the iterations: 50 allocations
    // over 1000 iterations would show as 0.05.
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

CommandRef NewStatus() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

RtSharedPtr<CMoverMotion> NewMover() {
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    return MakeMoverMotion(0, zero, MakeSharedInPlace<HardwareMoverInterface>(nullptr));
}

// Moves long enough that no benchmark run reaches their end.
constexpr double kFar = 1e9;

// Ten cycles into the motion, then the measured ones.
void MeasureCycles(benchmark::State& state, CMoverMotion& m, int64_t& now) {
    for (int k = 0; k < 10; ++k) m.MoverMotionCycle(now += kCycle);
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) m.MoverMotionCycle(now += kCycle);
    ReportAllocations(state, before);
}

void BM_MoverMotionCycleAtRest(benchmark::State& state) {
    RtSharedPtr<CMoverMotion> m = NewMover();
    int64_t now = 0;
    m->MoverMotionCycle(now += kCycle);
    MeasureCycles(state, *m, now);
}
BENCHMARK(BM_MoverMotionCycleAtRest);

void BM_MoverMotionCycleXyMove(benchmark::State& state) {
    RtSharedPtr<CMoverMotion> m = NewMover();
    int64_t now = 0;
    m->MoverMotionCycle(now += kCycle);
    m->MoveToPosition(NewStatus(), {kFar, kFar / 2, 0, 0, ConstructPathXYDynLimitFromLimitSet({100, 1000, 1000, 10000}),
                                    1, kDirectionShortestWay, 0});
    MeasureCycles(state, *m, now);
}
BENCHMARK(BM_MoverMotionCycleXyMove);

void BM_MoverMotionCycleMoveX(benchmark::State& state) {
    RtSharedPtr<CMoverMotion> m = NewMover();
    int64_t now = 0;
    m->MoverMotionCycle(now += kCycle);
    SingleCoordinateCommand x;
    x.value = kFar;
    m->MoveX(NewStatus(), x);
    MeasureCycles(state, *m, now);
}
BENCHMARK(BM_MoverMotionCycleMoveX);

void BM_MoverMotionCycleExternalSetpoints(benchmark::State& state) {
    RtSharedPtr<CMoverMotion> m = NewMover();
    int64_t now = 0;
    m->MoverMotionCycle(now += kCycle);
    m->StartExternalSetpointGeneration(NewStatus(), 2, now, CommandRef());
    MoverSetState s{};
    // There are no ten lead-in cycles here, so the first cycles after the start command count in
    // the figure.
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // The stamp is one cycle ahead of the cycle that follows: with now = 5000000 it is
        // 7000000, and the cycle runs at 6000000.
        s.time = now + 2 * kCycle;
        // Whole cycles modulo 1000 give a sawtooth from 0 to 0.999 in steps of 0.001; the stamp
        // 7000000 gives 0.007.
        s.position[0] = 1e-3 * double(s.time / kCycle % 1000);
        m->PushExternalSetpoint(s);
        m->MoverMotionCycle(now += kCycle);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_MoverMotionCycleExternalSetpoints);

}  // namespace
