// areas: profiles
// Velocity envelope: appending sections (the axis layer's cycle appends the
// distance it travelled) and the admissible-state query, ns per call.
#include <benchmark/benchmark.h>

#include "profiles/envelope/reachable_region.h"
#include "profiles/envelope/velocity_envelope.h"

namespace {

const LimitBox kBoxes[4] = {{0, 1.5, -2, 1, -3, 3}, {0, 0.8, -2, 1, -3, 3}, {0, 2.0, -1.5, 1.5, -4, 4},
                            {0, 1.2, -2, 1, -3, 3}};

// One short section per call, as in the axis layer; the envelope starts over
// now and then, as when the direction of motion changes.
void BM_AppendSectionCyclic(benchmark::State& state) {
    VelocityEnvelope env;
    int k = 0;
    for (auto _ : state) {
        if ((k & 1023) == 0) env.Reset();
        env.AppendSection(0.002 + 0.001 * (k & 7), kBoxes[k & 3]);
        benchmark::DoNotOptimize(env.upper[0]);
        ++k;
    }
}
BENCHMARK(BM_AppendSectionCyclic);

// A path planner's road: reset, then five sections from the end backwards.
void BM_AppendSectionPath(benchmark::State& state) {
    VelocityEnvelope env;
    const double lengths[5] = {3.0, 0.4, 1.2, 0.7, 2.5};
    for (auto _ : state) {
        env.Reset();
        for (int i = 0; i < 5; ++i) env.AppendSection(lengths[i], kBoxes[i & 3]);
        benchmark::DoNotOptimize(env.upper[0]);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_AppendSectionPath);

VelocityEnvelope PathEnvelope() {
    VelocityEnvelope env;
    const double lengths[5] = {3.0, 0.4, 1.2, 0.7, 2.5};
    for (int i = 0; i < 5; ++i) env.AppendSection(lengths[i], kBoxes[i & 3]);
    return env;
}

// Far away the preferred target is reachable at once; close by the approach
// simulation and the boundary search run.
void BM_GetAdmissibleStateFar(benchmark::State& state) {
    const VelocityEnvelope env = PathEnvelope();
    const LimitBox box = kBoxes[0];
    for (auto _ : state) benchmark::DoNotOptimize(env.GetAdmissibleState(5.0, box, {0.3, 0.0, 0.0}));
}
BENCHMARK(BM_GetAdmissibleStateFar);

void BM_GetAdmissibleStateNear(benchmark::State& state) {
    const VelocityEnvelope env = PathEnvelope();
    const LimitBox box = kBoxes[0];
    const MotionState1D starts[4] = {{1.2, 0.5, 0}, {0.9, -0.8, 0}, {0.2, 0.9, 0}, {1.4, 0.0, 0}};
    const double distances[4] = {0.05, 0.2, 0.1, 0.3};
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.GetAdmissibleState(distances[k], box, starts[k]));
        k = (k + 1) & 3;
    }
}
BENCHMARK(BM_GetAdmissibleStateNear);

void BM_ContainsState(benchmark::State& state) {
    const VelocityEnvelope env = PathEnvelope();
    double v = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.ContainsState({v, -0.2}, 1e-10, 1e-10));
        v = v > 1.5 ? 0.1 : v + 0.01;
    }
}
BENCHMARK(BM_ContainsState);

void BM_ComputeReachableRegion(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ComputeReachableRegion({0.5, 0.2}, kBoxes[0], 0.4));
}
BENCHMARK(BM_ComputeReachableRegion);

}  // namespace
