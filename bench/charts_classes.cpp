// areas: charts
// The chart classes' own operations on the cyclic path: the projection of a
// frame state (XYZC) and the selection of jets near a reference.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "math/frames/angle_sequences.h"
#include "ortelia/ortelia.h"

namespace {

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

void BM_ProjectFrameStateXYZC(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1024);
    FrameState s;
    SinCos3 cache;
    RotationFromAnglesXYZ({0.3, -0.7, 1.9}, cache, s.pose.R);
    s.pose.t = {1, 2, 3};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    const FrameState start = s;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        FrameState f = start;
        benchmark::DoNotOptimize(f);
        chart->ProjectFrameState(&f);
        benchmark::DoNotOptimize(f);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_ProjectFrameStateXYZC);

void BM_SelectJetsNearReference(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1294);
    const CoordinateJet reference[5] = {{}, {}, {}, {3.0, 0, 0, 0}, {-2.0, 0, 0, 0}};
    const CoordinateJet start[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {-3.0, 1, 0, 0}, {9.0, 0, 1, 0}};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        CoordinateJet jets[5] = {start[0], start[1], start[2], start[3], start[4]};
        benchmark::DoNotOptimize(jets);
        chart->SelectJetsNearReference(reference, jets);
        benchmark::DoNotOptimize(jets);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_SelectJetsNearReference);

}  // namespace
