// Any name text (terminated or not, any length, in a heap block of exactly
// its size) searched in one fixed table, twice, with and without sharing:
// resolved to a handle whose entry lies inside the table's pools, or
// refused with a Pex error; after every handle handed out is released, the
// pools are as before (free count, nothing in use, no tree, no unbound).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {
namespace symbol_names_fuzz {

// A server with nothing behind its send calls: each override drops the request and returns 0, so a
// search has just the installed table and memory to work with.
class Server final : public CPexWatchServerR0 {
public:
    // Backs group 0x4040 alone. The table puts one symbol there, v at offset 64, and Run copies
    // the variant record to that same offset.
    std::vector<uint8_t> memory = std::vector<uint8_t>(512, 0);
    uint32_t PexSendRequest(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    uint32_t PexSendRequestFrom(const NuxAddress*, const NuxAddress*, uint32_t, uint16_t, uint32_t,
                                const void*) override {
        return 0;
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t, uint32_t, const void*) override { return 0; }
    // The sum is taken in 64 bits: offset 0xFFFFFFFF with length 4 gives 0x100000003 and is
    // refused, where a 32-bit sum would wrap to 3 and pass. Offset 480 with length 32 ends at 512
    // and is still accepted. Groups other than 0x4040 have no address here.
    void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* length) override {
        if (group != 0x4040 || uint64_t(offset) + *length > memory.size()) return nullptr;
        return memory.data() + offset;
    }
    // Gives a freshly built block its handles and passes it to the server, so it has to run before
    // the first search. The top byte of a handle is the version 1 and the low bits are an index:
    // symbol 5 becomes 0x01000005, pool entry 5 becomes 0x01800005.
    void Install(PexSymbolData* b) {
        m_nSymbolVersion = 1;
        for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
            b->pSymbolArray[j].handle = (1u << 24) | j;
            b->pHandleTable[j] = &b->pSymbolArray[j];
        }
        m_nStaticHandles = b->nSymbolArray;
        for (uint32_t i = 0; i < b->poolCount[0]; ++i) {
            b->poolTable[0][i]->handle = (1u << 24) | 0x800000 | i;
            ListAppend(b->listFreeDynSymbol, b->poolTable[0][i]);
        }
        b->bTableInstalled = 1;
        pSymData = b;
    }
    // Runs while memory and the overrides of this class still exist. Run never frees the block
    // itself and leaves it to this call.
    ~Server() override { ReleaseSymbolData(); }
};

