// areas: pex kvhost_symtable
// Values by handle: the synchronous read of a 4-byte value and of a 3-bit
// member, the answering read (its answer packet is the one allocation), a
// write, and method calls of four and eight parameters through the
// invoker, which allocate nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {

// Stands in for real method code, so the call benchmarks time the way to the invoker and not a
// method body. It knows one object, the address set in object, and reports offset 0 for it.
class NullInvoker final : public MethodInvoker {
public:
    const void* object = nullptr;
    bool HasFunction(const void* o, uint32_t, int64_t* offset) override {
        *offset = 0;
        return o == object;
    }
    uint32_t CallRegisters(const PexFunctionKey&, const uint64_t* args, const uint8_t*, uint32_t count, PexReturnKind,
                           uint64_t* result) override {
        *result = count ? args[count - 1] : 0;
        return 0;
    }
    uint32_t CallFrame(const PexFunctionKey&, uint8_t*, uint32_t, uint64_t) override { return 0; }
};

class BenchServer final : public CPexWatchServerR0 {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(1024, 0);
    NullInvoker calls;
    BenchServer() {
        // The same address as FB1 in Load and the object in CallLoop; HasFunction compares against
        // it. The vector is not resized later, so the pointer stays valid.
        calls.object = memory.data() + 512;
        SetMethodInvoker(&calls);
    }
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        // Group 0x4021 counts its offset in bits: 141 becomes byte 17, and the remaining 5 bits
        // are dropped here. The 64-bit variable keeps the range check below from wrapping.
        uint64_t at = group == 0x4021 ? offset / 8 : offset;
        if ((group != 0x4020 && group != 0x4021) || at + *size > memory.size()) return nullptr;
        return memory.data() + at;
    }
    // The table installed as a complete download installs it.
    uint32_t Install(PexSymbolData* b) {
        // The call gets the address of the pointer and may clear it. A block still in b afterwards
        // was not taken over and is freed here.
        const uint32_t r = PexSymbolDownload2(&b);
        if (b) FreeSymbolData(&b);
        return r;
    }
    uint32_t Search(const char* name) {
        uint32_t error = 0;
        return PexSearchSymbol(name, static_cast<uint32_t>(std::strlen(name)), &error, nullptr, nullptr, 0, -1);
    }
    ~BenchServer() override { ReleaseSymbolData(); }
};

void Load(BenchServer& server) {
    using B = SymbolTableBuilder;
    B t;
    const int bits = t.Alias("BITS3", t.TypeByName("BYTE"));
    // The size of this type counts bits, not bytes.
    t.TypeAt(bits).size = 3;
    const int st = t.Struct("ST", {{"a", t.TypeByName("BYTE")}, {"f", bits}}, {0, B::kBitSized});
    // The offset is in bits too: 13 is bit 5 of the second byte, and 13 + 3 = 16 bits fill exactly
    // the 2 bytes set as the structure's size below. The builder's own layout is overwritten, so
    // this must follow the call to Struct.
    t.TypeAt(st).members[1].offs = 13;
    t.TypeAt(st).size = 2;
    std::vector<B::Parameter> four, eight;
    for (uint32_t k = 0; k < 8; ++k) {
        // Sizes alternate between 8 and 4 bytes, so the first four parameters take 24 bytes and
        // all eight take 48, the input lengths passed to CallLoop. Parameter 2 has another type
        // than the rest, which makes the calls mixed.
        B::Parameter p{"p" + std::to_string(k), k % 2 ? 4u : 8u, 0x1};
        p.pexType = k == 2 ? 5 : 3;
        if (k < 4) four.push_back(p);
        eight.push_back(p);
    }
    const int fb = t.Struct("FB", {{"x", t.TypeByName("DINT")}});
    t.TypeAt(fb).methods = {B::Method{"Four", 0, 8, four}, B::Method{"Eight", 0, 8, eight}};
    t.AddSymbol("V", t.TypeByName("DINT"), 0x4020, 0);
    t.AddSymbol("S", st, 0x4020, 16);
    t.AddSymbol("FB1", fb, 0x4020, 512);
    const std::vector<uint8_t> d = t.Download(0x4, 100);
    server.Install(server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size())));
}

void ReadLoop(benchmark::State& state, const char* name) {
    BenchServer server;
    Load(server);
    // Resolved before the allocation count is taken, so the loop is charged for reads by handle
    // alone.
    const uint32_t h = server.Search(name);
    uint8_t buffer[8];
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // Reset for each read, because the length is passed by pointer and the call may change it.
        uint32_t length = sizeof buffer;
        benchmark::DoNotOptimize(server.PexReadValue(0xF005, h, &length, buffer));
        benchmark::DoNotOptimize(buffer);
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a read allocated");
}

void BM_ReadValue4Bytes(benchmark::State& state) { ReadLoop(state, "V"); }
BENCHMARK(BM_ReadValue4Bytes);

void BM_ReadValue3BitMember(benchmark::State& state) { ReadLoop(state, "S.f"); }
BENCHMARK(BM_ReadValue3BitMember);

void BM_ReadByHandleAnswered(benchmark::State& state) {
    BenchServer server;
    Load(server);
    const uint32_t h = server.Search("V");
    NuxAddress client{};
    client.netId[0] = 10;
    // There is no allocation check here, as each answer needs its packet. The PexSendAnswer
    // override drops the answer, so its transmission is not part of the time.
    for (auto _ : state) server.PexReadByHandle(&client, 1, h, 4, false);
}
BENCHMARK(BM_ReadByHandleAnswered);

void BM_WriteValue4Bytes(benchmark::State& state) {
    BenchServer server;
    Load(server);
    const uint32_t h = server.Search("V");
    uint32_t v = 0;
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // A new value each time, so no write repeats the one before it; the unsigned counter
        // simply wraps at 2^32.
        ++v;
        benchmark::DoNotOptimize(server.PexWriteValue(0xF005, h, 4, &v));
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a write allocated");
}
BENCHMARK(BM_WriteValue4Bytes);

void CallLoop(benchmark::State& state, const char* name, uint32_t inputLength) {
    BenchServer server;
    Load(server);
    PexSymbolData* b = server.SymbolData();
    // The method is looked up in the type FB, not through the symbol FB1. The entry is found once,
    // ahead of the loop, and the pointer is used while the server still holds the table.
    const uint8_t* m = FindMethod(b, FindDataType(b, "FB", 2), name, static_cast<uint32_t>(std::strlen(name)));
    if (!m) {
        state.SkipWithError("no method");
        return;
    }
    std::vector<uint8_t> input(inputLength, 7);
    uint8_t output[8];
    // Must be the address the constructor gave the invoker, or HasFunction does not recognise the
    // object.
    void* object = server.memory.data() + 512;
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        uint32_t length = sizeof output;
        benchmark::DoNotOptimize(server.CallMethodByEntry(m, object, inputLength, input.data(), &length, output, 0,
                                                          false, false));
    }
    if (OrteliaGetMemStats().allocations != allocations) state.SkipWithError("a call allocated");
}

// 24 is 8 + 4 + 8 + 4, the sizes of the first four parameters in Load; a change there has to be
// carried over here.
void BM_CallFourParameters(benchmark::State& state) { CallLoop(state, "Four", 24); }
BENCHMARK(BM_CallFourParameters);

void BM_CallEightParameters(benchmark::State& state) { CallLoop(state, "Eight", 48); }
BENCHMARK(BM_CallEightParameters);

}  // namespace
