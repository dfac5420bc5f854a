// areas: pex kvhost_symtable
// JSON requests of the symbol server: the "symbols" dump of a table of
// 10 000 symbols, and one value request (a structure written and read back),
// each parsed, answered and copied out as ProcessJsonRequest does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "quiet_symbol_server.h"
#include "symbol_table_builder.h"

namespace {

class Server final : public QuietSymbolServer {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1 << 16, 0);
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        // The offset is widened before the addition: 0xFFFFFFFF plus a size of 4 would wrap to 3
        // in 32 bits and pass the range check.
        if (group != 0x4020 || uint64_t(offset) + *size > memory.size()) return nullptr;
        return memory.data() + offset;
    }
    // Hides the base method of the same name, hence the qualified call. A nonzero result aborts,
    // since a server without its table would leave nothing meaningful to time.
    void Download(const SymbolTableBuilder& t) {
        const std::vector<uint8_t> d = t.Download();
        if (QuietSymbolServer::Download(d.data(), static_cast<uint32_t>(d.size()))) std::abort();
    }
};

void BM_JsonSymbolsOf10000(benchmark::State& state) {
    SymbolTableBuilder t;
    const int dint = t.TypeByName("DINT");
    // The values lie end to end, 4 bytes each: the last starts at 39996 and ends within the 65536
    // bytes of memory.
    for (int i = 0; i < 10000; ++i) t.AddSymbol("MAIN.value" + std::to_string(i), dint, 0x4020, 4 * i);
    Server server;
    server.Download(t);
    std::vector<char> answer(1 << 20);
    for (auto _ : state) {
        // The length goes in by pointer, so each request starts again from the full capacity and
        // not from what the previous call left there.
        uint32_t length = static_cast<uint32_t>(answer.size());
        if (server.ProcessJsonRequest(R"({"symbols":null})", &length, answer.data())) state.SkipWithError("refused");
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_JsonSymbolsOf10000)->Unit(benchmark::kMicrosecond);

void BM_JsonValueRequest(benchmark::State& state) {
    SymbolTableBuilder t;
    // The request below has to fit this type: eight numbers for the eight elements of a, and a
    // text of 4 characters for a string of 20.
    const int st = t.Struct("ST_V", {{"n", t.TypeByName("DINT")}, {"x", t.TypeByName("LREAL")},
                                     {"a", t.Array(t.TypeByName("INT"), {{1, 8}})}, {"s", t.String(20)}});
    t.AddSymbol("MAIN.v", st, 0x4020, 0);
    Server server;
    server.Download(t);
    const char* request = R"({"symbol":"MAIN.v","value":{"n":7,"x":1.25,"a":[1,2,3,4,5,6,7,8],"s":"axis"}})";
    char answer[1024];
    for (auto _ : state) {
        uint32_t length = sizeof answer;
        if (server.ProcessJsonRequest(request, &length, answer)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_JsonValueRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
