// areas: coordinated
// The position container's entry operations as a task reaches them through
// IPositionContainer: reading one entry, and an append with the removal of
// the first entry of a full list (the tail shifts down). Each counts the
// module allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>

#include "coordinated/objects/position_container.h"
#include "bench_object_server.h"
#include "ortelia/ortelia.h"

namespace {

// A container at SAFEOP: chart 1536 (six coordinates), 16 data bytes.
struct Container {
    BenchServer server;
    IServedObject* object = nullptr;
    IPositionContainer* face = nullptr;

    explicit Container(uint32_t capacity) {
        void* p = nullptr;
        CreatePositionContainer()->QueryInterface(kIidServedObject, &p);
        object = static_cast<IServedObject*>(p);
        const uint32_t params[][2] = {{kPidPositionChartType, 1536}, {kPidPositionDataSize, 16},
                                      {kPidPositionCapacity, capacity}};
        for (const auto& pv : params) object->SetObjPara(pv[0], 4, &pv[1], 0);
        object->SetObjState(kObjStateSafeop, &server, nullptr);
        object->QueryInterface(kIidPositionContainer, &p);
        face = static_cast<IPositionContainer*>(p);
        const double x[6] = {1, 2, 3, 4, 5, 6};
        const uint8_t data[16] = {};
        while (face->AppendEntry(x, x, data) == S_OK_) {
        }
    }
    ~Container() {
        face->Release();
        object->SetObjState(kObjStateInit, &server, nullptr);
        object->Release();
    }
};

void ReportAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}

void BM_PositionGetEntry(benchmark::State& state) {
    Container c(static_cast<uint32_t>(state.range(0)));
    double first[6], second[6];
    uint8_t data[16];
    uint32_t i = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.face->GetEntry(i, first, second, data));
        if (++i == state.range(0)) i = 0;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PositionGetEntry)->Arg(16)->Arg(4096);

void BM_PositionRemoveFirstAndAppend(benchmark::State& state) {
    Container c(static_cast<uint32_t>(state.range(0)));
    const double x[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t data[16] = {};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        c.face->RemoveEntry(0);
        benchmark::DoNotOptimize(c.face->AppendEntry(x, x, data));
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PositionRemoveFirstAndAppend)->Arg(16)->Arg(4096);

}  // namespace
