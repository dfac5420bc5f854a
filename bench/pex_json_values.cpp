// areas: pex kvhost_symtable
// JSON of values: the writer adapter writing an object of 100 members of
// mixed kinds (integers, doubles, floats, strings, ISO dates), and the typed
// reader storing a structure with an array of 100 INT and a member per
// elementary kind. Both grow their buffers in module memory once per text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pex/json/json_value_reader.h"
#include "pex/json/json_value_writer.h"
#include "pex/symbols/symbol_lookup.h"
#include "quiet_symbol_server.h"
#include "symbol_table_builder.h"

namespace {

void BM_WriterObjectOf100(benchmark::State& state) {
    const char* keys[] = {"count", "position", "gain", "name", "stamp"};
    for (auto _ : state) {
        JsonValueWriter w;
        w.StartObject();
        for (int i = 0; i < 100; ++i) {
            w.Key(keys[i % 5]);
            switch (i % 5) {
            case 0: w.Int(i * 7919); break;
            case 1: w.Double(i * 0.125 + 1e-3); break;
            case 2: w.Float(static_cast<float>(i) * 1.1f); break;
            case 3: w.String("axis \"A\"\t1"); break;
            case 4: w.DateNs(int64_t(i) * 1000000007); break;
            }
        }
        w.EndObject();
        benchmark::DoNotOptimize(w.TextLength());
    }
}
BENCHMARK(BM_WriterObjectOf100);

void BM_ReadTypedStruct(benchmark::State& state) {
    SymbolTableBuilder t;
    const int arr = t.Array(t.TypeByName("INT"), {{0, 100}});
    const int s = t.Struct("ST_B", {{"a", arr}, {"d", t.TypeByName("DINT")}, {"r", t.TypeByName("REAL")},
                                    {"l", t.TypeByName("LREAL")}, {"b", t.TypeByName("BOOL")},
                                    {"s", t.String(20)}, {"u", t.TypeByName("ULINT")}});
    QuietSymbolServer server;
    const std::vector<uint8_t> d = t.Download();
    server.Load(d.data(), static_cast<uint32_t>(d.size()));
    const PexDataTypeIndexEntry* index = FindDataTypeIndex(server.block, "ST_B", 4);
    std::string json = "{\"a\":[";
    for (int i = 0; i < 100; ++i) json += (i ? "," : "") + std::to_string(i * 300 - 15000);
    json += "],\"d\":-123456,\"r\":1.5,\"l\":2.25e10,\"b\":true,\"s\":\"spindle\",\"u\":18446744073709551615}";
    std::vector<uint8_t> value(t.Types()[s].size);
    for (auto _ : state) {
        const uint32_t r = ReadTypedValueJson(server.block, index, json.data(), static_cast<uint32_t>(json.size()),
                                              value.data(), static_cast<uint32_t>(value.size()));
        if (r) state.SkipWithError("refused");
        benchmark::DoNotOptimize(value.data());
    }
}
BENCHMARK(BM_ReadTypedStruct);

}  // namespace
