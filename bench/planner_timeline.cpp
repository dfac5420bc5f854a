// areas: axis
// The limit-box advance that collision-avoidance prediction runs many times
// per cycle for every neighbour, and the limit-event search inside it.
#include <benchmark/benchmark.h>

#include "axis/planner/timeline/limit_box_advance.h"
#include "axis/planner/timeline/limit_events.h"
#include "axis/planner/timeline/region_entry.h"

namespace {

const LimitBox kBox{-2.0, 2.0, -8.0, 10.0, -200.0, 150.0};

// Inside the box, the commanded jerk runs into no limit.
void BM_AdvanceStateWithJerk_Free(benchmark::State& state) {
    ProfileState s{0.5, 1.0, 1234.5};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        ProfileState r = AdvanceStateWithJerk(s, 0.002, 20.0, kBox);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AdvanceStateWithJerk_Free);

// A long prediction: the jerk reaches amax, holds it, approaches vmax and
// cruises.
void BM_AdvanceStateWithJerk_ThroughTheLimits(benchmark::State& state) {
    ProfileState s{0.0, 0.0, 0.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        ProfileState r = AdvanceStateWithJerk(s, 0.5, 150.0, kBox);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AdvanceStateWithJerk_ThroughTheLimits);

// A state above vmax: brought back into the band first, then continued.
void BM_AdvanceStateWithJerk_FromOutside(benchmark::State& state) {
    ProfileState s{2.5, 3.0, 0.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        ProfileState r = AdvanceStateWithJerk(s, 0.1, 0.0, kBox);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AdvanceStateWithJerk_FromOutside);

// Backward in time: the reversed problem.
void BM_AdvanceStateWithJerk_Backward(benchmark::State& state) {
    ProfileState s{1.0, -2.0, 10.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        ProfileState r = AdvanceStateWithJerk(s, -0.01, -50.0, kBox);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AdvanceStateWithJerk_Backward);

void BM_FindFirstLimitEvent(benchmark::State& state) {
    PhasePlanePoint s{0.3, 2.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        LimitEvent e = FindFirstLimitEvent(s, 80.0, kBox);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_FindFirstLimitEvent);

void BM_FindWindowEntry(benchmark::State& state) {
    PhasePlanePoint s{3.0, 1.0};
    const WindowRecord w{kBox.vmin, kBox.vmax, kBox.jmin, kBox.jmax};
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        RegionEntry e = FindWindowEntry(s, -200.0, w);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_FindWindowEntry);

}  // namespace
