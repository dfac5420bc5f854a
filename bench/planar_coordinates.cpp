// areas: planar
// A mover coordinate's cyclic services: the coordinate planner's step idle,
// moving and supervised, six lag feeds and a six-value conversion. Each
// reports the module allocations it made per iteration (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ortelia/ortelia.h"
#include "planar/common/command_ref.h"
#include "planar/motion/coordinates/coordinate_lag_monitor.h"
#include "planar/motion/coordinates/coordinate_planner.h"
#include "planar/motion/coordinates/scaled_value_arrays.h"

namespace {

// Times the cyclic calls of a single coordinate: the planner in three load cases, a set of lag
// monitors and a pair of array conversions. The three planner cases differ only in how they
// prepare the planner, then share one routine that warms it up and measures it. Simulated time is
// a local counter raised by the same step before each update, so a run does not depend on the wall
// clock.
constexpr int64_t kCycle = 1000000;
constexpr CoordinateDynamics kDyn{10, 100, 100, 1000};

void ReportAllocations(benchmark::State& state, int64_t before) {
    // Yields the mean per iteration, so a single late allocation in 1000 iterations shows as 0.001
    // and not as 0. The inner test keeps the divisor at 1 when no iteration ran.
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

CommandRef NewStatus() { return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0); }

void RunPlanner(benchmark::State& state, CoordinatePlanner& planner) {
    int64_t now = 0;
    // Ten updates take the time from 0 to 10000000 before the baseline is read, so allocations
    // made in the first cycles are not charged to the loop. The loop goes on from that time
    // without a jump.
    for (int i = 0; i < 10; ++i) planner.Update(now += kCycle);
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        planner.Update(now += kCycle);
        benchmark::DoNotOptimize(planner.GetHoldState());
    }
    ReportAllocations(state, before);
}

void BM_CoordinateUpdateIdle(benchmark::State& state) {
    CoordinatePlanner planner(0, 1.0, RtSharedPtr<CoordinateStateSource>());
    RunPlanner(state, planner);
}

// A long position move: the main profile is evaluated and the stop plan of
// every cycle is admitted.
void BM_CoordinateUpdateMoving(benchmark::State& state) {
    CoordinatePlanner planner(0, 0.0, RtSharedPtr<CoordinateStateSource>());
    planner.RequestPositionMove(1e9, kDyn, NewStatus(), {});
    RunPlanner(state, planner);
}

// The same with limits and the owner's range callable asked every cycle.
void BM_CoordinateUpdateSupervised(benchmark::State& state) {
    CoordinatePlanner planner(0, 0.0, RtSharedPtr<CoordinateStateSource>());
    // The callable holds a reference to this local, so the variable has to live for as long as the
    // planner may ask. The move's target of 1e9 lies below it; a range reaching above 2e9 would be
    // refused.
    double admittedUpTo = 2e9;
    planner.SetRangeCheck([&admittedUpTo](ValueRange r, uint8_t) { return r.highest <= admittedUpTo; });
    planner.RequestPositionMove(1e9, kDyn, NewStatus(), {-1e10, 1e10, 1});
    RunPlanner(state, planner);
}

void BM_SixLagFeeds(benchmark::State& state) {
    CoordinateLagMonitor monitors[6];
    for (auto& m : monitors) {
        m.enabled = 1;
        m.callbackEnabled = 1;
        m.maxLag = 1.0;
        m.delayTime = 0.01;
        m.callback = [](double) {};
    }
    int64_t now = 0;
    double setpoint = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        now += kCycle;
        setpoint += 0.001;
        for (int i = 0; i < 6; ++i) {
            // The actual value trails the setpoint by 0.1 per index, so the gaps run from 0 for
            // the first monitor to 0.5 for the last, below the maxLag of 1.0.
            benchmark::DoNotOptimize(monitors[i].Update(now, setpoint, setpoint - 0.1 * i, {}));
        }
    }
    ReportAllocations(state, before);
}

void BM_SixValueConversion(benchmark::State& state) {
    double values[6] = {1.5, -2.25, 3000.0, 4.0, -5.5, 6.0};
    uint32_t raw[6] = {};
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        // Both calls work on the same two arrays, with factors 10.0 and 0.1 that cancel out. The
        // sizes are in bytes: 24 for six uint32_t and 48 for six doubles.
        benchmark::DoNotOptimize(ConvertDoublesToDeviceValues(1, 6, sizeof raw, sizeof values, raw, values, 10.0));
        benchmark::DoNotOptimize(ConvertUInt32Array(6, sizeof raw, sizeof values, raw, values, 0.1));
        // Makes the compiler assume that memory was read and changed, so it can't drop the array
        // writes or reuse values from the previous round.
        benchmark::ClobberMemory();
    }
    ReportAllocations(state, before);
}

BENCHMARK(BM_CoordinateUpdateIdle);
BENCHMARK(BM_CoordinateUpdateMoving);
BENCHMARK(BM_CoordinateUpdateSupervised);
BENCHMARK(BM_SixLagFeeds);
BENCHMARK(BM_SixValueConversion);

}  // namespace
