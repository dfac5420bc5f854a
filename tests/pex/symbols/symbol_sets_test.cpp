// Symbol sets added, removed and replaced at run time: the merged block,
// the handles that stay valid across the change, the type merge and its
// refusals, which leave the server as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_block.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

constexpr uint32_t kMerged = 0x80004005u;
constexpr char kDifferent[] = "CPexWatchServerR0::PerformSymbolOnlineChange, different data type with same name '%s'";

// A set in its own header layout, made from a builder's download.
struct SymbolSet {
    std::vector<uint8_t> bytes;
    explicit SymbolSet(const B& b, uint32_t flags = 0x4) {
        const std::vector<uint8_t> d = b.Download(flags);
        bytes.assign(24, 0);
        for (uint32_t w = 0; w < 4; ++w) StoreU32(bytes.data() + 4 * w, LoadU32(d.data() + 4 + 4 * w));
        bytes.insert(bytes.end(), d.begin() + 64, d.end());
    }
    uint32_t Word(uint32_t at) const { return LoadU32(bytes.data() + at); }
    // The data-type entry of that name.
    uint8_t* Type(const std::string& name) {
        uint8_t* t = bytes.data() + 24 + Word(4);
        for (uint32_t i = 0; i < Word(8); ++i, t += dt::Length(t))
            if (std::string(dt::Name(t), dt::NameLength(t)) == name) return t;
        return nullptr;
    }
    void* get() { return bytes.data(); }
};

class SymbolSets : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    OrteliaMemStats before = OrteliaGetMemStats();

    void SetUp() override { server.AddArea(0x4020, 1024); }

    static B Base() {
        B t;
        const int dint = t.TypeByName("DINT");
        const int st = t.Struct("ST", {{"a", dint}, {"b", dint}});
        t.AddSymbol("MAIN.count", dint, 0x4020, 0);
        t.AddSymbol("MAIN.st", st, 0x4020, 16);
        return t;
    }
    // A set with its own structure and one of the base's types again.
    static B Extra(const std::string& prefix, uint32_t offset, bool stAgain = true) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int st = t.Struct("ST", {{"a", dint}, {"b", dint}});
        const int pair = t.Struct(prefix + "PAIR", {{"x", dint}, {"y", dint}});
        t.AddSymbol(prefix + ".v", stAgain ? st : dint, 0x4020, offset);
        t.AddSymbol(prefix + ".p", pair, 0x4020, offset + 8);
        return t;
    }
    void Download(const std::vector<uint8_t>& d) {
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    std::vector<std::string> SymbolNames() {
        std::vector<std::string> out;
        const PexSymbolData* b = server.SymbolData();
        for (uint32_t j = 0; j < b->nSymbolArray; ++j)
            out.emplace_back(sym::Name(b->pSymbolArray[j].symbol), sym::NameLength(b->pSymbolArray[j].symbol));
        return out;
    }
    std::vector<std::string> TypeNames() {
        std::vector<std::string> out;
        const PexSymbolData* b = server.SymbolData();
        for (uint32_t i = 0; i < b->nDataTypes; ++i)
            out.emplace_back(dt::Name(b->pDataTypeIndex[i].type), dt::NameLength(b->pDataTypeIndex[i].type));
        return out;
    }
    std::vector<uint32_t> Sizes() {
        server.PexReadInd(&client, 3, 0xF00F, 0, 24);
        const SentAnswer& a = server.answers.back();
        EXPECT_EQ(a.result, 0u);
        return {LoadU32(a.data.data()), LoadU32(a.data.data() + 4), LoadU32(a.data.data() + 8),
                LoadU32(a.data.data() + 12)};
    }
};

