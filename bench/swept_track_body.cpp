// areas: geometry
// The swept track body: Distance of a circle to a band of 1000 poses in 50
// sub-boxes at seeded positions (ns per query), with the module allocations
// per query (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "geometry/2d/paths/swept_track_body.h"
#include "ortelia/ortelia.h"

namespace {

constexpr int kPool = 1024;

// A band of width 2 along 1000 poses of an arc of radius 200 stepping by
// angle a.
RtSharedPtr<CSweptTrackBody> ArcBand(double a) {
    RtVector<FrameState2D> poses;
    for (int i = 0; i < 1000; ++i) {
        const double t = a * i;
        FrameState2D f{};
        f.x = 200.0 * std::sin(t);
        f.y = 200.0 * (1 - std::cos(t));
        f.vx = std::cos(t);
        f.vy = std::sin(t);
        poses.PushBack(f);
    }
    RtVector<double> offsets;
    offsets.PushBack(-1.0);
    offsets.PushBack(1.0);
    return BuildSweptTrackBody(poses, offsets);
}

// The smallest step angle (in 2 % steps) that bends the arc into 50
// sub-boxes; set up outside the timing.
RtSharedPtr<CSweptTrackBody> MakeBand() {
    for (double a = 1e-6;; a *= 1.02) {
        RtSharedPtr<CSweptTrackBody> body = ArcBand(a);
        if (body->subBoxes.Count() >= 50 || a > 1e-3) return body;
    }
}

void SweptBodyCircleDistance(benchmark::State& state) {
    const RtSharedPtr<CSweptTrackBody> body = MakeBand();
    const Vec2 lo = body->GetBoxMin(), hi = body->GetBoxMax();
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> x(lo.x - 5, hi.x + 5), y(lo.y - 5, hi.y + 5);
    std::vector<CCircle2D> circles;
    circles.reserve(kPool);
    for (int i = 0; i < kPool; ++i) {
        circles.emplace_back(0.5);
        circles.back().SetGlobalPosition(Vec2{x(rng), y(rng)});
    }
    size_t i = 0;
    int64_t queries = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(body->Distance(circles[i]));
        i = (i + 1) % kPool;
        ++queries;
    }
    state.counters["allocs/query"] =
        double(OrteliaGetMemStats().allocations - before) / double(queries ? queries : 1);
    state.counters["subBoxes"] = double(body->subBoxes.Count());
}
BENCHMARK(SweptBodyCircleDistance);

}  // namespace
