// The table's information queries against the builder's own entries and a
// walk of the type graph written here (cycles included).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

class TypeQueries : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    std::vector<uint8_t> download;

    void SetUp() override { server.AddArea(0x4020, 4096); }
    void TearDown() override {
        server.DeleteWatchClientLists();
        server.RemoveSymbolTable();
    }
    void Load(const B& b) {
        download = b.Download();
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(download.size()), download.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    // The download's entry of the symbol of that name.
    std::vector<uint8_t> SymbolEntryOf(const std::string& name) const {
        const uint8_t* p = download.data() + 64;
        for (uint32_t i = 0; i < LoadU32(download.data() + 4); ++i, p += sym::Length(p))
            if (std::string(sym::Name(p), sym::NameLength(p)) == name) return {p, p + sym::Length(p)};
        return {};
    }
    std::vector<std::string> Dependents(const std::string& type, bool all) {
        uint32_t count = 0, length = 0;
        EXPECT_EQ(server.GetDependentDataTypeNames(type.c_str(), all, &count, &length, nullptr), 0u);
        std::vector<char> buffer(length + 1, 'x');
        uint32_t capacity = length;
        EXPECT_EQ(server.GetDependentDataTypeNames(type.c_str(), all, &count, &capacity, buffer.data()),
                  length ? 0u : 0x705u);
        std::vector<std::string> out;
        if (!length) return out;
        for (const char* at = buffer.data(); *at; at += std::strlen(at) + 1) out.emplace_back(at);
        EXPECT_EQ(out.size(), count);
        return out;
    }
};

TEST_F(TypeQueries, EntriesGuidsAndNamesAsTheBuilderWroteThem) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        B t = B::Random(seed, 8);
        Load(t);
        for (const B::Symbol& s : t.Symbols()) {
            const std::vector<uint8_t> want = SymbolEntryOf(s.name);
            uint32_t length = 0;
            ASSERT_EQ(server.GetSymbolEntry(s.name.c_str(), &length, nullptr), 0u);
            ASSERT_EQ(length, want.size());
            std::vector<uint8_t> got(length);
            uint32_t small = length - 1;
            EXPECT_EQ(server.GetSymbolEntry(s.name.c_str(), &small, got.data()), 0x705u);
            EXPECT_EQ(small, length);  // the needed length reported
            ASSERT_EQ(server.GetSymbolEntry(s.name.c_str(), &length, got.data()), 0u);
            EXPECT_EQ(got, want);
            const B::Type& type = t.Types().at(s.type);
            if (type.size == 0) continue;
            uint8_t guid[16];
            ASSERT_EQ(server.GetDataTypeGuidAt(s.group, s.offset, type.size, guid), 0u);
            EXPECT_EQ(0, std::memcmp(guid, type.guid, 16));
            uint32_t size = 0;
            ASSERT_EQ(server.GetDataTypeGuidAndSize(type.name.c_str(), guid, &size), 0u);
            EXPECT_EQ(size, type.size);
            char name[600];
            uint32_t n = static_cast<uint32_t>(type.name.size());
            EXPECT_EQ(server.GetSymbolTypeName(s.name.c_str(), &n, name), 0x705u);  // no room for the NUL
            n = sizeof name;
            ASSERT_EQ(server.GetSymbolTypeName(s.name.c_str(), &n, name), 0u);
            EXPECT_EQ(std::string(name), type.name);
        }
    }
    uint8_t guid[16];
    EXPECT_EQ(server.GetDataTypeGuidAt(0x4020, 4000, 4, guid), 0x70Cu);
    EXPECT_EQ(server.GetDataTypeGuid("", guid), 0x706u);
    EXPECT_EQ(server.GetDataTypeGuid("NOPE", guid), 0x710u);
}