// Returns the download and also fills variant with a 32-byte record that starts with the GUID of
// ST_IN, so the value behind v names a type the table has.
std::vector<uint8_t> Table(std::vector<uint8_t>& variant) {
    using B = SymbolTableBuilder;
    B t;
    const int i = t.TypeByName("INT"), d = t.TypeByName("DINT");
    const int inner = t.Struct("ST_IN", {{"a", i}, {"b", d}, {"c", t.String(8)}, {"d", t.Array(i, {{1, 3}})}});
    const int outer = t.Struct("ST_OUT", {{"x", inner}, {"y", t.Array(inner, {{0, 2}, {1, 2}})}, {"p", t.Pointer(inner)},
                                          {"s", inner}, {"z", i}},
                               {0, 0, 0, B::kStatic, 0});
    t.AddSymbol("MAIN", outer, 0x4020, 0);
    // MAIN.x is a symbol of its own and also the path to MAIN's first member, so one text fits
    // both a whole symbol name and a member path.
    t.AddSymbol("MAIN.x", inner, 0x4020, 0);
    t.AddSymbol("ST_OUT.s", inner, 0x4020, 400);
    t.AddSymbol("ref", t.Reference(inner), 0x4020, 500);
    t.AddSymbol("ptr", t.Pointer(i), 0x4020, 508);
    t.AddSymbol("v", t.VariantType(), 0x4040, 64);
    t.AddSymbol("arr", t.Array(t.TypeByName("REAL"), {{-2, 5}}), 0x4020, 600);
    // A function block with methods, a notification pair, a property and an
    // interface, on the item (symbol flag 0x80) and behind a member.
    const int fb = t.Struct("FB_T", {{"q", i}, {"Value", i}, {"Ref", t.Reference(inner)}},
                            {0, B::kPropertyItem, B::kPropertyItem | 0x4});
    t.TypeAt(fb).methods = {B::Method{"Reset", 0, 0, {}},
                            B::Method{"Get", 0x2, 4, {{"in", 2, 0x1}, {"out", 4, 0x2}}},
                            B::Method{"Set", 0, 4, {{"v", 1, 0x1}}},
                            B::Method{"__getValue", 0, 2, {}},
                            B::Method{"__setValue", 0, 0, {{"v", 2, 0x1}}},
                            B::Method{"__getRef", 0, 8, {}}};
    const int iface = t.Struct("I_Run", {});
    t.TypeAt(iface).interfaceKey = 3;
    t.TypeAt(iface).methods = {B::Method{"Run", 0, 0, {}}};
    t.AddSymbol("RM", t.Struct("RM_T", {{"a", i}, {"r", t.Reference(inner)}}, {0, 0x4}), 0x4020, 700);
    // Any-size members and pointers with KyArrayLengthIs.
    const int one = t.Array(i, {{0, 1}});
    const int withLength = t.Struct("L_T", {{"n", d}, {"p", t.Pointer(one)}});
    // Members are picked by position, 1 being p, and the attribute names its sibling n by text, so
    // reordering the members or renaming n breaks the link.
    t.TypeAt(withLength).members[1].attributes.push_back(B::Attribute{"KyArrayLengthIs", "n"});
    const int any = t.Struct("AS_T", {{"n", d}, {"p", t.Pointer(t.Array(i, {{0, 0}}))}, {"a", one},
                                      {"c", t.Array(i, {{0, 1}, {1, 3}})}, {"e", t.Array(withLength, {{0, 1}})}},
                             {0, 0, 0x100000, 0x100000, 0x100000});
    t.TypeAt(any).members[1].attributes.push_back(B::Attribute{"KyArrayLengthIs", "n"});
    t.AddSymbol("AS", any, 0x4020, 720);
    t.AddSymbol("fb", fb, 0x4020, 640, 0x80);
    t.AddSymbol("H", t.Struct("H_T", {{"a", i}, {"fb", fb}}, {0, B::kPropertiesBehind}), 0x4020, 660);
    uint8_t record[32] = {};
    std::memcpy(record, t.Types()[inner].guid, 16);
    StoreU32(record + 16, 6);
    record[22] = 0x41;
    variant.assign(record, record + 32);
    return t.Download(0x14, 40);
}

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        Server server;
        std::vector<uint8_t> record;
        const std::vector<uint8_t> d = Table(record);
        std::memcpy(server.memory.data() + 64, record.data(), record.size());
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        FUZZ_CHECK(b, "the fixed table refused");
        server.Install(b);
        server.SetOptions(1);
        const uint32_t freeBefore = ListCount(b->listFreeDynSymbol);
        // Empty input has no mode byte to skip: it gives mode 0 and an empty name, passed as null
        // with length 0. A one-byte input leaves the name empty too.
        const uint8_t mode = size ? data[0] : 0;
        const size_t at = size ? 1 : 0;
        std::vector<char> name(data + at, data + size);  // the exact block
        std::vector<uint32_t> handles;
        // An even first byte gives the searches 0, 1, 0 for this argument and an odd one gives 1,
        // 0, 1, so either setting can come first and comes back after the other.
        for (uint32_t alwaysNew : {0u, 1u, 0u}) {
            uint32_t error = 0x710;
            const uint32_t h = server.PexSearchSymbol(name.empty() ? nullptr : name.data(),
                                                      static_cast<uint32_t>(name.size()), &error, nullptr, nullptr,
                                                      alwaysNew ^ (mode & 1), -1);
            if (!h) {
                FUZZ_CHECK(error >= 0x700 && error <= 0x7FF, "a refusal without a Pex error");
                continue;
            }
            // Bit 0x800000 marks a dynamic handle, the kind that holds a counted entry. If two
            // searches return the same handle, it is listed twice and released twice, one release
            // for each search.
            if (h & 0x800000) {
                PexDynSymbolArrayEntry* e = server.PexGetDynSymbolArrayEntry(h, nullptr);
                FUZZ_CHECK(e && e->refCnt > 0, "a handle without an entry in use");
                uint32_t address[3];
                server.GetHandleAddress(h, address);
                handles.push_back(h);
            } else {
                FUZZ_CHECK(server.GetSymbolByHandle(h, nullptr), "a static handle without a symbol");
            }
        }
        for (uint32_t h : handles) FUZZ_CHECK(server.ReleaseDynSymbolHandle(h, nullptr) == 0, "a release refused");
        FUZZ_CHECK(ListCount(b->listFreeDynSymbol) == freeBefore, "entries left taken");
        FUZZ_CHECK(b->nUsedDynSymbol == 0, "entries counted in use");
        FUZZ_CHECK(server.UnboundDynSymbols() == 0, "unbound entries");
        for (uint32_t j = 0; j < b->nSymbolArray; ++j) FUZZ_CHECK(!b->pSymbolArray[j].dynRoot, "a tree left");
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left behind");
}

}  // namespace symbol_names_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    symbol_names_fuzz::Run(data, size);
    return 0;
}
