// The information queries: entries and GUIDs against the builder's download,
// the entry built for a dynamic symbol, the length protocol's edges, and the
// dependent types of random type graphs (cycles included) against a walk of
// the test's own over the builder's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;
// Members as a compiler writes them: entries of data items.
constexpr uint32_t kItem = 0x2;

// The entries of a download, in the order they were written.
struct DownloadAreas {
    std::vector<std::vector<uint8_t>> symbols, types;
    std::vector<uint8_t> symbolArea, typeArea;
    explicit DownloadAreas(const std::vector<uint8_t>& d) {
        const uint32_t symSize = LoadU32(d.data() + 8), typeSize = LoadU32(d.data() + 16);
        symbolArea.assign(d.begin() + 64, d.begin() + 64 + symSize);
        typeArea.assign(d.begin() + 64 + symSize, d.begin() + 64 + symSize + typeSize);
        Split(symbolArea, symbols);
        Split(typeArea, types);
    }
    static void Split(const std::vector<uint8_t>& area, std::vector<std::vector<uint8_t>>& out) {
        for (size_t at = 0; at + 4 <= area.size();) {
            const uint32_t n = LoadU32(area.data() + at);
            out.emplace_back(area.begin() + at, area.begin() + at + n);
            at += n;
        }
    }
    const std::vector<uint8_t>* Type(const std::string& name) const {
        for (const auto& t : types)
            if (name == reinterpret_cast<const char*>(t.data() + 42)) return &t;
        return nullptr;
    }
};

class InfoQueries : public ::testing::Test {
protected:
    ValueServer server;
    B t;
    std::vector<uint8_t> download;
    int INT = t.TypeByName("INT");
    int DINT = t.TypeByName("DINT");

    void SetUp() override { server.AddArea(0x4020, 4096); }
    void Load() {
        download = t.Download(0x4, 50);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(download.data(), static_cast<uint32_t>(download.size()));
        ASSERT_NE(b, nullptr);
        server.Install(b);
    }
};

TEST_F(InfoQueries, WithoutTableNameQueriesAnswerNoSymbol) {
    uint32_t length = 100, count = 0;
    uint8_t buffer[100];
    uint8_t guid[16];
    EXPECT_EQ(server.GetSymbolEntry("S", &length, buffer), 0x710u);
    EXPECT_EQ(server.GetDataTypeEntry("", &length, buffer), 0x710u);
    EXPECT_EQ(server.GetDataTypeGuid("INT", guid), 0x710u);
    EXPECT_EQ(server.GetDependentDataTypeNames("INT", true, &count, &length, nullptr), 0x710u);
    EXPECT_EQ(server.GetSymbolTypeName("S", &length, reinterpret_cast<char*>(buffer)), 0x710u);
    EXPECT_EQ(server.GetDataTypeGuidAt(0x4020, 0, 2, guid), 0x70Cu);
}

TEST_F(InfoQueries, EntriesAndGuidsEqualTheBuilders) {
    int point = t.Struct("POINT", {{"x", INT}, {"y", DINT}}, {kItem, kItem});
    t.AddSymbol("P", point);
    t.AddSymbol("Count", DINT);
    Load();
    DownloadAreas areas(download);

    // Whole areas, and each symbol by name; a capacity equal to the length
    // succeeds, one byte less reports the length needed.
    std::vector<uint8_t> out(8192);
    uint32_t length = static_cast<uint32_t>(out.size());
    ASSERT_EQ(server.GetSymbolEntry("", &length, out.data()), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), areas.symbolArea);
    length = static_cast<uint32_t>(out.size());
    ASSERT_EQ(server.GetDataTypeEntry(nullptr, &length, out.data()), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), areas.typeArea);
    for (const auto& s : areas.symbols) {
        const char* name = reinterpret_cast<const char*>(s.data() + 30);
        const uint32_t n = static_cast<uint32_t>(s.size());
        length = 0;
        EXPECT_EQ(server.GetSymbolEntry(name, &length, nullptr), 0u);
        EXPECT_EQ(length, n);
        length = n - 1;
        EXPECT_EQ(server.GetSymbolEntry(name, &length, out.data()), 0x705u);
        EXPECT_EQ(length, n);
        length = n;
        ASSERT_EQ(server.GetSymbolEntry(name, &length, out.data()), 0u) << name;
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), s) << name;
    }
    const std::vector<uint8_t>* pointEntry = areas.Type("POINT");
    ASSERT_NE(pointEntry, nullptr);
    length = static_cast<uint32_t>(pointEntry->size());
    ASSERT_EQ(server.GetDataTypeEntry("point", &length, out.data()), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), *pointEntry);
    EXPECT_EQ(server.GetDataTypeEntry("NOPE", &length, out.data()), 0x710u);

    uint8_t guid[16];
    uint32_t size = 0;
    EXPECT_EQ(server.GetDataTypeGuidAndSize("", guid, &size), 0x706u);
    EXPECT_EQ(server.GetDataTypeGuidAndSize(nullptr, guid, &size), 0x706u);
    EXPECT_EQ(server.GetDataTypeGuidAndSize("NOPE", guid, &size), 0x710u);
    ASSERT_EQ(server.GetDataTypeGuidAndSize("POINT", guid, &size), 0u);
    EXPECT_EQ(size, t.Types()[point].size);
    EXPECT_EQ(0, std::memcmp(guid, t.Types()[point].guid, 16));

    // The type at the address of P, and none where no symbol lies.
    std::memset(guid, 0, 16);
    ASSERT_EQ(server.GetDataTypeGuidAt(0x4020, t.Symbols()[0].offset, t.Types()[point].size, guid), 0u);
    EXPECT_EQ(0, std::memcmp(guid, t.Types()[point].guid, 16));
    EXPECT_EQ(server.GetDataTypeGuidAt(0x4020, 4000, 2, guid), 0x70Cu);
    char name[16];
    length = 5;  // "POINT" needs room for its NUL
    EXPECT_EQ(server.GetDataTypeNameAt(0x4020, t.Symbols()[0].offset, 6, &length, name, nullptr), 0x705u);
    EXPECT_EQ(length, 5u);
    length = 6;
    ASSERT_EQ(server.GetDataTypeNameAt(0x4020, t.Symbols()[0].offset, 6, &length, name, nullptr), 0u);
    EXPECT_STREQ(name, "POINT");
    EXPECT_EQ(length, 6u);

    // Type names: a symbol's, and a member's through a dynamic handle.
    length = 5;
    EXPECT_EQ(server.GetSymbolTypeName("P", &length, name), 0x705u);
    EXPECT_EQ(length, 6u);
    ASSERT_EQ(server.GetSymbolTypeName("P", &length, name), 0u);
    EXPECT_STREQ(name, "POINT");
    length = sizeof name;
    ASSERT_EQ(server.GetSymbolTypeName("P.y", &length, name), 0u);
    EXPECT_STREQ(name, "DINT");
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(server.GetSymbolTypeName("P.z", &length, name), 0x710u);
    EXPECT_EQ(server.GetSymbolTypeName("", &length, name), 0x710u);
    // Every handle the queries took is given back.
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}

