// areas: coordinated
// Planar blend curves: building one (preparation task; it allocates its
// builders and pieces) for a right-angle corner, an S and a hairpin, and
// evaluating a built curve (cyclic path: the allocation counter must stay 0).
#include <benchmark/benchmark.h>

#include "coordinated/segments/planar_blend_construction.h"
#include "ortelia/ortelia.h"

namespace {

struct Ends {
    Vec2 P0, D0, DD0, P1, D1, DD1;
};

const Ends kCases[] = {
    {{0, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 0}},          // 90 degree corner
    {{0, 0}, {1, 0}, {0, 0}, {3, 1}, {1, 0}, {0, 0}},          // S
    {{0, 0}, {1, 0}, {0, 0.3}, {-0.5, 0.8}, {-1, 0}, {0, 0}},  // hairpin
};

void BM_BuildPlanarBlendCurve(benchmark::State& state) {
    const Ends& e = kCases[state.range(0)];
    for (auto _ : state) {
        PlanarBlendCurve c = BuildPlanarBlendCurve(e.P0, e.D0, e.DD0, e.P1, e.D1, e.DD1, 0, 0);
        benchmark::DoNotOptimize(c.valid);
    }
}
BENCHMARK(BM_BuildPlanarBlendCurve)->Arg(0)->Arg(1)->Arg(2);

void BM_BlendCurveEvaluate(benchmark::State& state) {
    const Ends& e = kCases[state.range(0)];
    PlanarBlendCurve c = BuildPlanarBlendCurve(e.P0, e.D0, e.DD0, e.P1, e.D1, e.DD1, 0, 0);
    if (!c.valid) {
        state.SkipWithError("no curve");
        return;
    }
    double p[2], v[2], a[2], j[2];
    double x = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        x = x < 1 ? x + 1e-4 : 0;
        c.Evaluate(x, p, v, a, j);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(j);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
    state.counters["pieces"] = double(c.pieces.Count());
}
BENCHMARK(BM_BlendCurveEvaluate)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
