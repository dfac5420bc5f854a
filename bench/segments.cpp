// areas: motion
// Segment evaluation on the cyclic path: a quintic and a septic of six
// coordinates (all four outputs, then position only), a spatial arc and the
// three segments of a Cartesian transition. The allocation counter must stay 0.
#include <benchmark/benchmark.h>

#include "math/frames/frame_algebra.h"
#include "motion/segments/arc_segments.h"
#include "motion/segments/polynomial_segments.h"
#include "motion/segments/state_segments.h"
#include "ortelia/ortelia.h"

namespace {

class BenchSink final : public ISegmentSink {
public:
    ~BenchSink() {
        for (uint32_t i = 0; i < count; ++i) delete kept[i];
    }
    void AddSegment(HRESULT& result, ISegment*& segment) override {
        result = S_OK_;
        if (count < 4) kept[count++] = segment;
        else delete segment;
        segment = nullptr;
    }
    ISegment* kept[4] = {};
    uint32_t count = 0;
};

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

const double kP0[6] = {0, 1, 2, 3, 4, 5}, kV0[6] = {1, 0, -1, 2, 0, 1}, kA0[6] = {0, 1, 0, -1, 0, 2},
             kJ0[6] = {1, 1, 0, 0, -1, 0}, kP1[6] = {5, 4, 3, 2, 1, 0}, kV1[6] = {0, 1, 0, 1, 0, 1},
             kA1[6] = {1, 0, 1, 0, 1, 0}, kJ1[6] = {0, 0, 1, 1, 0, 0};

void RunSegment(benchmark::State& state, ISegment& s, bool all) {
    double p[6], v[6], a[6], j[6];
    double u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u += 1e-6;
        if (all) s.Evaluate(u, p, v, a, j);
        else s.Evaluate(u, p, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(j);
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}

void BM_QuinticSix(benchmark::State& state) {
    BenchSink sink;
    HRESULT r;
    CreateQuinticSegment(r, sink, kP0, kV0, kA0, kP1, kV1, kA1, 6);
    RunSegment(state, *sink.kept[0], state.range(0) != 0);
}
BENCHMARK(BM_QuinticSix)->Arg(1)->Arg(0);

void BM_SepticSix(benchmark::State& state) {
    BenchSink sink;
    HRESULT r;
    CreateSepticSegment(r, sink, kP0, kV0, kA0, kJ0, kP1, kV1, kA1, kJ1, 6);
    RunSegment(state, *sink.kept[0], state.range(0) != 0);
}
BENCHMARK(BM_SepticSix)->Arg(1)->Arg(0);

void BM_SpatialArc(benchmark::State& state) {
    BenchSink sink;
    HRESULT r;
    const double p0[3] = {1, 0, 0}, p1[3] = {0, 1, 0.5}, p2[3] = {-1, 0, 1};
    CreateArcThroughPoints(r, sink, p0, p1, p2);
    RunSegment(state, *sink.kept[0], true);
}
BENCHMARK(BM_SpatialArc);

// The segments BuildCartesianQuinticSegments appends: origin, orientation, two axes.
void BM_CartesianTransition(benchmark::State& state) {
    BenchSink sink;
    HRESULT r;
    CreateQuinticSegment(r, sink, kP0, kV0, kA0, kP1, kV1, kA1, 3);
    FrameState a = {kIdentityFrame, {{1, 0, 0}, {0, 0, 0.5}}, {}, {}}, b = a;
    RotationAboutX(b.pose.R, 0.8);
    b.vel.w = {0.2, 0, 0};
    ISegment* orientation = new OrientationSegment(BuildOrientationHermite(a, b));
    sink.AddSegment(r, orientation);
    CreateQuinticSegment(r, sink, kP0, kV0, kA0, kP1, kV1, kA1, 2);
    double p[14], v[8], acc[8], j[8];
    double u = 0;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        u += 1e-6;
        sink.kept[0]->Evaluate(u, p, v, acc, j);
        sink.kept[1]->Evaluate(u, p + 3, v + 3, acc + 3, j + 3);
        sink.kept[2]->Evaluate(u, p + 12, v + 6, acc + 6, j + 6);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(j);
        benchmark::ClobberMemory();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CartesianTransition);

}  // namespace
