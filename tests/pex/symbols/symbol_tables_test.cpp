// The symbol data block built from a download: refusals and their
// messages, the sorted sub-items, the address tree, and the lookups and
// member lists against the builder's own layout over random tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ortelia/ortelia.h"
#include "pex/symbols/member_lists.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/symbol_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

constexpr char kFailed[] = "CPexWatchServerR0::AllocSymbolData, failed!";
constexpr char kDtOver[] = "CPexWatchServerR0::AllocSymbolData, offs > m_nDataTSize!";
constexpr char kDtTotal[] = "CPexWatchServerR0::AllocSymbolData, offs != m_nDataTSize!";
constexpr char kSymOver[] = "CPexWatchServerR0::AllocSymbolData, offs > m_nSymSize!";
constexpr char kSymTotal[] = "CPexWatchServerR0::AllocSymbolData, offs != m_nSymSize!";

struct Download {
    std::vector<uint8_t> bytes;
    uint32_t Word(uint32_t at) const { return LoadU32(bytes.data() + at); }
    void SetWord(uint32_t at, uint32_t v) { StoreU32(bytes.data() + at, v); }
    uint32_t SymBytes() const { return Word(8); }
    uint32_t TypesAt() const { return 64 + SymBytes(); }
    std::vector<uint32_t> Entries(uint32_t at, uint32_t count) const {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < count; ++i, at += Word(at)) out.push_back(at);
        return out;
    }
    std::vector<uint32_t> Symbols() const { return Entries(64, Word(4)); }
    std::vector<uint32_t> Types() const { return Entries(TypesAt(), Word(12)); }
    // The entry of the type of that name.
    uint32_t Type(const std::string& name) const {
        for (uint32_t at : Types())
            if (std::string(reinterpret_cast<const char*>(bytes.data() + at + 42)) == name) return at;
        return 0;
    }
};

// A small table: structures of 3 and 4 members, an array, two symbols.
B SmallTable() {
    B b;
    int i = b.TypeByName("INT");
    int d = b.TypeByName("DINT");
    b.Struct("ST3", {{"a", i}, {"b", d}, {"c", i}});
    b.Struct("ST4", {{"zeta", i}, {"alpha", d}, {"mid", i}, {"Beta", i}});
    b.Array(i, {{1, 5}});
    b.AddSymbol("MAIN.x", b.TypeByName("ST3"), 0x4020, 0);
    b.AddSymbol("MAIN.y", b.TypeByName("ST4"), 0x4020, 100);
    return b;
}

class SymbolTables : public ::testing::Test {
protected:
    SymbolTestServer server;
    OrteliaMemStats before = OrteliaGetMemStats();

    PexSymbolData* Alloc(const Download& d) {
        return server.AllocSymbolDataFromDownload(d.bytes.data(), static_cast<uint32_t>(d.bytes.size()));
    }
    void ExpectRefused(const Download& d, const char* message) {
        server.log.formats.clear();
        int64_t live = OrteliaGetMemStats().liveBlocks;
        EXPECT_EQ(Alloc(d), nullptr);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);  // nothing stays allocated
        std::vector<std::string> expected;
        if (message) expected.push_back(message);
        expected.push_back(kFailed);
        EXPECT_EQ(server.log.formats, expected);
    }
};

