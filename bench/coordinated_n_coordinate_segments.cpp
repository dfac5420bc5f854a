// areas: coordinated
// N-coordinate blend segments: evaluating one in blend mode with all three
// out-of-plane profiles set (cyclic path: the allocation counter must stay 0)
// for 3 and 10 coordinates, and building one for a right-angle corner
// (preparation task; the curve's pieces allocate).
#include <benchmark/benchmark.h>

#include "coordinated/segments/n_coordinate_segment.h"
#include "ortelia/ortelia.h"

namespace {

template <uint32_t N>
struct Corner {
    double P0[N], V0[N], A0[N], P1[N], V1[N], A1[N];
    Corner() {
        for (uint32_t i = 0; i < N; ++i) {
            P0[i] = 0, V0[i] = 0, A0[i] = 0, P1[i] = 0, V1[i] = 0, A1[i] = 0;
            if (i >= 2) P1[i] = 0.1 / i, A0[i] = 0.2 / i, A1[i] = -0.15 / i;
        }
        V0[0] = 1, V1[1] = 1, P1[0] = 1, P1[1] = 1;
    }
};

// Takes every segment and drops it.
struct DroppingSink final : ISegmentSink {
    void AddSegment(HRESULT& result, ISegment*& segment) override {
        result = segment && segment->IsValid() ? S_OK_ : kHrSegmentDoesNotFit;
        delete segment;
        segment = nullptr;
    }
};

template <uint32_t N>
void BM_NCoordinateEvaluate(benchmark::State& state) {
    const Corner<N> c;
    NCoordinatePathSegment<N> seg(c.P0, c.V0, c.A0, c.P1, c.V1, c.A1, true);
    if (!seg.blendCurve.valid || !seg.chordProfile.IsValid() || !seg.startAccelProfile.IsValid() ||
        !seg.endAccelProfile.IsValid()) {
        state.SkipWithError("not in blend mode with three profiles");
        return;
    }
    double p[N], v[N], a[N], j[N];
    double u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u = u < 1 ? u + 1e-4 : 0;
        seg.Evaluate(u, p, v, a, j);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(j);
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}
BENCHMARK(BM_NCoordinateEvaluate<3>);
BENCHMARK(BM_NCoordinateEvaluate<10>);

void BM_CreateNCoordinateSegmentCorner(benchmark::State& state) {
    const double P0[3] = {0, 0, 0}, V0[3] = {1, 0, 0}, A[3] = {0, 0, 0}, P1[3] = {1, 1, 0}, V1[3] = {0, 1, 0};
    DroppingSink sink;
    for (auto _ : state) {
        HRESULT r = S_OK_;
        CreateNCoordinateSegment(r, sink, P0, V0, A, P1, V1, A, 3);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CreateNCoordinateSegmentCorner);

}  // namespace
