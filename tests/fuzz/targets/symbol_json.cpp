// Any text as a JSON request of the symbol server's index group 0xF070, with
// any read length, on a server holding a fixed table over a guarded block:
// a success is one JSON text that RapidJSON reads back as valid UTF-8, ends
// in its NUL and fits the read length; a failure is a Pex error (0x700..0x7FF) and no data;
// the guard bytes never change; nothing is left allocated.
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "quiet_symbol_server.h"
#include "symbol_table_builder.h"

namespace {
namespace symbol_json_fuzz {

constexpr size_t kArea = 512;

class Server final : public QuietSymbolServer {
public:
    GuardedValueArea<kArea> area;
    uint32_t answers = 0, result = 0;
    std::vector<uint8_t> data;
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t length, const void* payload) override {
        const auto* p = static_cast<const uint8_t*>(payload);
        ++answers;
        result = length >= 4 ? LoadU32(p) : 0xFFFFFFFFu;
        data.clear();
        if (length >= 8) data.assign(p + 8, p + length);
        return 0;
    }
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        return area.Memory(group, offset, *size);
    }
    bool IsValueRangeValid(const void* p, uint32_t size) override { return area.Holds(p, size); }
};

std::vector<uint8_t> Table() {
    SymbolTableBuilder t;
    const int in = t.TypeByName("INT");
    const int st = t.Struct("ST_T", {{"x", in}, {"y", t.Array(in, {{1, 3}})}, {"z", t.TypeByName("LREAL")},
                                     {"s", t.String(10)}});
    t.TypeAt(st).attributes = {{"unit", "mm"}};
    t.AddSymbol("MAIN.count", t.TypeByName("DINT"), 0x4020, 0);
    t.AddSymbol("MAIN.st", st, 0x4020, 8);
    t.AddSymbol("MAIN.arr", t.Array(st, {{0, 4}, {1, 2}}), 0x4020, 64);
    t.AddSymbol("MAIN.p", t.Pointer(t.TypeByName("DINT")), 0x4020, 400);
    t.AddSymbol("MAIN.flag", t.TypeByName("BOOL"), 0x4021, 8 * 410 + 3).flags |= 0x2;
    t.AddSymbol("MAIN.ref", t.Reference(st), 0x4020, 416);
    return t.Download();
}

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        Server server;
        const std::vector<uint8_t> d = Table();
        FUZZ_CHECK(server.Download(d.data(), static_cast<uint32_t>(d.size())) == 0, "the fixed table refused");
        NuxAddress client{};
        client.netId[0] = 10;
        client.port = 30000;
        // The pointer aims inside the area, at the structure.
        uint8_t* base = server.area.Data();
        uint8_t* target = base + 8;
        std::memcpy(base + 400, &target, 8);
        std::memcpy(base + 416, &target, 8);
        // Two bytes pick the read length, the rest is the request; the NUL is
        // the input's own last byte, so unterminated texts reach the server too.
        const uint32_t readLength = size >= 2 ? uint32_t(data[0]) << 4 | data[1] : 0;
        std::vector<uint8_t> text(data + (size >= 2 ? 2 : size), data + size);
        server.answers = 0;
        server.PexReadWriteInd(&client, 2, 0xF070, 0, readLength, static_cast<uint32_t>(text.size()),
                               text.empty() ? nullptr : text.data());
        FUZZ_CHECK(server.answers == 1, "not answered exactly once");
        if (server.result == 0) {
            FUZZ_CHECK(!server.data.empty() && server.data.size() <= readLength, "an answer past the read length");
            FUZZ_CHECK(server.data.back() == 0, "an answer without its NUL");
            // Strict: valid UTF-8, one value filling the text up to its NUL.
            rapidjson::Document doc;
            doc.Parse<rapidjson::kParseValidateEncodingFlag>(reinterpret_cast<const char*>(server.data.data()),
                                                             server.data.size() - 1);
            FUZZ_CHECK(!doc.HasParseError(), "an answer that is not JSON");
        } else {
            FUZZ_CHECK(server.result >= 0x700 && server.result <= 0x7FF,
                       "a failure that is no Pex error: " + std::to_string(server.result));
            FUZZ_CHECK(server.data.empty(), "data with a failure");
        }
        FUZZ_CHECK(server.area.GuardsIntact(), "a guard byte changed");
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left behind");
}

}  // namespace symbol_json_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    symbol_json_fuzz::Run(data, size);
    return 0;
}
