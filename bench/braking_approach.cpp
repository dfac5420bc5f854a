// areas: axis
// The braking and approach continuations that every velocity transition and
// stop of a move ends with.
#include <benchmark/benchmark.h>

#include "axis/planner/transitions/braking_standstill.h"
#include "axis/planner/transitions/velocity_approach.h"

namespace {

// Braking with a higher bound from far away: ramp, hold, reduction.
void BM_AppendBrakeToStandstill_HigherBound(benchmark::State& state) {
    const BrakingLimits limits{2.0, 6.0, 40.0};
    KnotBuffer11 b;
    for (auto _ : state) {
        b.Reset(KnotSample{MakeExtendedPosition(1234.5), -3.0, 0.5});
        bool ok = AppendBrakeToStandstill(limits, b.View());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(b.count);
    }
}
BENCHMARK(BM_AppendBrakeToStandstill_HigherBound);

// An approach to a target velocity from below with the bound held.
void BM_ContinueApproach_Window(benchmark::State& state) {
    const ApproachLimits window{2.0, -8.0, 10.0, 150.0};
    KnotBuffer11 b;
    for (auto _ : state) {
        b.Reset(KnotSample{MakeExtendedPosition(0.0), -1.0, 3.0});
        bool ok = ContinueApproach(window, b.View());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(b.count);
    }
}
BENCHMARK(BM_ContinueApproach_Window);

// Braking through standstill to a positive target with a higher bound.
void BM_ContinueBrakingApproach(benchmark::State& state) {
    const ApproachLimits form{2.0, 4.0, 9.0, 150.0};
    KnotBuffer11 b;
    for (auto _ : state) {
        b.Reset(KnotSample{MakeExtendedPosition(0.0), -3.0, 9.0});
        bool ok = ContinueBrakingApproach(form, b.View());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(b.count);
    }
}
BENCHMARK(BM_ContinueBrakingApproach);

}  // namespace
