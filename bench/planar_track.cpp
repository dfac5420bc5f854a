// areas: planar
// A track's cyclic step (its state node and the status area) and the
// rebuild of its effective speed limits after a write (reports the module
// allocations per cycle; must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/track/planar_track_component.h"

namespace {

void BM_TrackCyclicUpdate(benchmark::State& state) {
    auto* track = static_cast<PlanarTrackComponent*>(static_cast<IServedObject*>(CreatePlanarTrack()));
    int64_t now = 0;
    track->CyclicUpdate(now);
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        now += 1000000;
        track->CyclicUpdate(now);
        benchmark::DoNotOptimize(track->Status());
    }
    state.counters["allocations_per_iteration"] = benchmark::Counter(
        double(int64_t(OrteliaGetMemStats().allocations) - before) / double(state.iterations() ? state.iterations() : 1));
    track->Release();
}
BENCHMARK(BM_TrackCyclicUpdate);

// n overlapping zones with a zero-length zone in every fourth.
void BM_RebuildEffectiveSpeedLimits(benchmark::State& state) {
    const int n = int(state.range(0));
    RtVector<SpeedLimitZone> zones;
    for (int i = 0; i < n; ++i) {
        const double start = 1.0 + 10.0 * i;
        zones.PushBack({1.0 + 0.1 * (i % 7), start, i % 4 == 3 ? start : start + 35.0, uint32_t(i + 1), 0});
    }
    RtVector<SpeedLimitZone> effective;
    for (auto _ : state) {
        BuildEffectiveSpeedLimits(zones, effective);
        benchmark::DoNotOptimize(effective.Data());
    }
    state.counters["effective"] = double(effective.Count());
}
BENCHMARK(BM_RebuildEffectiveSpeedLimits)->Arg(8)->Arg(64);

}  // namespace
