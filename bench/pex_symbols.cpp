// areas: pex kvhost_symtable
// Symbol tables: AllocSymbolData of 10^5 symbols (sorted by the server), and
// a lookup by name among them, which allocates nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {

class BenchServer final : public CPexWatchServerR0 {
public:
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
};

constexpr uint32_t kSymbols = 100000;

const std::vector<uint8_t>& Table() {
    static const std::vector<uint8_t> table = [] {
        SymbolTableBuilder b;
        int i = b.TypeByName("INT");
        int s = b.Struct("ST_AXIS", {{"pos", b.TypeByName("LREAL")}, {"vel", b.TypeByName("LREAL")}, {"state", i},
                                     {"name", b.String(20)}});
        for (uint32_t k = 0; k < kSymbols; ++k)
            b.AddSymbol("MAIN.axis_" + std::to_string((k * 7919u) % kSymbols), k % 3 ? i : s);
        return b.Download(0x4, 1000);
    }();
    return table;
}

void BM_AllocSymbolData(benchmark::State& state) {
    const std::vector<uint8_t>& d = Table();
    BenchServer server;
    for (auto _ : state) {
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        benchmark::DoNotOptimize(b);
        server.FreeSymbolData(&b);
    }
    state.counters["symbols"] = kSymbols;
}
BENCHMARK(BM_AllocSymbolData)->Unit(benchmark::kMillisecond);

void BM_FindSymbolByName(benchmark::State& state) {
    const std::vector<uint8_t>& d = Table();
    BenchServer server;
    PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    std::vector<std::string> names;
    for (uint32_t k = 0; k < 1024; ++k) names.push_back("main.AXIS_" + std::to_string((k * 104729u) % kSymbols));
    size_t k = 0;
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        const std::string& n = names[k++ & 1023];
        benchmark::DoNotOptimize(FindSymbolByName(b, n.data(), static_cast<uint32_t>(n.size()), false));
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a lookup allocated");
    server.FreeSymbolData(&b);
}
BENCHMARK(BM_FindSymbolByName);

}  // namespace
