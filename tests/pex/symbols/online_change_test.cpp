// An online change keeps what the program and the clients hold pointing at
// the right place: tracked pointers follow their moved targets, interface
// references are counted over, dynamic entries are taken over before the
// exchange, companion handles follow their symbol.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

constexpr uint32_t kGroup = 0x4020;

// Memory addresses of the area are its offsets.
class MovingServer : public ValueServer {
public:
    uint32_t ConvertValueAddress(uint32_t direction, uint64_t* value) override {
        const uint64_t base = reinterpret_cast<uintptr_t>(Data(kGroup));
        if (direction != 1 || *value < base || *value >= base + areas.at(kGroup).size) return 0x701;
        *value -= base;
        return 0;
    }
    std::set<const void*> components;
    bool IsComponentPointer(const void* p) override { return components.count(p) != 0; }
};

class Counted final : public IComponentBase {
public:
    uint32_t refs = 1;
    uint32_t AddRef() override { return ++refs; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    uint32_t Release() override { return --refs; }
};

class OnlineChange : public ::testing::Test {
protected:
    MovingServer server;
    NuxAddress client = ValueServer::Client();

    void SetUp() override { server.AddArea(kGroup, 1024); }

    uint32_t Download(std::vector<uint8_t> d, bool online) {
        if (online) d[28] |= 1;
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        return server.answers.back().result;
    }
    uint64_t At(uint32_t offset) { return reinterpret_cast<uintptr_t>(server.Data(kGroup) + offset); }
    uint64_t Pointer(uint32_t offset) {
        uint64_t v;
        std::memcpy(&v, server.Data(kGroup) + offset, 8);
        return v;
    }
    void SetPointer(uint32_t offset, uint64_t v) { std::memcpy(server.Data(kGroup) + offset, &v, 8); }

    // Targets a (offset 0), b, c, gone and a structure; pointers to them
    // (table flag 0x40: the table lists its tracked pointers).
    struct Layout {
        uint32_t a, b, c, st, pa, pb, pc, pgone, pst;
        bool withGone;
        bool changed;  // c changes its type (found again by its name), d shrinks to an INT
    };
    static B Table(const Layout& l) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int in = t.TypeByName("INT");
        const int udint = t.TypeByName("UDINT");
        const int st = t.Struct("ST", {{"x", dint}, {"y", dint}});
        const int ptr = t.Pointer(dint);
        t.TypeAt(ptr).target = dint;  // the entry names what it points to
        t.AddSymbol("MAIN.a", dint, kGroup, l.a);
        t.AddSymbol("MAIN.b", dint, kGroup, l.b);
        t.AddSymbol("MAIN.c", l.changed ? udint : dint, kGroup, l.c);
        t.AddSymbol("MAIN.d", l.changed ? in : dint, kGroup, l.changed ? 312 : 12);
        if (l.withGone) t.AddSymbol("MAIN.gone", dint, kGroup, 200);
        t.AddSymbol("MAIN.st", st, kGroup, l.st);
        for (const auto& [name, offset] : {std::pair<const char*, uint32_t>{"MAIN.pa", l.pa},
                                           {"MAIN.pb", l.pb},
                                           {"MAIN.pc", l.pc},
                                           {"MAIN.pgone", l.pgone},
                                           {"MAIN.pst", l.pst}})
            t.AddSymbol(name, ptr, kGroup, offset).ext = kSymExtTrackedPointer;
        return t;
    }
    static constexpr Layout kOld{0, 4, 8, 16, 64, 72, 80, 88, 96, true, false};
    static constexpr Layout kNew{300, 304, 308, 316, 64, 72, 80, 88, 96, false, true};
    static constexpr Layout kMovedPointers{300, 304, 308, 316, 400, 408, 416, 424, 432, false, true};

    void PointAtTargets(const Layout& l) {
        SetPointer(l.pa, At(l.a));
        SetPointer(l.pb, At(l.b));
        SetPointer(l.pc, At(l.c));
        SetPointer(l.pgone, At(200));
        SetPointer(l.pst, At(l.st + 4));  // the member y
    }
};

