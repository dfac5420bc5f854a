// areas: planar
// A planar mover's cyclic exchange: the six lag feeds of its lag supervision
// and a Bode signal block both ways. Each reports the module allocations it
// made per iteration (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ortelia/ortelia.h"
#include "planar/mover/bode_channel.h"
#include "planar/mover/motion/mover_lag_monitor.h"

namespace {

void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

void BM_LagSupervisionSixCoordinates(benchmark::State& state) {
    MoverLagMonitor lag(nullptr);
    double set[6] = {1, 2, 0.5, 0.01, 0.02, 0.03};
    const double actual[6] = {0.9, 2.1, 0.5, 0.01, 0.02, 0.029};
    int64_t now = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        set[0] += 1e-9;
        benchmark::DoNotOptimize(lag.Update(now += 1000000, set, actual));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_LagSupervisionSixCoordinates);

void BM_BodeBlockBothWays(benchmark::State& state) {
    BodeChannel bode;
    bode.coordinate = 4;
    double values[64];
    int16_t raw[64];
    for (int i = 0; i < 64; ++i) values[i] = i * 0.5;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bode.ConvertToRaw(2, 64, values, sizeof values, raw, sizeof raw));
        benchmark::DoNotOptimize(bode.ConvertFromRaw(2, 64, raw, sizeof raw, values, sizeof values));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_BodeBlockBothWays);

}  // namespace