TEST_F(SymbolSets, AddRemoveAndReplaceKeepHandles) {
    Download(Base().Download());
    const uint8_t version = server.SymbolVersion();
    const uint32_t count = server.Search("MAIN.count");
    const uint32_t member = server.Search("MAIN.st.b");
    ASSERT_TRUE(member & kPexDynamicHandleBit);
    const std::vector<std::string> downloadedSymbols = SymbolNames();
    const std::vector<std::string> downloadedTypes = TypeNames();
    const std::vector<uint32_t> downloadedSizes = Sizes();

    SymbolSet a(Extra("SETA", 100));
    ASSERT_EQ(server.AddSymbolSet(a.get()), 0u);
    EXPECT_EQ(server.SymbolVersion(), version);
    EXPECT_EQ(server.Search("MAIN.count"), count);
    EXPECT_NE(server.Entry(member)->pSym, nullptr);
    const uint32_t av = server.Search("SETA.v");
    EXPECT_EQ(av & kPexHandleIndexMask, 3u);  // the next numbers, in name order: SETA.p 2, SETA.v 3
    EXPECT_NE(server.Search("SETA.p.y"), 0u);
    // DINT and ST agree with the download's: listed once.
    EXPECT_EQ(server.SymbolData()->bDataTypesMerged, 1u);
    EXPECT_EQ(server.SymbolData()->nAddSymData, 1u);
    const std::vector<std::string> merged = TypeNames();
    EXPECT_EQ(merged.size(), downloadedTypes.size() + 1);
    const std::vector<uint32_t> sizes = Sizes();
    EXPECT_EQ(sizes[0], downloadedSizes[0] + 2);
    EXPECT_EQ(sizes[1], downloadedSizes[1] + a.Word(4));
    EXPECT_EQ(sizes[2], merged.size());
    StoreU32(server.Data(0x4020) + 104, 55);
    SentAnswer r = server.Read(server.Search("SETA.v.b"), 4);
    ASSERT_EQ(r.result, 0u);
    EXPECT_EQ(LoadU32(r.data.data()), 55u);

    // Replacing SETA by SETB: B at the end, SETA's member handle unbound.
    const uint32_t aMember = server.Search("SETA.p.x");
    SymbolSet b(Extra("SETB", 200));
    SymbolSet c(Extra("SETC", 300));
    ASSERT_EQ(server.AddSymbolSet(c.get()), 0u);
    ASSERT_EQ(server.ReplaceSymbolSet(a.get(), b.get()), 0u);
    ASSERT_EQ(server.SymbolData()->nAddSymData, 2u);
    EXPECT_EQ(server.SymbolData()->pAddSymData[0], c.get());
    EXPECT_EQ(server.SymbolData()->pAddSymData[1], b.get());
    EXPECT_EQ(server.Search("SETA.v"), 0u);
    EXPECT_EQ(server.Entry(aMember)->pSym, nullptr);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexSymbolDownload2 (Online Change) Symbol '%s' removed"));
    EXPECT_EQ(server.Search("MAIN.count"), count);
    EXPECT_EQ(server.Search("SETB.v") & kPexHandleIndexMask, 7u);  // after SETC's 4, 5: never reused
    EXPECT_EQ(server.ReleaseDynSymbolHandle(aMember, nullptr), 0u);

    // Taking both back gives the downloaded table again, in its order.
    ASSERT_EQ(server.RemoveSymbolSet(b.get()), 0u);
    ASSERT_EQ(server.RemoveSymbolSet(c.get()), 0u);
    EXPECT_EQ(SymbolNames(), downloadedSymbols);
    EXPECT_EQ(TypeNames(), downloadedTypes);
    EXPECT_EQ(Sizes(), downloadedSizes);
    EXPECT_EQ(server.SymbolData()->bDataTypesMerged, 0u);
    EXPECT_EQ(server.SymbolData()->nAddSymData, 0u);
    EXPECT_NE(server.Entry(member)->pSym, nullptr);
    EXPECT_EQ(server.Search("MAIN.count"), count);

    // A set never added, or added to another server: nothing changes.
    const PexSymbolData* current = server.SymbolData();
    EXPECT_EQ(server.RemoveSymbolSet(a.get()), 0x9811070Cu);
    EXPECT_EQ(server.SymbolData(), current);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(member, nullptr), 0u);
}