TEST_F(OnlineChange, TrackedPointersFollowTheirMovedTargets) {
    ASSERT_EQ(Download(Table(kOld).Download(0x44), false), 0u);
    ASSERT_EQ(server.SymbolData()->nPointerRecords, 5u);
    PointAtTargets(kOld);
    ASSERT_EQ(Download(Table(kNew).Download(0x44), true), 0u);
    EXPECT_EQ(Pointer(kNew.pa), At(300));      // a target at offset 0 moves too
    EXPECT_EQ(Pointer(kNew.pb), At(304));
    EXPECT_EQ(Pointer(kNew.pc), At(308));      // c is now a UDINT: found by its name
    EXPECT_EQ(Pointer(kNew.pgone), 0u);        // its target is gone: null, not dangling
    EXPECT_EQ(Pointer(kNew.pst), At(316 + 4)); // inside a structure, the same member
    // A pointer to nothing the area holds is left as it is.
    SetPointer(kNew.pa, 0x1234);
    ASSERT_EQ(Download(Table(kNew).Download(0x44), true), 0u);
    EXPECT_EQ(Pointer(kNew.pa), 0x1234u);
    EXPECT_TRUE(server.GuardsIntact());
}

TEST_F(OnlineChange, PreparedExchangeStoresTranslatedPointersAtTheNewPlaces) {
    ASSERT_EQ(Download(Table(kOld).Download(0x44), false), 0u);
    PointAtTargets(kOld);
    std::vector<uint8_t> d = Table(kMovedPointers).Download(0x44);
    d[28] |= 1;
    PexSymbolData* n = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(server.PrepareSymbolDownload(n), 0u);
    EXPECT_EQ(n->bExchangePrepared, 1u);
    // Between preparation and exchange pb changes: it is translated anew.
    SetPointer(kOld.pb, At(kOld.c));
    PexSymbolData* block = n;
    ASSERT_EQ(server.PexSymbolDownload2(&block), 0u);
    EXPECT_EQ(server.SymbolData(), n);
    EXPECT_EQ(n->bExchangePrepared, 0u);
    EXPECT_EQ(Pointer(kMovedPointers.pa), At(300));
    EXPECT_EQ(Pointer(kMovedPointers.pb), At(308));
    EXPECT_EQ(Pointer(kMovedPointers.pc), At(308));
    EXPECT_EQ(Pointer(kMovedPointers.pgone), 0u);
    EXPECT_EQ(Pointer(kMovedPointers.pst), At(320));
    server.FreeSymbolData(&block);
    EXPECT_TRUE(server.GuardsIntact());
}

TEST_F(OnlineChange, TranslateValueAddress) {
    ASSERT_EQ(Download(Table(kOld).Download(0x44), false), 0u);
    PexSymbolData* o = server.SymbolData();
    std::vector<uint8_t> d = Table(kNew).Download(0x44);
    PexSymbolData* n = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(server.PrepareSymbolDownload(n), 0u);
    struct Case {
        const char* what;
        uint32_t offset, size;
        uint64_t expected;
    };
    const Case cases[] = {
        {"whole a", 0, 4, At(300)},
        {"inside b", 6, 2, At(306)},
        {"member y", 20, 4, At(320)},
        {"c by name", 8, 4, At(308)},
        {"d shrank", 12, 4, 0},
        {"removed", 200, 4, 0},
        {"no symbol", 500, 4, kPexNoSymbolAddress},
    };
    for (const Case& c : cases)
        EXPECT_EQ(server.TranslateValueAddress(o, n, nullptr, c.offset, c.size), c.expected) << c.what;
    // By symbol: the offset counts from its start; never past a shrunk one.
    const uint8_t* c = FindSymbolByName(o, "MAIN.c", 6, false);
    EXPECT_EQ(server.TranslateValueAddress(o, n, c, 0, 4), At(308));
    const uint8_t* b = FindSymbolByName(o, "MAIN.b", 6, false);
    EXPECT_EQ(server.TranslateValueAddress(o, n, b, 2, 2), At(306));
    EXPECT_EQ(server.TranslateValueAddress(o, n, b, 2, 4), 0u);
    server.FreeSymbolData(&n);
}