TEST_F(SymbolTables, RefusalsCarryTheirMessagesAndLeaveNothing) {
    const Download good{SmallTable().Download()};
    {
        PexSymbolData* b = Alloc(good);
        ASSERT_NE(b, nullptr);
        server.FreeSymbolData(&b);
        EXPECT_EQ(b, nullptr);
    }
    struct Case {
        const char* what;
        void (*mutate)(Download&);
        const char* message;
    } cases[] = {
        {"type lengths below the declared bytes",
         [](Download& d) {
             d.bytes.insert(d.bytes.end(), 4, 0);
             d.SetWord(16, d.Word(16) + 4);
         },
         kDtTotal},
        {"last type one byte over", [](Download& d) { d.SetWord(d.Types().back(), d.Word(d.Types().back()) + 1); },
         kDtOver},
        {"type count one more", [](Download& d) { d.SetWord(12, d.Word(12) + 1); }, kDtOver},
        {"type count one fewer", [](Download& d) { d.SetWord(12, d.Word(12) - 1); }, kDtTotal},
        {"symbol entry length 0", [](Download& d) { d.SetWord(64, 0); }, kSymOver},
        {"last symbol one byte over",
         [](Download& d) { d.SetWord(d.Symbols().back(), d.Word(d.Symbols().back()) + 1); }, kSymOver},
        {"symbol name past its entry", [](Download& d) { StoreU16(d.bytes.data() + 64 + 24, 0x4000); }, kSymOver},
        {"symbol name without its NUL",
         [](Download& d) { d.bytes[64 + 30 + LoadU16(d.bytes.data() + 64 + 24)] = 'x'; }, kSymOver},
        {"symbol count one more", [](Download& d) { d.SetWord(4, d.Word(4) + 1); }, kSymOver},
        {"symbol count one fewer", [](Download& d) { d.SetWord(4, d.Word(4) - 1); }, kSymTotal},
        {"one sub-item too many",
         [](Download& d) {
             uint32_t t = d.Type("ST3");
             StoreU16(d.bytes.data() + t + 40, 4);
         },
         kDtOver},
        {"one dimension too many",
         [](Download& d) {
             uint32_t t = d.Type("ARRAY [1..5] OF INT");
             StoreU16(d.bytes.data() + t + 38, 2);
         },
         kDtOver},
        {"type length 0", [](Download& d) { d.SetWord(d.TypesAt(), 0); }, kDtOver},
        {"compressed symbols", [](Download& d) { d.SetWord(32, 1000); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Download d = good;
        c.mutate(d);
        ExpectRefused(d, c.message);
    }
    // Declared bytes beyond what arrived: refused before any entry is read.
    Download shortDownload = good;
    shortDownload.bytes.resize(shortDownload.bytes.size() - 1);
    server.log.formats.clear();
    EXPECT_EQ(Alloc(shortDownload), nullptr);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST_F(SymbolTables, EmptyTableGivesAValidBlock) {
    Download d{B().Download()};
    // No types at all: a header alone.
    std::vector<uint8_t> header(64, 0);
    header[0] = 3;
    StoreU16(header.data() + 2, 64);
    PexSymbolData* b = server.AllocSymbolDataFromDownload(header.data(), 64);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nSymbolArray, 0u);
    EXPECT_EQ(b->nDataTypes, 0u);
    EXPECT_EQ(b->addressRoot, nullptr);
    EXPECT_EQ(FindSymbolByName(b, "x", 1, true), nullptr);
    EXPECT_EQ(FindDataType(b, "INT", 3), nullptr);
    EXPECT_EQ(NameAtAddress(b, 0, 1, nullptr, 0), 0u);
    EXPECT_TRUE(server.log.formats.empty());
    server.FreeSymbolData(&b);
    server.FreeSymbolData(&b);  // a null block pointer does nothing
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST_F(SymbolTables, SortedSubItemsOnlyFromFourAndOrdinalsRewritten) {
    PexSymbolData* b = Alloc(Download{SmallTable().Download()});
    ASSERT_NE(b, nullptr);
    const PexDataTypeIndexEntry* t3 = FindDataTypeIndex(b, "st3", 3);
    const PexDataTypeIndexEntry* t4 = FindDataTypeIndex(b, "ST4", 3);
    ASSERT_TRUE(t3 && t4);
    EXPECT_EQ(t3->subItems, nullptr);
    const uint8_t* sub = dt::FirstSubItem(t3->type);
    for (uint32_t k = 0; k < 3; ++k, sub += dt::Length(sub)) EXPECT_EQ(dt::Ordinal(sub), 0x5A00);
    ASSERT_NE(t4->subItems, nullptr);
    sub = dt::FirstSubItem(t4->type);
    for (uint32_t k = 0; k < 4; ++k, sub += dt::Length(sub)) EXPECT_EQ(dt::Ordinal(sub), k);
    std::vector<std::string> sorted;
    for (uint32_t k = 0; k < 4; ++k) sorted.emplace_back(dt::Name(t4->subItems[k]));
    EXPECT_EQ(sorted, (std::vector<std::string>{"alpha", "Beta", "mid", "zeta"}));
    // Both ways find every member, in any case.
    EXPECT_EQ(FindSubItem(b, t4->type, "BETA", 4), t4->subItems[1]);
    EXPECT_NE(FindSubItem(b, t3->type, "B", 1), nullptr);
    EXPECT_EQ(FindSubItem(b, t3->type, "d", 1), nullptr);
    server.FreeSymbolData(&b);
}

TEST_F(SymbolTables, OverlappingSymbolsOnlyTheFirstIsInTheAddressTree) {
    B t;
    int dint = t.TypeByName("DINT");
    t.AddSymbol("A", dint, 0x4020, 10);
    t.AddSymbol("B", dint, 0xF030, 12);  // another group, overlapping
    t.AddSymbol("C", dint, 0x4020, 14);
    t.AddSymbol("D", t.TypeByName("INT"), 0x4020, 11);  // inside A
    for (uint32_t flags : {0x4u, 0x0u}) {
        PexSymbolData* b = Alloc(Download{t.Download(flags)});
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(sym::Name(FindSymbolAtAddress(b, 10, 4)), "A");
        EXPECT_STREQ(sym::Name(FindSymbolAtAddress(b, 13, 1)), "A");
        EXPECT_STREQ(sym::Name(FindSymbolAtAddress(b, 14, 4)), "C");
        EXPECT_EQ(FindSymbolAtAddress(b, 12, 4), nullptr);  // across A and C
        EXPECT_EQ(FindSymbolAtAddress(b, 18, 1), nullptr);
        server.FreeSymbolData(&b);
    }
}

TEST_F(SymbolTables, ElementaryTypeIdsAndBitAddresses) {
    struct {
        const char* name;
        uint32_t id;
    } names[] = {{"BOOL", 33}, {"bool", 65}, {"STRING(80)", 30}, {"WSTRING(10)", 31}, {"UDINT", 19},
                 {"LREAL", 5}, {"ULINT", 21}, {"SINT", 16},     {"FB_X", 65}};
    for (const auto& n : names)
        EXPECT_EQ(GetElementaryTypeId(n.name, static_cast<uint32_t>(std::strlen(n.name))), n.id) << n.name;
    uint32_t g = 0xF014, o = 3;
    EXPECT_TRUE(ToBitAddress(g, o));
    EXPECT_EQ(g, 0xF01Au);
    EXPECT_EQ(o, 24u);
    g = 0x8000;
    EXPECT_FALSE(ToBitAddress(g, o));
    struct {
        uint32_t group, offset, bits;
        bool ok;
        uint32_t newGroup, newOffset;
    } bitCases[] = {
        {0x4020, 10, 3, true, 0x4021, 83},
        {0xF016, 2, 1, true, 0xF01B, 17},
        {0x4020, 0x20000000, 13, true, 0x4028 + 5, 0x20000001},  // 8 x offset no longer fits
        {0x4021, 80, 3, true, 0x4021, 83},
        {0x100000, 0xC0000010, 3, true, 0x100000, 0xC0000013},
        {0x100000, 0x81000002, 3, true, 0x100000, 0xC1000013},
        {0x100000, 0x10, 3, false, 0x100000, 0x10},
        {0x8000, 4, 1, false, 0x8000, 4},
    };
    for (const auto& c : bitCases) {
        uint32_t group = c.group, offset = c.offset;
        EXPECT_EQ(AddBitOffset(group, offset, c.bits), c.ok) << std::hex << c.group << " " << c.offset;
        EXPECT_EQ(group, c.newGroup);
        EXPECT_EQ(offset, c.newOffset);
    }
    const char text[] = "007]";
    const char* c = text;
    int64_t v = 0;
    EXPECT_TRUE(ReadIndexNumber(c, text + 4, v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(c, text + 1);  // the number as printed again
    c = text;
    EXPECT_FALSE(ReadIndexNumber(c, text, v));  // nothing to read within the length
}

TEST_F(SymbolTables, MemberPathsOfArrays) {
    B t;
    int dint = t.TypeByName("DINT");
    int a23 = t.Array(dint, {{0, 2}, {0, 3}});
    t.AddSymbol("M", a23, 0x4020, 0);
    PexSymbolData* b = Alloc(Download{t.Download()});
    ASSERT_NE(b, nullptr);
    const uint8_t* type = FindDataType(b, "ARRAY [0..1,0..2] OF DINT", 25);
    ASSERT_NE(type, nullptr);
    char buffer[64];
    EXPECT_GT(BuildMemberPath(b, type, 16, 4, buffer, sizeof buffer, true), 0u);
    EXPECT_STREQ(buffer, "[1,1]");
    EXPECT_GT(BuildMemberPath(b, type, 0, 8, buffer, sizeof buffer, true), 0u);
    EXPECT_STREQ(buffer, "[0,0-1]");
    EXPECT_EQ(BuildMemberPath(b, type, 16, 4, buffer, 5, true), 0u);  // does not fit with its NUL
    server.FreeSymbolData(&b);
}

// Independent truth: every lookup against the builder's own layout.
TEST_F(SymbolTables, RandomTablesAgreeWithTheBuilder) {
    size_t persistentSeen = 0, interfacesSeen = 0, variantsSeen = 0, placesSeen = 0;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const uint32_t tableFlags = seed % 2 ? 0x4 : 0x0;
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " flags " << tableFlags);
        B t = B::Random(seed, 40);
        PexSymbolData* b = Alloc(Download{t.Download(tableFlags)});
        ASSERT_NE(b, nullptr);
        server.Install(b);
        std::mt19937 rng(seed);
        const auto& symbols = t.Symbols();
        for (size_t i = 0; i < symbols.size(); ++i) {
            const B::Symbol& s = symbols[i];
            std::string name = s.name;
            for (char& c : name)
                if (rng() % 2 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
            const uint8_t* found = FindSymbolByName(b, name.data(), static_cast<uint32_t>(name.size()), false);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(std::string(sym::Name(found)), s.name);
            const PexSymbolIndexEntry* e = FindSymbolIndexEntry(b, name.data(), static_cast<uint32_t>(name.size()));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(server.GetSymbolByHandle(e->handle, nullptr), found);
            EXPECT_EQ(server.GetSymbolIndexByHandle(e->handle), e);
            const B::Type& type = t.Types()[s.type];
            EXPECT_EQ(FindDataTypeByGuid(b, type.guid), e->dataType);
            ASSERT_NE(e->dataType, nullptr);
            EXPECT_EQ(std::string(dt::Name(e->dataType)), type.name);
            // A member path behind the name gives the symbol as its prefix.
            std::string dotted = name + ".q[1]";
            EXPECT_EQ(FindSymbolByName(b, dotted.data(), static_cast<uint32_t>(dotted.size()), true), found);
            // Every place: its name at its address (the outermost of equal places).
            std::vector<B::Place> places = t.Places(i);
            placesSeen += places.size();
            for (size_t p = 0; p < places.size(); ++p) {
                const B::Place& place = places[p];
                const B::Place* first = &place;
                for (size_t q = 0; q < p; ++q)
                    if (places[q].offset == place.offset && places[q].size == place.size) {
                        first = &places[q];
                        break;
                    }
                char text[512];
                uint32_t n = NameAtAddress(b, place.offset, place.size, text, sizeof text);
                EXPECT_EQ(std::string(text, n), first->path) << place.path;
            }
            // Every address inside the range (brute force over the list).
            for (uint32_t a = s.offset; a < s.offset + type.size; ++a)
                EXPECT_EQ(FindSymbolAtAddress(b, a, 1), found) << a;
        }
        // Every type by its name in any case, and by GUID.
        for (const B::Type& type : t.Types()) {
            std::string name = type.name;
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c ^= 0x20;
            const uint8_t* found = FindDataType(b, name.data(), static_cast<uint32_t>(name.size()));
            ASSERT_NE(found, nullptr) << type.name;
            EXPECT_EQ(std::string(dt::Name(found)), type.name);
            EXPECT_EQ(FindDataTypeByGuid(b, type.guid), found);
            EXPECT_EQ(dt::Size(found), type.size);
        }

        // The persistent records, record by record.
        const auto expected = t.PersistentRecords();
        persistentSeen += expected.size();
        const PexSymbolTables& tables = *b->pSymTables;
        ASSERT_EQ(tables.nPersistent, expected.size());
        const uint8_t* r = tables.persistent;
        for (size_t k = 0; k < expected.size(); ++k) {
            const auto& x = expected[k];
            SCOPED_TRACE(x.name);
            EXPECT_EQ(LoadU16(r + 8) & 0x3FF, x.level);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 12), LoadU16(r + 10)), x.name);
            EXPECT_EQ(LoadU32(r + 4), x.size);
            EXPECT_EQ((LoadU16(r + 8) & 0x8000) != 0, x.container);
            EXPECT_EQ(LoadU32(r) % 4, 0u);
            const uint8_t* loc = tables.persistentLocations + 16 * k;
            EXPECT_EQ(LoadU32(loc), x.group);
            EXPECT_EQ(LoadU32(loc + 4), x.offset);
            r += LoadU32(r);
        }
        EXPECT_EQ(r, tables.persistent + tables.persistentBytes);

        const auto interfaces = t.InterfacePointers();
        interfacesSeen += interfaces.size();
        ASSERT_EQ(b->nAddressRecords, interfaces.size());
        for (size_t k = 0; k < interfaces.size(); ++k) {
            EXPECT_EQ(LoadU32(b->pAddressRecords + 8 * k), interfaces[k].first);
            EXPECT_EQ(LoadU32(b->pAddressRecords + 8 * k + 4), interfaces[k].second);
        }

        const auto variants = t.Variants();
        variantsSeen += variants.size();
        ASSERT_EQ(b->variantEntries.Count(), variants.size());
        for (size_t k = 0; k < variants.size(); ++k) {
            auto* v = static_cast<const PexVariantEntry*>(b->variantEntries[static_cast<uint32_t>(k)]);
            EXPECT_EQ(std::string(v->name, v->nameLength), variants[k].path);
            EXPECT_EQ(v->group, variants[k].group);
            EXPECT_EQ(v->offset, variants[k].offset);
            EXPECT_EQ(v->flags & 1, variants[k].persistent ? 1 : 0) << variants[k].path;
            EXPECT_EQ(v->length, ((v->nameLength + 4u) & ~3u) + 16u);
        }
    }
    // The tables hold something of every kind.
    EXPECT_GT(persistentSeen, 20u);
    EXPECT_GT(interfacesSeen, 5u);
    EXPECT_GT(variantsSeen, 5u);
    EXPECT_GT(placesSeen, 1000u);
}

TEST_F(SymbolTables, PersistentRecordLayout) {
    B t;
    int i = t.TypeByName("INT");
    int s = t.Struct("ST_P", {{"abc", i}, {"other", i}}, {B::kPersistent, 0});
    t.AddSymbol("P", s, 0x4020, 40);
    t.AddSymbol("Q", t.TypeByName("DINT"), 0x4020, 60, 0x1).withGuid = false;
    PexSymbolData* b = Alloc(Download{t.Download()});
    ASSERT_NE(b, nullptr);
    const PexSymbolTables& tables = *b->pSymTables;
    ASSERT_EQ(tables.nPersistent, 3u);
    const uint8_t* r = tables.persistent;
    EXPECT_EQ(LoadU32(r), 16u);  // container "P": 12 + 4
    EXPECT_EQ(LoadU16(r + 8), 0x8000);
    r += LoadU32(r);
    EXPECT_EQ(LoadU32(r), 24u);  // ".abc" at level 1: 12 + 8 + 4
    EXPECT_EQ(LoadU16(r + 8), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(r + 12), ".abc");
    r += LoadU32(r);
    EXPECT_EQ(LoadU32(r), 20u);  // "Q": 12 + 4 + 4
    EXPECT_EQ(LoadU32(tables.persistentLocations + 16), 0x4020u);
    EXPECT_EQ(LoadU32(tables.persistentLocations + 20), 40u);
    server.FreeSymbolData(&b);
}

TEST_F(SymbolTables, TypesNamingEachOtherInACircleCannotHangAWalk) {
    // Two aliases naming each other, and a structure whose member names it.
    B t;
    int i = t.TypeByName("INT");
    int a = t.Alias("LOOP_A", i);
    int c = t.Alias("LOOP_B", a);
    t.TypeAt(a).target = c;
    t.TypeAt(a).pexType = 2;
    int s = t.Struct("ST_L", {{"m", a}}, {0});
    t.AddSymbol("L", s, 0x4020, 0);
    PexSymbolData* b = Alloc(Download{t.Download()});
    ASSERT_NE(b, nullptr);
    EXPECT_NE(ResolveDataType(b, "LOOP_A", 6), nullptr);
    char text[64];
    NameAtAddress(b, 0, 1, text, sizeof text);
    PexWalkBudget budget;
    PexPersistentCursor cursor;
    CountPersistentMembers(*b, FindDataType(b, "LOOP_A", 6), cursor, budget);
    EXPECT_EQ(cursor.count, 0u);
    server.FreeSymbolData(&b);
}

}  // namespace
