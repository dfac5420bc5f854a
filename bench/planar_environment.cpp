// areas: planar
// The environment model's cyclic work and lookups: the status table of 50
// parts, a part lookup, a set state into the active frame, the distance to
// 100 stators and a part's own cycle (node, drive). Each reports the module
// allocations it made per iteration (must be 0).
#include <benchmark/benchmark.h>

#include "ortelia/ortelia.h"
#include "planar/environment/model/environment_model.h"

namespace {

// Measures the environment model at two scales: a whole model of fifty parts, and one part with a
// hundred tiles. The models are built through the same add and activate calls before the
// allocation baseline is read, and part handles are looked up once outside the loop where the
// lookup is not the subject. Inputs change slightly from one iteration to the next, so the work
// can't be folded into a constant.
void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

RtSharedPtr<PlanarEnvironmentModel> FiftyParts() {
    RtSharedPtr<PlanarEnvironmentModel> m = PlanarEnvironmentModel::Create(nullptr);
    // The part is added first because the tile and position calls name its id, and the position is
    // added before it is activated. Positions are 240 apart, the same as the tile size: id 1 gets
    // 240 and id 50 gets 12000.
    for (uint32_t id = 1; id <= 50; ++id) {
        m->AddPart(id, CommandRef());
        m->AddTile(0, 0, id, 240, 240, CommandRef());
        m->AddPosition(240.0 * id, 0, 1000, id, CommandRef());
        m->ActivatePosition(1, id);
    }
    return m;
}

void BM_ModelCyclicUpdate50Parts(benchmark::State& state) {
    RtSharedPtr<PlanarEnvironmentModel> m = FiftyParts();
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) m->CyclicUpdate();
    ReportAllocations(state, before);
}
BENCHMARK(BM_ModelCyclicUpdate50Parts);

void BM_FindPartByOid(benchmark::State& state) {
    RtSharedPtr<PlanarEnvironmentModel> m = FiftyParts();
    uint32_t id = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        // Walks the ids 1 to 50 and wraps around: 0 gives 1, 49 gives 50 and 50 gives 1 again. An
        // id outside this range would time a failed lookup.
        id = id % 50 + 1;
        benchmark::DoNotOptimize(m->FindPartByOid(id).part.Get());
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_FindPartByOid);

void BM_ConvertStateToActiveFrame(benchmark::State& state) {
    RtSharedPtr<PlanarEnvironmentModel> m = FiftyParts();
    MoverSetStateRecord s{};
    s.partId = 17;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        // The step gives each call a new input but stays negligible: even a billion iterations add
        // only about 1.
        s.position[0] += 1e-9;
        benchmark::DoNotOptimize(ConvertStateToActiveFrame(*m, s));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ConvertStateToActiveFrame);

void BM_DistanceTo100Stators(benchmark::State& state) {
    RtSharedPtr<PlanarEnvironmentModel> m = PlanarEnvironmentModel::Create(nullptr);
    m->AddPart(1, CommandRef());
    // Integer division makes a grid of 10 by 10: tile 37 goes to column 7 and row 3, at 1680 and
    // 720.
    for (int i = 0; i < 100; ++i) m->AddTile(240.0 * (i % 10), 240.0 * (i / 10), 1, 240, 240, CommandRef());
    RtSharedPtr<PlanarPart> part = m->FindPart(1).part;
    // The x of -500 lies left of the tile coordinates, which start at 0, so the point is off the
    // grid.
    PlanarPosition p{-500, 1234, 1};
    double d = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        p.x += 1e-9;
        benchmark::DoNotOptimize(part->DistanceToStators(p, d));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_DistanceTo100Stators);

void BM_PartCyclicUpdate(benchmark::State& state) {
    RtSharedPtr<PlanarEnvironmentModel> m = FiftyParts();
    RtSharedPtr<PlanarPart> part = m->FindPart(3).part;
    int64_t now = 0;
    uint16_t cw = 0;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) benchmark::DoNotOptimize(part->CyclicUpdate(now += 1000000, 0x0040, cw));
    ReportAllocations(state, before);
}
BENCHMARK(BM_PartCyclicUpdate);

}  // namespace