TEST_F(OnlineChange, InterfaceReferencesBalance) {
    Counted kept, dropped, added;
    auto table = [](bool first, bool second, bool third) {
        B t;
        const int itf = t.InterfaceType();
        if (first) t.AddSymbol("MAIN.kept", itf, kGroup, 0, 0x10);
        if (second) t.AddSymbol("MAIN.dropped", itf, kGroup, 8, 0x10);
        if (third) t.AddSymbol("MAIN.added", itf, kGroup, 16, 0x10);
        return t.Download();
    };
    for (Counted* c : {&kept, &dropped, &added}) server.components.insert(static_cast<IComponentBase*>(c));
    ASSERT_EQ(Download(table(true, true, false), false), 0u);
    SetPointer(0, reinterpret_cast<uintptr_t>(static_cast<IComponentBase*>(&kept)));
    SetPointer(8, reinterpret_cast<uintptr_t>(static_cast<IComponentBase*>(&dropped)));
    SetPointer(16, reinterpret_cast<uintptr_t>(static_cast<IComponentBase*>(&added)));
    ASSERT_EQ(Download(table(true, false, true), true), 0u);
    EXPECT_EQ(kept.refs, 1u);     // one AddRef for the new table, one Release for the old
    EXPECT_EQ(dropped.refs, 0u);  // the old table's reference given back
    EXPECT_EQ(added.refs, 2u);    // the new table holds one
    // A complete download counts nothing over.
    ASSERT_EQ(Download(table(true, false, true), false), 0u);
    EXPECT_EQ(kept.refs, 1u);
    EXPECT_EQ(added.refs, 2u);
    // Nor does a symbol set's change: the downloaded table stays.
    B set;
    set.AddSymbol("SET.x", set.TypeByName("DINT"), kGroup, 32);
    const std::vector<uint8_t> d = set.Download();
    std::vector<uint8_t> bytes(24 + d.size() - 64);  // the set's header: its four counts
    for (uint32_t w = 0; w < 4; ++w) StoreU32(bytes.data() + 4 * w, LoadU32(d.data() + 4 + 4 * w));
    std::memcpy(bytes.data() + 24, d.data() + 64, d.size() - 64);
    ASSERT_EQ(server.AddSymbolSet(bytes.data()), 0u);
    ASSERT_EQ(server.RemoveSymbolSet(bytes.data()), 0u);
    EXPECT_EQ(kept.refs, 1u);
    EXPECT_EQ(added.refs, 2u);
    // A pointer the owner does not vouch for is never called through.
    ASSERT_EQ(Download(table(true, false, true), false), 0u);
    SetPointer(0, 0x1234);
    ASSERT_EQ(Download(table(true, false, false), true), 0u);
    EXPECT_EQ(added.refs, 1u);
}

TEST_F(OnlineChange, PreparationTakesOverDynamicEntries) {
    auto table = [](uint32_t bType) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int st = t.Struct("ST", {{"a", dint}, {"b", bType ? t.TypeByName("INT") : dint}});
        t.AddSymbol("MAIN.count", dint, kGroup, 0);
        t.AddSymbol("MAIN.st", st, kGroup, 16);
        return t.Download();
    };
    ASSERT_EQ(Download(table(0), false), 0u);
    const uint32_t a = server.Search("MAIN.st.a");
    const uint32_t b = server.Search("MAIN.st.b");
    ASSERT_TRUE(a & kPexDynamicHandleBit);
    ASSERT_EQ(server.Search("MAIN.st.a"), a);  // a second reference
    ASSERT_EQ(server.Entry(a)->refCnt, 2u);
    std::vector<uint8_t> d = table(1);
    d[28] |= 1;
    PexSymbolData* n = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(server.PrepareSymbolDownload(n), 0u);
    // Taken over under the same number with its count; b's size changed.
    PexDynSymbolArrayEntry* na = server.PexGetDynSymbolArrayEntry(a, n);
    ASSERT_NE(na, nullptr);
    EXPECT_EQ(na->refCnt, 2u);
    EXPECT_NE(na->pSym, nullptr);
    EXPECT_EQ(server.PexGetDynSymbolArrayEntry(b, n)->refCnt, 0u);
    PexSymbolData* block = n;
    ASSERT_EQ(server.PexSymbolDownload2(&block), 0u);
    server.FreeSymbolData(&block);
    EXPECT_EQ(server.Entry(a)->refCnt, 2u);
    EXPECT_NE(server.Entry(a)->pSym, nullptr);
    EXPECT_EQ(server.Entry(b)->pSym, nullptr);  // unbound, its count kept
    EXPECT_EQ(server.Entry(b)->refCnt, 1u);
    EXPECT_EQ(server.UnboundDynSymbols(), 1u);
    StoreU32(server.Data(kGroup) + 16, 41);
    SentAnswer r = server.Read(a, 4);
    ASSERT_EQ(r.result, 0u);
    EXPECT_EQ(LoadU32(r.data.data()), 41u);
    // Every reference given back leaves the pool as it was.
    EXPECT_EQ(server.ReleaseDynSymbolHandle(a, nullptr), 0u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(a, nullptr), 0u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(b, nullptr), 0u);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}