TEST(InfoQueriesRandom, EveryEntryAndGuidOfSeededTables) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        B b = B::Random(seed, 12);
        ValueServer s;
        const std::vector<uint8_t> d = b.Download(0x4, 50);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr) << seed;
        s.Install(block);
        DownloadAreas areas(d);
        std::vector<uint8_t> out(1 << 16);
        for (const auto& entry : areas.symbols) {
            const char* name = reinterpret_cast<const char*>(entry.data() + 30);
            uint32_t length = static_cast<uint32_t>(out.size());
            ASSERT_EQ(s.GetSymbolEntry(name, &length, out.data()), 0u) << name;
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), entry) << name;
        }
        for (const B::Symbol& sym : b.Symbols()) {
            const B::Type& type = b.Types()[sym.type];
            uint8_t guid[16];
            ASSERT_EQ(s.GetDataTypeGuidAt(sym.group, sym.offset, type.size, guid), 0u) << sym.name;
            EXPECT_EQ(0, std::memcmp(guid, type.guid, 16)) << sym.name;
        }
        EXPECT_EQ(s.SymbolData()->nUsedDynSymbol, 0);
    }
}

TEST_F(InfoQueries, DynamicSymbolEntryIsBuiltFromItsDataItem) {
    int point = t.Struct("POINT", {{"x", INT}, {"y", DINT}}, {kItem, kItem | B::kPersistent});
    t.TypeAt(point).members[1].attributes.push_back(B::Attribute{"unit", "mm"});
    t.AddSymbol("P", point, 0x4020, 16, 0x0300);
    Load();
    std::vector<uint8_t> out(256, 0xEE);
    uint32_t length = 0;
    ASSERT_EQ(server.GetSymbolEntry("P.y", &length, nullptr), 0u);
    // 30 + "P.y" + "DINT" + "" with their NULs, the count and one attribute.
    const uint32_t expected = 30 + 4 + 5 + 1 + 2 + (4 + 2 + 4);
    EXPECT_EQ(length, expected);
    length = expected - 1;
    EXPECT_EQ(server.GetSymbolEntry("P.y", &length, out.data()), 0x705u);
    EXPECT_EQ(length, expected);
    ASSERT_EQ(server.GetSymbolEntry("P.y", &length, out.data()), 0u);
    const uint8_t* e = out.data();
    EXPECT_EQ(LoadU32(e), expected);
    EXPECT_EQ(LoadU32(e + 4), 0x4020u);
    EXPECT_EQ(LoadU32(e + 8), 16u + 2);
    EXPECT_EQ(LoadU32(e + 12), 4u);
    EXPECT_EQ(LoadU32(e + 16), 3u);  // DINT
    EXPECT_EQ(LoadU16(e + 20), 0x0300 | 0x1 | 0x1000);
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 30), "P.y");
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 34), "DINT");
    EXPECT_EQ(LoadU16(e + 40), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 44), "unit");
    EXPECT_STREQ(reinterpret_cast<const char*>(e + 49), "mm");
    EXPECT_EQ(e[expected], 0xEE);  // nothing past the entry
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}

