// Any text read as one JSON value of one of a fixed table's types (the first
// byte picks the type) into a heap block of exactly the type's size: the
// answer is 0 or 0x700; a refused text leaves the block as it was; nothing
// is left allocated.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "pex/json/json_value_reader.h"
#include "pex/symbols/symbol_lookup.h"
#include "quiet_symbol_server.h"
#include "symbol_table_builder.h"

namespace {
namespace typed_value_json_fuzz {

// Fills the builder with the fixed types and returns the names an input can pick. BIT3 is not
// among them, so it is reached only as member f of ST_IN, directly or through ST_OUT.
std::vector<std::string> Table(SymbolTableBuilder& t) {
    using B = SymbolTableBuilder;
    const int i = t.TypeByName("INT"), d = t.TypeByName("DINT");
    const int bits = t.Alias("BIT3", t.TypeByName("USINT"));
    t.TypeAt(bits).size = 3;
    const int dt = t.Alias("DT", t.TypeByName("UDINT"));
    const int ldt = t.Alias("LDT", t.TypeByName("LINT"));
    const int ft = t.Alias("FILETIME", t.TypeByName("ULINT"));
    // The first element spells out std::pair because the loop's element type is deduced from it
    // alone; the plain braces after it could not be deduced by themselves.
    for (auto [type, last] : {std::pair{dt, 0x4C}, {ldt, 0x47}, {ft, 0x46}}) {
        uint8_t g[16] = {0x95, 0x19, 0x07, 0x18};
        // The three time types share every guid byte but this last one, so it alone tells their
        // guids apart.
        g[15] = static_cast<uint8_t>(last);
        std::memcpy(t.TypeAt(type).guid, g, 16);
    }
    const int s8 = t.String(8);
    const int a3 = t.Array(i, {{1, 3}});
    const int a22 = t.Array(t.TypeByName("REAL"), {{1, 2}, {0, 2}});
    const int inner = t.Struct("ST_IN", {{"a", i}, {"f", bits}, {"t", dt}, {"c", s8}}, {0, B::kBitSized});
    t.TypeAt(inner).members[1].offs = 19;
    const int outer = t.Struct("ST_OUT", {{"x", inner}, {"y", t.Array(inner, {{0, 2}})}, {"m", a22}, {"n", ldt},
                                          {"o", ft}, {"p", t.TypeByName("LREAL")}, {"q", a3}, {"s", inner}},
                               {0, 0, 0, 0, 0, 0, 0, B::kStatic});
    (void)d;
    // String and array names are read back from the builder instead of being spelled here, so they
    // match what it generated. With 15 names, a first byte of 16 picks index 1, DINT.
    return {"INT", "DINT", "REAL", "LREAL", "BOOL", "ULINT", t.Types()[s8].name, t.Types()[a3].name,
            t.Types()[a22].name, "ST_IN", "ST_OUT", "DT", "LDT", "FILETIME", t.Types()[outer].name};
}

void Run(const uint8_t* data, size_t size) {
    // Counted before the server and the builder exist. The inner scope ends their lives before the
    // second count, which would otherwise include their blocks.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        QuietSymbolServer server;
        SymbolTableBuilder t;
        const std::vector<std::string> names = Table(t);
        const std::vector<uint8_t> d = t.Download();
        server.Load(d.data(), static_cast<uint32_t>(d.size()));
        FUZZ_CHECK(server.block, "the fixed table refused");
        const std::string& name = names[(size ? data[0] : 0) % names.size()];
        const PexDataTypeIndexEntry* index =
            FindDataTypeIndex(server.block, name.data(), static_cast<uint32_t>(name.size()));
        FUZZ_CHECK(index, "a type of the table not found: " + name);
        const size_t at = size ? 1 : 0;
        std::vector<char> text(data + at, data + size);  // the exact block
        std::vector<uint8_t> value(dt::Size(index->type));
        // A pattern of 1, 38, 75 and so on gives neighbouring bytes different values, so a stray
        // write of zeros or of one repeated byte shows up in the comparison with old.
        for (size_t k = 0; k < value.size(); ++k) value[k] = static_cast<uint8_t>(k * 37 + 1);
        const std::vector<uint8_t> old = value;
        // An empty vector may hand out a null data pointer, so empty text goes in as a non-null
        // pointer with length 0.
        const uint32_t r = ReadTypedValueJson(server.block, index, text.empty() ? "" : text.data(),
                                              static_cast<uint32_t>(text.size()), value.data(),
                                              static_cast<uint32_t>(value.size()));
        FUZZ_CHECK(r == 0 || r == 0x700, "an answer other than 0 or 0x700: " + std::to_string(r));
        if (r) FUZZ_CHECK(value == old, "a refused text changed the value");
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left behind");
}

}  // namespace typed_value_json_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    typed_value_json_fuzz::Run(data, size);
    return 0;
}