TEST_F(OnlineChange, CompanionHandlesFollowTheirSymbol) {
    auto table = [](bool stSame, bool withTarget) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int st = t.Struct("ST", {{"a", dint}, {"b", stSame ? dint : t.TypeByName("INT")}});
        t.AddSymbol("MAIN.count", dint, kGroup, 0);
        if (withTarget) t.AddSymbol("MAIN.target", dint, kGroup, 4);
        t.AddSymbol("MAIN.st", st, kGroup, 16);
        t.AddSymbol("MAIN.linkA", dint, 0xF01D, 0);
        t.AddSymbol("MAIN.linkB", dint, 0xF01D, 4);
        t.AddSymbol("MAIN.linkS", dint, 0xF01D, 8);
        return t.Download();
    };
    auto link = [&](uint32_t symbol, uint32_t handle) {
        uint8_t data[4];
        StoreU32(data, handle);
        server.PexWriteInd(&client, 7, 0xF01E, symbol, 4, data);
        return server.answers.back().result;
    };
    auto companion = [&](const char* name) {
        const PexSymbolIndexEntry* e = FindSymbolIndexEntry(server.SymbolData(), name, static_cast<uint32_t>(std::strlen(name)));
        return e ? e->redirectHandle : 0xFFFFFFFFu;
    };
    ASSERT_EQ(Download(table(true, true), false), 0u);
    const uint32_t a = server.Search("MAIN.st.a");
    const uint32_t b = server.Search("MAIN.st.b");
    const uint32_t target = server.Search("MAIN.target");
    ASSERT_EQ(link(server.Search("MAIN.linkA"), a), 0u);
    ASSERT_EQ(link(server.Search("MAIN.linkB"), b), 0u);
    ASSERT_EQ(link(server.Search("MAIN.linkS"), target), 0u);
    ASSERT_EQ(server.Entry(a)->refCnt, 2u);
    // b shrinks and MAIN.target goes.
    ASSERT_EQ(Download(table(false, false), true), 0u);
    EXPECT_EQ(companion("MAIN.linkA"), a);
    EXPECT_EQ(server.Entry(a)->refCnt, 2u);
    EXPECT_EQ(companion("MAIN.linkB"), 0u);     // its size changed: the link's reference given back
    EXPECT_EQ(server.Entry(b)->refCnt, 1u);     // the client's, unbound
    EXPECT_EQ(companion("MAIN.linkS"), 0u);     // a static target that is gone
    // The same table again keeps the links.
    ASSERT_EQ(Download(table(false, false), true), 0u);
    EXPECT_EQ(companion("MAIN.linkA"), a);
    EXPECT_EQ(server.Entry(a)->refCnt, 2u);
    ASSERT_EQ(link(server.Search("MAIN.linkS"), server.Search("MAIN.count")), 0u);
    ASSERT_EQ(Download(table(false, false), true), 0u);
    EXPECT_EQ(companion("MAIN.linkS"), server.Search("MAIN.count"));
}

}  // namespace