TEST_F(InfoQueries, DependentTypesOfAFixedTable) {
    int inner = t.Struct("INNER", {{"a", INT}});
    int alias = t.Alias("COUNTER", DINT);
    int arr = t.Array(inner, {{0, 3}});
    int outer = t.Struct("OUTER", {{"i1", inner}, {"i2", inner}, {"c", alias}, {"list", arr}, {"n", DINT}});
    t.Struct("EMPTY", {});
    t.AddSymbol("O", outer);
    Load();
    auto names = [&](const char* type, bool all, uint32_t* count) {
        uint32_t length = 0;
        EXPECT_EQ(server.GetDependentDataTypeNames(type, all, count, &length, nullptr), 0u);
        std::vector<char> buffer(length + 1, 'x');
        uint32_t capacity = length ? length - 1 : 0;
        if (length) {
            EXPECT_EQ(server.GetDependentDataTypeNames(type, all, count, &capacity, buffer.data()), 0x705u);
            EXPECT_EQ(capacity, length - 1);  // left as it was
        }
        capacity = length;
        EXPECT_EQ(server.GetDependentDataTypeNames(type, all, count, &capacity, buffer.data()), 0u);
        std::vector<std::string> out;
        for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
        return out;
    };
    uint32_t count = 99;
    const std::string array = t.Types()[arr].name;
    std::vector<std::string> expected = {array, "COUNTER", "INNER"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names("OUTER", false, &count), expected);
    EXPECT_EQ(count, 3u);
    expected.insert(expected.end(), {"DINT", "INT"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names("outer", true, &count), expected);
    EXPECT_EQ(count, 5u);

    // No members, no type name: nothing, one NUL with a buffer.
    uint32_t length = 7;
    EXPECT_EQ(server.GetDependentDataTypeNames("EMPTY", false, &count, &length, nullptr), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(count, 0u);
    char one[2] = {'x', 'x'};
    length = 1;
    EXPECT_EQ(server.GetDependentDataTypeNames("EMPTY", false, &count, &length, one), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(one[0], 0);
    length = 5;
    EXPECT_EQ(server.GetDependentDataTypeNames("", false, &count, &length, one), 0u);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(server.GetDependentDataTypeNames("NOPE", false, &count, &length, one), 0x710u);
}

TEST_F(InfoQueries, DependentTypesOfRandomGraphsWithCycles) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        ValueServer s;
        B g;
        std::mt19937 rng(seed);
        const int elementary = static_cast<int>(g.Types().size());
        const int n = 3 + static_cast<int>(rng() % 12);
        std::vector<int> ids;
        for (int i = 0; i < n; ++i) {
            const uint32_t kind = rng() % 3;
            const std::string name = "T" + std::to_string(i);
            if (kind == 0)
                ids.push_back(g.Alias(name, g.TypeByName("INT")));
            else
                ids.push_back(g.Struct(name, {{"m0", g.TypeByName("INT")}, {"m1", g.TypeByName("DINT")}}));
        }
        // Retarget members and aliases at random, also at later types and at themselves.
        auto pick = [&]() {
            return rng() % 3 == 0 ? static_cast<int>(rng() % elementary) : ids[rng() % ids.size()];
        };
        for (int id : ids) {
            B::Type& ty = g.TypeAt(id);
            if (ty.kind == B::Kind::kAlias) ty.target = pick();
            for (auto& m : ty.members) m.type = pick();
            if (ty.kind == B::Kind::kStruct && rng() % 4 == 0) ty.members.pop_back();
        }
        auto d = g.Download(0x4, 10);
        PexSymbolData* b = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(b, nullptr) << seed;
        s.Install(b);
        for (int start : ids) {
            for (bool all : {false, true}) {
                // Reachability over the model: member types and alias targets.
                std::set<int> seen;
                std::vector<int> todo = {start};
                while (!todo.empty()) {
                    const B::Type& ty = g.Types()[todo.back()];
                    todo.pop_back();
                    std::vector<int> next;
                    if (ty.target >= 0) next.push_back(ty.target);
                    for (const auto& m : ty.members) next.push_back(m.type);
                    for (int x : next)
                        if (x != start && seen.insert(x).second) todo.push_back(x);
                }
                std::vector<std::string> expected;
                for (int x : seen)
                    if (all || g.Types()[x].kind != B::Kind::kElementary) expected.push_back(g.Types()[x].name);
                std::sort(expected.begin(), expected.end());
                uint32_t count = 0, length = 4096;
                std::vector<char> buffer(4096);
                const std::string name = g.Types()[start].name;
                ASSERT_EQ(s.GetDependentDataTypeNames(name.c_str(), all, &count, &length, buffer.data()), 0u);
                std::vector<std::string> got;
                for (const char* p = buffer.data(); *p; p += std::strlen(p) + 1) got.emplace_back(p);
                EXPECT_EQ(got, expected) << "seed " << seed << " type " << name << " all " << all;
                EXPECT_EQ(count, expected.size());
            }
        }
    }
}

}  // namespace
