// areas: pex kvhost_symtable
// Symbol tables: AllocSymbolData of 10^5 symbols (sorted by the server), a
// lookup by name among them, and the search and parse of a three-level
// member name and of an array element, whose entries are reused: none of
// the lookups allocates.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {

// The send overrides drop what they are given and report success, so no packet leaves the
// benchmark.
class BenchServer final : public CPexWatchServerR0 {
public:
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    // As the symbol download will: handles numbered, pool 0 free.
    void Install(PexSymbolData* b) {
        // The version matches the 1 in the top byte of the handles given out below.
        m_nSymbolVersion = 1;
        for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
            // Symbol 5 gets 0x01000005. The top byte keeps a handle from being 0, which
            // SearchRepeated takes as failure, and the index must stay below 0x800000, the bit
            // that marks the pool entries; 100000 symbols do.
            b->pSymbolArray[j].handle = (1u << 24) | j;
            b->pHandleTable[j] = &b->pSymbolArray[j];
        }
        m_nStaticHandles = b->nSymbolArray;
        for (uint32_t i = 0; i < b->poolCount[0]; ++i) {
            b->poolTable[0][i]->handle = (1u << 24) | 0x800000 | i;
            ListAppend(b->listFreeDynSymbol, b->poolTable[0][i]);
        }
        b->bTableInstalled = 1;
        // Set last, when handles, handle table and free list are complete. From here the block
        // belongs to the server, whose destructor releases it; benchmarks that skip Install call
        // FreeSymbolData themselves.
        pSymData = b;
    }
    ~BenchServer() override { ReleaseSymbolData(); }
};

constexpr uint32_t kSymbols = 100000;

// Built once, on the first call, and shared by the benchmarks of this file. They call it before
// their timed loops, so building it is not measured.
const std::vector<uint8_t>& Table() {
    static const std::vector<uint8_t> table = [] {
        SymbolTableBuilder b;
        int i = b.TypeByName("INT");
        int l3 = b.Struct("ST_L3", {{"c", i}, {"d", i}});
        int l2 = b.Struct("ST_L2", {{"x", i}, {"b", l3}});
        int l1 = b.Struct("ST_L1", {{"a", l2}, {"arr", b.Array(i, {{0, 10}})}});
        int s = b.Struct("ST_AXIS", {{"pos", b.TypeByName("LREAL")}, {"vel", b.TypeByName("LREAL")}, {"state", i},
                                     {"name", b.String(20)}, {"m", l1}});
        // 7919 has no common factor with 100000, so each number appears once but out of order (0,
        // 7919, 15838, ...), which leaves the server real sorting to do. The product stays below
        // 2^32. Every third symbol is a structure, among them axis_0 from k = 0, which the member
        // searches below rely on.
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
    // The names differ in case from the stored MAIN.axis_, so a hit needs a comparison that
    // ignores case. The step 104729 spreads them over the table (0, 4729, 9458, ...), and building
    // them here keeps string work out of the loop.
    for (uint32_t k = 0; k < 1024; ++k) names.push_back("main.AXIS_" + std::to_string((k * 104729u) % kSymbols));
    size_t k = 0;
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // The mask works as a modulo because there are 1024 names, a power of two.
        const std::string& n = names[k++ & 1023];
        benchmark::DoNotOptimize(FindSymbolByName(b, n.data(), static_cast<uint32_t>(n.size()), false));
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a lookup allocated");
    server.FreeSymbolData(&b);
}
BENCHMARK(BM_FindSymbolByName);

}  // namespace

namespace {

// A name searched again and again: the parse takes an entry, finds the equal
// one in the symbol's tree and gives its own back.
void SearchRepeated(benchmark::State& state, const std::string& name) {
    const std::vector<uint8_t>& d = Table();
    BenchServer server;
    server.Install(server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size())));
    uint32_t error = 0;
    // This search runs before the allocation count is taken, and its handle is not released. The
    // timed searches therefore run while one handle to the same name is still held.
    const uint32_t first =
        server.PexSearchSymbol(name.data(), static_cast<uint32_t>(name.size()), &error, nullptr, nullptr, 0, -1);
    if (!first) {
        state.SkipWithError("the name does not resolve");
        return;
    }
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        uint32_t h =
            server.PexSearchSymbol(name.data(), static_cast<uint32_t>(name.size()), &error, nullptr, nullptr, 0, -1);
        benchmark::DoNotOptimize(h);
        // Gives back the handle of this iteration, so that handles do not add up over the run.
        server.ReleaseDynSymbolHandle(h, nullptr);
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a search allocated");
}

// The path runs from ST_AXIS through m (ST_L1), a (ST_L2) and b (ST_L3) to the INT c.
void BM_SearchThreeLevelMember(benchmark::State& state) { SearchRepeated(state, "MAIN.axis_0.m.a.b.c"); }
BENCHMARK(BM_SearchThreeLevelMember);

void BM_SearchArrayElement(benchmark::State& state) { SearchRepeated(state, "MAIN.axis_0.m.arr[7]"); }
BENCHMARK(BM_SearchArrayElement);

}  // namespace