// Handles through a reference and through two pointers: an online change
// by Pex write that moves what they name binds them at the new places, one
// that removes a name leaves its handle unbound (0x722) with its count.
TEST_F(OnlineChange, ChainedHandlesFollowTheirMembers) {
    enum class Y { kFirst, kSecond, kGone };
    auto table = [](bool xSecond, Y y) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int stx = xSecond ? t.Struct("ST_X", {{"a", dint}, {"x", dint}}) : t.Struct("ST_X", {{"x", dint}, {"a", dint}});
        const int sty = y == Y::kFirst    ? t.Struct("ST_Y", {{"y", dint}, {"b", dint}})
                        : y == Y::kSecond ? t.Struct("ST_Y", {{"b", dint}, {"y", dint}})
                                          : t.Struct("ST_Y", {{"b", dint}, {"c", dint}});
        const int pty = t.Pointer(sty);
        t.TypeAt(pty).target = sty;
        const int stq = t.Struct("ST_Q", {{"n", dint}, {"q", pty}});
        const int ptq = t.Pointer(stq);
        t.TypeAt(ptq).target = stq;
        const int rx = t.Reference(stx);
        t.TypeAt(rx).target = stx;
        t.AddSymbol("P", t.Struct("ST_P", {{"ref", rx}, {"p", ptq}}, {0x4, 0}), kGroup, 0);
        return t.Download();
    };
    ASSERT_EQ(Download(table(false, Y::kFirst), false), 0u);
    SetPointer(0, At(100));  // P.ref: ST_X at 100
    SetPointer(8, At(200));  // P.p: ST_Q at 200, its q: ST_Y at 300
    SetPointer(204, At(300));
    for (auto [at, v] : {std::pair{100u, 11u}, {104u, 22u}, {300u, 33u}, {304u, 44u}})
        StoreU32(server.Data(kGroup) + at, v);
    const uint32_t x = server.Search("P.ref.x");  // a reference takes its target's members directly
    const uint32_t y = server.Search("P.p^.q^.y");
    ASSERT_TRUE(x & kPexDynamicHandleBit);
    ASSERT_TRUE(y & kPexDynamicHandleBit);
    ASSERT_EQ(server.Entry(y)->pDeRef != nullptr, true);
    auto value = [&](uint32_t h) {
        const SentAnswer r = server.Read(h, 4);
        return r.result ? r.result : LoadU32(r.data.data());
    };
    EXPECT_EQ(value(x), 11u);
    EXPECT_EQ(value(y), 33u);
    EXPECT_EQ(Download(table(true, Y::kSecond), true), 0u);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_EQ(value(x), 22u);
    EXPECT_EQ(value(y), 44u);
    // y gone: its handle is unbound and keeps its count; x stays bound.
    EXPECT_EQ(Download(table(true, Y::kGone), true), 0u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexSymbolDownload2 (Online Change) Symbol '%s' removed"));
    EXPECT_EQ(value(x), 22u);
    EXPECT_EQ(value(y), 0x722u);
    EXPECT_EQ(server.UnboundDynSymbols(), 1u);
    EXPECT_EQ(server.Entry(y)->refCnt, 1u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(x, nullptr), 0u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(y, nullptr), 0u);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}

// A notification pair carried by an online change keeps its argument
// block (the new table's search made it; the carried entry owns it now).
TEST_F(OnlineChange, ANotificationPairKeepsItsArgumentsThroughAnOnlineChange) {
    auto table = [](bool moved) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int fb = t.Struct("FB_N", {{"x", dint}});
        t.TypeAt(fb).methods = {B::Method{"Get", 0, 4, {{"k", 2, 0x1}}}, B::Method{"Chg", 0, 4, {{"c", 1, 0x1}}}};
        t.AddSymbol("MAIN.n", dint, kGroup, 0);
        t.AddSymbol("MAIN.fb", fb, kGroup, moved ? 64 : 32);
        return t.Download();
    };
    ASSERT_EQ(Download(table(false), false), 0u);
    const uint32_t pair = server.Search("MAIN.fb#Get(0a0b)#Chg(f1)");
    ASSERT_TRUE(pair & kPexDynamicHandleBit);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Download(table(round == 0), true), 0u);
        PexDynSymbolArrayEntry* e = server.Entry(pair);
        ASSERT_NE(e->pSym, nullptr);
        EXPECT_EQ(e->iOffs, round == 0 ? 64u : 32u);
        char name[128];
        ASSERT_EQ(server.GetDynSymbolName(e, name, sizeof name, server.SymbolData()), 25u);
        EXPECT_STREQ(name, "MAIN.fb#Get(0a0b)#Chg(f1)");
    }
    EXPECT_EQ(server.ReleaseDynSymbolHandle(pair, nullptr), 0u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}
