// Any bytes as a persisted file (saved types, persistent records, dynamic
// records), restored into a fixed table whose memory lies in a guarded
// block (with a persistent variant member, whose flat image may hold
// variants of its own): the result is 0 to 2, nothing is read past the
// file, the guards never change and nothing is left allocated.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "guarded_symbol_server.h"
#include "pexdevice/persistence_service.h"
#include "ortelia/ortelia.h"
#include "pex/symbols/persistent_data.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {
namespace persistent_streams_fuzz {

using Server = GuardedSymbolServer;
constexpr uint32_t kVariantAt = 400;

std::vector<uint8_t> Table() {
    using B = SymbolTableBuilder;
    B t;
    const int i = t.TypeByName("INT"), d = t.TypeByName("DINT");
    const int inner = t.Struct("ST_IN", {{"a", i}, {"b", d}, {"c", t.String(8)}, {"d", t.Array(i, {{1, 3}})}},
                               {0x2, 0x2 | B::kPersistent, 0x2 | B::kPersistent, 0x2});
    const int outer = t.Struct("ST_OUT", {{"in", inner}, {"n", d}, {"s", t.String(20)}}, {0x2, 0x2, 0x2});
    t.AddSymbol("MAIN", inner, 0x4020, 0);
    t.AddSymbol("KEEP", outer, 0x4020, 100, 0x1);
    t.AddSymbol("N", d, 0x4020, 200, 0x1);
    t.AddSymbol("TEXT", t.String(30), 0x4020, 210, 0x1);
    t.AddSymbol("FLAG", t.Alias("BIT1", t.TypeByName("BOOL")), 0x4021, 300 * 8 + 3, 0x2 | 0x1);
    t.TypeAt(t.TypeByName("BIT1")).size = 1;
    // A persistent variant member: its saved record, then its flat image.
    const int var = t.VariantType();
    t.Struct("ST_FOBJ", {{"v", var}, {"n", d}}, {B::kVariant, 0});
    t.Array(d, {{0, 3}});
    t.AddSymbol("P.h", t.Struct("ST_FH", {{"ref", var}, {"k", d}}, {B::kPersistent | B::kVariant, 0}), 0x4020, kVariantAt);
    return t.Download(0x4, 40);
}

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        Server server;
        const std::vector<uint8_t> d = Table();
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        FUZZ_CHECK(b, "the fixed table refused");
        FUZZ_CHECK(server.Install(b) == 0, "the fixed table not installed");
        HostPersistentInput in(std::vector<uint8_t>(data, data + size));
        PexSymbolData* types = nullptr;
        server.ReadPersistentTypes(&in, &types);
        uint8_t r = 0xEE;
        FUZZ_CHECK(server.RestorePersistentData(&in, &r, true, types) == 0, "the restore failed");
        FUZZ_CHECK(r <= 2, "a result beyond 2");
        FUZZ_CHECK(in.Position() <= in.Size(), "a read past the file");
        FUZZ_CHECK(server.GuardsIntact(), "a write outside the symbol memory");
        FUZZ_CHECK(server.SymbolData()->nUsedDynSymbol == 0, "a handle left taken");
        FreePersistentTypes(types);
        // The records of this table survive a snapshot and an apply too.
        FUZZ_CHECK(server.SnapshotPersistentData(0, nullptr, nullptr, nullptr) == 0, "the snapshot failed");
        server.ApplyPersistentRecords();
        FUZZ_CHECK(server.GuardsIntact(), "a write outside the symbol memory");
        // What a flat image left in the variant is the variant's.
        server.ReleaseVariant(reinterpret_cast<PexVariantRecord*>(server.Data() + kVariantAt));
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left allocated");
}

}  // namespace persistent_streams_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    persistent_streams_fuzz::Run(data, size);
    return 0;
}