TEST_F(SymbolSets, WithoutATableAddCreatesOneAndRemoveRefuses) {
    SymbolSet a(Extra("SETA", 100));
    EXPECT_EQ(server.RemoveSymbolSet(a.get()), 0x98110718u);
    EXPECT_EQ(server.PerformSymbolOnlineChange(nullptr, nullptr), 0x98110718u);
    ASSERT_EQ(server.AddSymbolSet(a.get()), 0u);
    ASSERT_TRUE(server.IsSymbolTableLoaded());
    EXPECT_EQ(server.SymbolData()->nDynSymbolPools, 2048u);
    EXPECT_EQ(SymbolNames(), (std::vector<std::string>{"SETA.p", "SETA.v"}));
    StoreU32(server.Data(0x4020) + 112, 9);
    SentAnswer r = server.Read(server.Search("SETA.p.y"), 4);
    ASSERT_EQ(r.result, 0u);
    EXPECT_EQ(LoadU32(r.data.data()), 9u);
    EXPECT_EQ(server.RemoveSymbolSet(nullptr), 0u);  // both null: rebuilt from the list
    EXPECT_EQ(server.SymbolData()->nAddSymData, 1u);
    server.DeleteWatchClientLists();
    server.RemoveSymbolTable();
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

// Which second definitions of one name merge, and which are refused.
TEST_F(SymbolSets, TypesOfOneNameMergeOnlyWhenTheyAgree) {
    struct Case {
        const char* what;
        int second;      // member b: 0 DINT, 1 UDINT (same size), 2 INT
        bool renamed;    // member b named "c" (same length)
        bool incomplete; // the set's ST flagged incomplete
        bool sameGuid;
        uint32_t result;
        const char* message;
    };
    const Case cases[] = {
        {"identical", 0, false, false, true, 0, nullptr},
        {"a member name of equal length", 0, true, false, true, 0, nullptr},
        {"another member type name", 1, false, false, true, kMerged, kDifferent},
        {"another member size", 2, false, false, true, kMerged, kDifferent},
        {"incomplete with the same GUID", 2, false, true, true, 0, nullptr},
        {"incomplete with another GUID", 2, false, true, false, kMerged, kDifferent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueServer s;
        s.AddArea(0x4020, 1024);
        const std::vector<uint8_t> d = Base().Download();
        s.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        B t;
        const int dint = t.TypeByName("DINT");
        const int second = c.second == 0 ? dint : t.TypeByName(c.second == 1 ? "UDINT" : "INT");
        const int st = t.Struct("ST", {{"a", dint}, {c.renamed ? "c" : "b", second}});
        // The GUID as the case has it: that of the base's ST, or another.
        B base = Base();
        std::memcpy(t.TypeAt(st).guid, base.Types()[base.TypeByName("ST")].guid, 16);
        t.AddSymbol("SET.v", st, 0x4020, 100);
        SymbolSet set(t);
        uint8_t* e = set.Type("ST");
        if (c.incomplete) StoreU32(e + 28, dt::Flags(e) | kDtIncomplete);
        if (!c.sameGuid) const_cast<uint8_t*>(dt::Guid(e))[15] ^= 0xFF;
        const PexSymbolData* current = s.SymbolData();
        const int64_t live = OrteliaGetMemStats().liveBlocks;
        EXPECT_EQ(s.AddSymbolSet(set.get()), c.result);
        if (c.result) {
            EXPECT_EQ(s.SymbolData(), current);
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
            EXPECT_TRUE(s.Logged(c.message));
        } else {
            EXPECT_NE(s.Search("SET.v.a"), 0u);
        }
    }
}

TEST_F(SymbolSets, MalformedSetsAreRefusedWithTheirMessages) {
    Download(Base().Download());
    struct Case {
        const char* what;
        uint32_t word;  // header word changed
        int32_t delta;
        bool noTypes;   // the set's types left out (its symbols' bytes come last)
        const char* message;
    };
    const Case cases[] = {
        {"type bytes short", 12, -1, false, "CPexWatchServerR0::PerformSymbolOnlineChange, offs > m_nDataTSize!"},
        {"type bytes beyond the entries", 12, 8, false,
         "CPexWatchServerR0::PerformSymbolOnlineChange, offs != m_nDataTSize!"},
        {"symbol bytes short", 4, -1, true, "CPexWatchServerR0::PerformSymbolOnlineChange, offs > m_nSymSize!"},
        {"symbol bytes beyond the entries", 4, 8, true,
         "CPexWatchServerR0::PerformSymbolOnlineChange, offs != m_nSymSize!"},
        {"a symbol more than the bytes hold", 0, 1, false,
         "CPexWatchServerR0::PerformSymbolOnlineChange, offs > m_nSymSize!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolSet set(Extra("SETA", 100, false));
        if (c.noTypes) {
            set.bytes.resize(24 + set.Word(4));
            StoreU32(set.bytes.data() + 8, 0);
            StoreU32(set.bytes.data() + 12, 0);
        }
        StoreU32(set.bytes.data() + c.word, set.Word(c.word) + c.delta);
        set.bytes.resize(set.bytes.size() + 16, 0);
        const PexSymbolData* current = server.SymbolData();
        const int64_t live = OrteliaGetMemStats().liveBlocks;
        server.log.formats.clear();
        EXPECT_EQ(server.AddSymbolSet(set.get()), kMerged);
        EXPECT_EQ(server.SymbolData(), current);
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
        EXPECT_EQ(server.log.formats, std::vector<std::string>{c.message});
    }
    // An incomplete type no group completes.
    B t;
    const int half = t.Struct("HALF", {{"a", t.TypeByName("DINT")}});
    t.AddSymbol("SET.h", half, 0x4020, 100);
    SymbolSet set(t);
    StoreU32(set.Type("HALF") + 28, dt::Flags(set.Type("HALF")) | kDtIncomplete);
    server.log.formats.clear();
    EXPECT_EQ(server.AddSymbolSet(set.get()), kMerged);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PerformSymbolOnlineChange, incomplete data type '%s'"));
}

TEST(CompareDataTypeDefinitions, ComparesShapeNotCommentsOrBounds) {
    B x, y;
    x.Struct("S", {{"aa", x.TypeByName("INT")}, {"b", x.TypeByName("DINT")}});
    y.Struct("S", {{"zz", y.TypeByName("INT")}, {"b", y.TypeByName("DINT")}});
    x.Array(x.TypeByName("INT"), {{1, 4}});
    y.Array(y.TypeByName("INT"), {{0, 4}});
    SymbolSet sx(x), sy(y);
    EXPECT_EQ(CompareDataTypeDefinitions(sx.Type("S"), sy.Type("S")), 0);
    // Other bounds, the same count: the names differ but not their lengths.
    uint8_t* ax = sx.Type("ARRAY [1..4] OF INT");
    uint8_t* ay = sy.Type("ARRAY [0..3] OF INT");
    ASSERT_NE(ax, nullptr);
    ASSERT_NE(ay, nullptr);
    EXPECT_EQ(CompareDataTypeDefinitions(ax, ay), 0);
    B z;
    z.Struct("S", {{"aa", z.TypeByName("INT")}, {"b", z.TypeByName("INT")}});
    SymbolSet sz(z);
    EXPECT_LT(CompareDataTypeDefinitions(sz.Type("S"), sx.Type("S")), 0);  // smaller size first
    EXPECT_GT(CompareDataTypeDefinitions(sx.Type("S"), sz.Type("S")), 0);
}

}  // namespace
