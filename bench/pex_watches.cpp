// areas: pex kvhost_symtable
// The update pass over 1000 watches of 4 and 8 bytes from one client: on
// change with unchanged values (nothing sampled, nothing sent, nothing
// allocated) and cyclic at every pass (every value sampled, the client's
// stream sent; the one allocation is the packet the server builds for it).
// The time of one iteration over 1000 is the time per watch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {

constexpr uint32_t kWatches = 1000;

class BenchServer final : public CPexWatchServerR0 {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(8 * kWatches, 0);
    uint64_t now = 1000;
    int64_t packets = 0;
    uint32_t lastResult = 0;
    uint32_t lastHandle = 0;
    uint64_t PexCurrentTime() override { return now; }
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override {
        ++packets;
        return 0;
    }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        ++packets;
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t length, const void* payload) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        if (length >= 4) std::memcpy(&lastResult, p, 4);
        if (length >= 8) std::memcpy(&lastHandle, p + 4, 4);
        return 0;
    }
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        if (group != 0x4020 || uint64_t(offset) + *size > memory.size()) return nullptr;
        return memory.data() + offset;
    }
    ~BenchServer() override {
        DeleteWatchClientLists();
        ReleaseSymbolData();
    }
};

// 1000 symbols, DINT and LINT in turn, each watched in `mode`.
bool Load(BenchServer& server, uint32_t mode) {
    if (server.InitWatchClientLists(10000, 1) != 0) return false;
    SymbolTableBuilder t;
    for (uint32_t k = 0; k < kWatches; ++k)
        t.AddSymbol("W" + std::to_string(k), t.TypeByName(k % 2 ? "LINT" : "DINT"), 0x4020, 8 * k);
    const std::vector<uint8_t> d = t.Download();
    NuxAddress client{};
    client.netId[0] = 10;
    client.port = 30000;
    server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
    if (server.lastResult != 0) return false;
    for (uint32_t k = 0; k < kWatches; ++k) {
        uint8_t attributes[32] = {};
        const uint32_t length = k % 2 ? 8 : 4;
        std::memcpy(attributes, &length, 4);
        std::memcpy(attributes + 4, &mode, 4);
        const std::string name = "W" + std::to_string(k);
        uint32_t error = 0;
        const uint32_t h = server.PexSearchSymbol(name.data(), static_cast<uint32_t>(name.size()), &error, nullptr,
                                                  nullptr, 0, -1);
        server.PexAddNotificationInd(&client, 2, 0xF005, h, attributes);
        if (server.lastResult != 0) return false;
    }
    server.now += 10;
    server.UpdateWatchClients(0, 0);  // the first values go out
    return true;
}

void UpdateLoop(benchmark::State& state, uint32_t mode) {
    BenchServer server;
    if (!Load(server, mode)) {
        state.SkipWithError("setup failed");
        return;
    }
    const int64_t allocations = OrteliaGetMemStats().allocations, packets = server.packets;
    for (auto _ : state) {
        server.now += 10;
        benchmark::DoNotOptimize(server.UpdateWatchClients(0, 0));
    }
    const int64_t sent = server.packets - packets;
    if (OrteliaGetMemStats().allocations - allocations > sent) state.SkipWithError("allocations beyond packets");
    if (mode == 4 && sent != 0) state.SkipWithError("unchanged values were sent");
    state.SetItemsProcessed(state.iterations() * kWatches);
    state.counters["packets"] = static_cast<double>(sent);
}

void BM_UpdateOnChangeUnchanged(benchmark::State& state) { UpdateLoop(state, 4); }
BENCHMARK(BM_UpdateOnChangeUnchanged);

void BM_UpdateCyclic(benchmark::State& state) { UpdateLoop(state, 3); }
BENCHMARK(BM_UpdateCyclic);

}  // namespace