TEST_F(TypeQueries, ADynamicSymbolGetsAnEntryBuiltForIt) {
    B t;
    const int st = t.Struct("ST", {{"a", t.TypeByName("DINT")}, {"b", t.TypeByName("LREAL")}});
    t.TypeAt(st).members[1].flags = 0x2;  // the entry describes a data item
    t.AddSymbol("MAIN.st", st, 0x4020, 16);
    Load(t);
    uint32_t length = 0;
    ASSERT_EQ(server.GetSymbolEntry("MAIN.st.b", &length, nullptr), 0u);
    std::vector<uint8_t> e(length);
    ASSERT_EQ(server.GetSymbolEntry("MAIN.st.b", &length, e.data()), 0u);
    ASSERT_EQ(CheckSymbolEntry(e.data(), e.size()), PexEntryFault::kNone);  // in the symbol layout
    EXPECT_EQ(std::string(sym::Name(e.data()), sym::NameLength(e.data())), "MAIN.st.b");
    EXPECT_EQ(std::string(sym::TypeName(e.data()), sym::TypeLength(e.data())), "LREAL");
    EXPECT_EQ(sym::Group(e.data()), 0x4020u);
    EXPECT_EQ(sym::Offset(e.data()), 20u);
    EXPECT_EQ(sym::Size(e.data()), 8u);
    EXPECT_EQ(sym::DataType(e.data()), 5u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);  // the handle went again
    // The whole areas without a name; a capacity equal to the need suffices.
    uint32_t all = 0;
    ASSERT_EQ(server.GetDataTypeEntry("", &all, nullptr), 0u);
    EXPECT_EQ(all, LoadU32(download.data() + 16));
    std::vector<uint8_t> types(all);
    EXPECT_EQ(server.GetDataTypeEntry(nullptr, &all, types.data()), 0u);
    EXPECT_EQ(0, std::memcmp(types.data(), download.data() + 64 + LoadU32(download.data() + 8), all));
}

// Random graphs of structures naming each other (cycles too): the listed
// names are those a walk of the type names reaches, in byte order, once.
TEST_F(TypeQueries, DependentTypesOverRandomGraphsWithCycles) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        B t;
        const int elementary[] = {t.TypeByName("INT"), t.TypeByName("LREAL"), t.TypeByName("BOOL")};
        const uint32_t n = 3 + rng() % 6;
        std::vector<int> structs;
        for (uint32_t i = 0; i < n; ++i)
            structs.push_back(t.Struct("S" + std::to_string(i), {{"m0", elementary[rng() % 3]}, {"m1", elementary[0]}}));
        // Members re-pointed at any structure: names now refer back and forth.
        std::vector<std::vector<int>> edges(n);
        for (uint32_t i = 0; i < n; ++i) {
            for (auto& m : t.TypeAt(structs[i]).members) {
                if (rng() % 2) m.type = structs[rng() % n];
                edges[i].push_back(m.type);
            }
        }
        Load(t);
        auto isStruct = [&](int type) { return t.Types().at(type).kind == B::Kind::kStruct; };
        for (bool all : {false, true}) {
            const uint32_t start = rng() % n;
            std::set<std::string> reached;
            std::vector<int> todo(edges[start].begin(), edges[start].end());
            std::set<int> seen;
            while (!todo.empty()) {
                const int type = todo.back();
                todo.pop_back();
                if (!seen.insert(type).second) continue;
                if (all || isStruct(type)) reached.insert(t.Types().at(type).name);
                if (isStruct(type))
                    for (const auto& m : t.Types().at(type).members) todo.push_back(m.type);
            }
            EXPECT_EQ(Dependents("S" + std::to_string(start), all),
                      std::vector<std::string>(reached.begin(), reached.end()));
        }
    }
    // A type with neither members nor a type name: nothing, one NUL with a buffer.
    B t;
    t.AddSymbol("X", t.TypeByName("INT"), 0x4020, 0);
    Load(t);
    uint32_t count = 9, length = 5;
    ASSERT_EQ(server.GetDependentDataTypeNames("INT", false, &count, &length, nullptr), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(length, 0u);
    char one[1] = {'x'};
    length = 1;
    ASSERT_EQ(server.GetDependentDataTypeNames("INT", false, &count, &length, one), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(server.GetDependentDataTypeNames("NOPE", false, &count, &length, one), 0x710u);
}

}  // namespace
