// areas: axis profiles
// Per-cycle costs: step monitors, the per-cycle approach setpoint and the
// stop up to a position, ns per call.
#include <benchmark/benchmark.h>

#include "axis/monitors/step_monitor.h"
#include "profiles/point_to_point/stop_to_position.h"
#include "profiles/setpoints/timed_setpoints.h"

namespace {

constexpr StepTolerances kTol = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
const LimitBox kBox{-2.0, 2.0, -5.0, 5.0, -50.0, 50.0};

// Constant velocity 1 sampled every millisecond: every check runs in full.
template <class Monitor>
void RunMonitor(benchmark::State& state, Monitor& m) {
    double p = 0.0;
    m.CheckStep({1.0, 0.0, p}, 1e-3);
    for (auto _ : state) {
        p += 1e-3;
        benchmark::DoNotOptimize(m.CheckStep({1.0, 0.0, p}, 1e-3));
    }
}

void BM_LimitBoxMonitorStep(benchmark::State& state) {
    LimitBoxMonitor m;
    m.limits = kBox;
    m.tolerances = kTol;
    RunMonitor(state, m);
}
BENCHMARK(BM_LimitBoxMonitorStep);

void BM_LimitSetMonitorStep(benchmark::State& state) {
    LimitSetMonitor m;
    m.limits = {2.0, 5.0, 4.0, 50.0};
    m.tolerances = kTol;
    RunMonitor(state, m);
}
BENCHMARK(BM_LimitSetMonitorStep);

void BM_ApproachSetpointFarTarget(benchmark::State& state) {
    const StampedMotionState1D start = {0.0, 0.0, 0.0, 0, 0.0};
    int64_t now = 1000000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetApproachSetpoint(now, start, {0.0, 0.0, 10.0}, kBox));
        now = now >= 2000000000 ? 1000000 : now + 1000000;
    }
}
BENCHMARK(BM_ApproachSetpointFarTarget);

void BM_PlanStopUpToPosition(benchmark::State& state) {
    uint32_t count = 0;
    PhaseRecord records[kStopUpToPositionPhases + 1];
    const PhaseBuffer b{kStopUpToPositionPhases, &count, records};
    double x = 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanStopUpToPosition(b, {3.0, -1.0, 0.0}, x, kBox));
        benchmark::DoNotOptimize(records);
        x = x == 0.5 ? 10.0 : 0.5;  // cut and uncut in turn
    }
}
BENCHMARK(BM_PlanStopUpToPosition);

}  // namespace
