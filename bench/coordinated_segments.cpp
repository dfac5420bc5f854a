// areas: coordinated
// The cyclic path of planned paths: a six-coordinate path segment core
// evaluated at a parameter (all four orders, and positions only), the length
// look-ups of an interpolated table in both directions, the evaluation into a
// motion state at a path length, and the group's state-set update from a
// motion state. The allocation counter must stay 0.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "coordinated/group/state_set.h"
#include "coordinated/segments/path_segment_core.h"
#include "motion/segments/polynomial_segments.h"
#include "ortelia/ortelia.h"

namespace {

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

StateDescriptor Descriptor(uint32_t type) {
    StateDescriptor d;
    d.chart = CreateMcsChart(type);
    return d;
}

// XYZ and three small angles: a quintic in six coordinates.
RtSharedPtr<PathSegmentCore> SixCoordinateCore() {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(1536));
    const double p0[6] = {0, 0, 0, 0, 0, 0}, v0[6] = {1, 0.5, 0, 0.1, 0, 0}, a0[6] = {0, 0, 0, 0, 0, 0};
    const double p1[6] = {2, 1, 0.5, 0.2, 0.1, 0.3}, v1[6] = {1, 0, 0.5, 0, 0.1, 0}, a1[6] = {0, 0, 0, 0, 0, 0};
    HRESULT r;
    CreateQuinticSegment(r, *core, p0, v0, a0, p1, v1, a1, 6);
    return core;
}

void BM_CoreEvaluate(benchmark::State& state) {
    RtSharedPtr<PathSegmentCore> core = SixCoordinateCore();
    const bool all = state.range(0) != 0;
    double p[6], v[6], a[6], j[6];
    double u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u = u < 1 ? u + 1e-4 : 0;
        if (all) core->Evaluate(u, p, v, a, j);
        else core->Evaluate(u, p, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(j);
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CoreEvaluate)->Arg(1)->Arg(0);

void BM_ParameterAtLength(benchmark::State& state) {
    RtSharedPtr<PathSegmentCore> core = SixCoordinateCore();
    ArcLengthTable& table = *core->LinearTable();
    const double L = table.totalLength;
    double s = 0, u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        s = s < L ? s + 1e-4 * L : 0;
        benchmark::DoNotOptimize(table.ParameterAtLength(s, u));
        benchmark::DoNotOptimize(u);
    }
    state.counters["kind"] = table.kind;
    CountAllocations(state, before);
}
BENCHMARK(BM_ParameterAtLength);

void BM_LengthAtFraction(benchmark::State& state) {
    RtSharedPtr<PathSegmentCore> core = SixCoordinateCore();
    ArcLengthTable& table = *core->LinearTable();
    double s = 0, u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u = u < 1 ? u + 1e-4 : 0;
        benchmark::DoNotOptimize(table.LengthAtFraction(u, s));
        benchmark::DoNotOptimize(s);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_LengthAtFraction);

void BM_EvaluateAtPathLength(benchmark::State& state) {
    RtSharedPtr<PathSegmentCore> core = SixCoordinateCore();
    const double L = core->GetPathLength();
    CMotionState motion;
    double s = 0;
    HRESULT r;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        s = s < L ? s + 1e-4 * L : 0;
        EvaluateAtPathLength(*core, r, s, motion, 3);
        benchmark::DoNotOptimize(motion.jerk.Data());
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_EvaluateAtPathLength);

// Two views (XYZ and the six-DOF chart of the path) and one additional
// axis-free motion state per cycle, against the previous cycle's set.
void BM_StateSetUpdate(benchmark::State& state) {
    RtSharedPtr<PathSegmentCore> core = SixCoordinateCore();
    StateSet reference, set;
    MakeStateSetEntry(reference.entries[0], Descriptor(768).chart);
    MakeStateSetEntry(reference.entries[1], RtSharedPtr<CMcsChart>(core->Descriptor().chart));
    reference.entryCount = 2;
    CMotionState motion;
    HRESULT r;
    EvaluatePathIntoMotionState(*core, r, 0.0, motion, 3);
    UpdateStateSetFromMotionState(set, motion, reference);
    double u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u = u < 1 ? u + 1e-4 : 0;
        EvaluatePathIntoMotionState(*core, r, u, motion, 3);
        benchmark::DoNotOptimize(UpdateStateSetFromMotionState(set, motion, set));
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_StateSetUpdate);

}  // namespace
