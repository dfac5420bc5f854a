// The symbol server over Pex: downloads and their versions, the online
// change of handles, and the index-group switch of the three indications.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// Sends downloads, reads, writes and read-writes to a symbol server as indications and checks the
// result code and bytes of the last answer. The fixture gives each test a server with one memory
// area; Table builds a small set of symbols, and OnlineChange marks its download as a change of
// the table already installed. Handles from a search are used in later requests, so a table has to
// be installed first, and a plain download makes older handles invalid while an online change
// keeps them. The last test works without the fixture and checks the names the server builds for
// handles.
class Dispatch : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();

    void SetUp() override { server.AddArea(0x4020, 1024); }

    uint32_t Download(const std::vector<uint8_t>& d) {
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        return server.answers.back().result;
    }
    // countType is no type number, just a switch: nonzero makes member b an INT in place of a
    // DINT. MAIN.extra goes between existing symbols, so the positions of those behind it move.
    static B Table(bool withExtra = false, uint32_t countType = 0) {
        B t;
        const int dint = t.TypeByName("DINT");
        const int st = t.Struct("ST", {{"a", dint}, {"b", countType ? t.TypeByName("INT") : dint}});
        t.AddSymbol("MAIN.count", dint, 0x4020, 0);
        if (withExtra) t.AddSymbol("MAIN.extra", dint, 0x4020, 4);
        t.AddSymbol("MAIN.st", st, 0x4020, 16);
        t.AddSymbol("MAIN.z", dint, 0x4020, 8);
        return t;
    }
    static std::vector<uint8_t> OnlineChange(std::vector<uint8_t> d) {
        // Bit 0 of byte 28 marks the download as an online change. The vector is taken by value,
        // so the caller's bytes stay as they were.
        d[28] |= 1;
        return d;
    }
    SentAnswer Read(uint32_t group, uint32_t offset, uint32_t length) {
        server.PexReadInd(&client, 3, group, offset, length);
        return server.answers.back();
    }
    uint32_t Write(uint32_t group, uint32_t offset, const std::vector<uint8_t>& data) {
        server.PexWriteInd(&client, 4, group, offset, static_cast<uint32_t>(data.size()), data.data());
        return server.answers.back().result;
    }
    SentAnswer ReadWrite(uint32_t group, uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& data) {
        server.PexReadWriteInd(&client, 5, group, offset, readLength, static_cast<uint32_t>(data.size()),
                               data.data());
        return server.answers.back();
    }
    // The bytes carry no NUL; a request that needs one has it added by the test.
    static std::vector<uint8_t> Name(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
};

TEST_F(Dispatch, DownloadsCountVersionsAndRefuseBadHeaders) {
    const std::vector<uint8_t> d = Table().Download();
    ASSERT_EQ(Download(d), 0u);
    EXPECT_EQ(server.SymbolVersion(), 1);
    ASSERT_EQ(Download(d), 0u);
    EXPECT_EQ(server.SymbolVersion(), 2);
    // Two downloads are done, so the loop brings the count to 255, the largest value a byte holds.
    // The next one goes to 1 and skips 0.
    for (int k = 3; k <= 255; ++k) ASSERT_EQ(Download(d), 0u);
    EXPECT_EQ(server.SymbolVersion(), 255);
    ASSERT_EQ(Download(d), 0u);
    EXPECT_EQ(server.SymbolVersion(), 1);  // never 0
    // No symbols: installed, the version kept.
    EXPECT_EQ(Download(B().Download()), 0u);
    EXPECT_EQ(server.SymbolVersion(), 1);
    std::vector<uint8_t> bad = d;
    bad[0] = 2;
    EXPECT_EQ(Download(bad), 0x706u);
    bad = d;
    bad.pop_back();
    EXPECT_EQ(Download(bad), 0x705u);
    EXPECT_EQ(Download(std::vector<uint8_t>(63, 3)), 0x705u);
    // Still the version from before the three refused downloads: a refusal does not count.
    EXPECT_EQ(server.SymbolVersion(), 1);
}

TEST_F(Dispatch, OnlineChangeKeepsHandlesThatStillResolve) {
    ASSERT_EQ(Download(Table().Download()), 0u);
    const uint32_t count = server.Search("MAIN.count");
    const uint32_t z = server.Search("MAIN.z");
    const uint32_t member = server.Search("MAIN.st.b");
    const uint32_t kept = server.Search("MAIN.st.a");
    ASSERT_TRUE(member & kPexDynamicHandleBit);
    ASSERT_TRUE(kept & kPexDynamicHandleBit);
    // An online change has to keep this number, since a handle of another version is answered with
    // 0x711.
    const uint8_t version = server.SymbolVersion();
    // The same names and one more; the member b shrinks to an INT.
    ASSERT_EQ(Download(OnlineChange(Table(true, 1).Download())), 0u);
    EXPECT_EQ(server.SymbolVersion(), version);
    EXPECT_EQ(server.Search("MAIN.count"), count);
    // MAIN.z was the third symbol and is the fourth in the new table, yet its handle stays.
    // Numbers 0 to 2 are taken, so MAIN.extra gets 3 although it stands before MAIN.z.
    EXPECT_EQ(server.Search("MAIN.z"), z);
    EXPECT_EQ(server.Search("MAIN.extra") & kPexHandleIndexMask, 3u);  // the next number
    PexDynSymbolArrayEntry* e = server.Entry(kept);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->pSym, nullptr);
    // MAIN.st starts at 16 and a is its first member, so the entry is bound to the place a has in
    // the new table.
    EXPECT_EQ(e->iOffs, 16u);
    e = server.Entry(member);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pSym, nullptr);  // unbound: its size changed
    // The entry loses its symbol but not its reference, so the client that holds the handle can
    // still release it, as happens at the end of the test.
    EXPECT_EQ(e->refCnt, 1u);
    EXPECT_EQ(server.UnboundDynSymbols(), 1u);
    EXPECT_EQ(server.Read(member, 4).result, 0x722u);
    // The value is written straight into memory, so the read proves that the kept handle reaches
    // the right bytes and not just that its entry exists.
    StoreU32(server.Data(0x4020) + 16, 77);
    SentAnswer a = server.Read(kept, 4);
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(LoadU32(a.data.data()), 77u);
    // A table without MAIN.st: its member is removed.
    B t;
    t.AddSymbol("MAIN.count", t.TypeByName("DINT"), 0x4020, 0);
    ASSERT_EQ(Download(OnlineChange(t.Download())), 0u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexSymbolDownload2 (Online Change) Symbol '%s' removed"));
    // Both member handles are unbound now, while MAIN.count keeps its handle through a second
    // change.
    EXPECT_EQ(server.Entry(kept)->pSym, nullptr);
    EXPECT_EQ(server.Search("MAIN.count"), count);
    EXPECT_EQ(Write(0xF006, 0, {}), 0x711u);  // handle 0 has no version
    EXPECT_EQ(server.ReleaseDynSymbolHandle(kept, nullptr), 0u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(member, nullptr), 0u);
    // Releasing the last reference also takes an unbound entry out of this count.
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
}

TEST_F(Dispatch, ReadGroups) {
    EXPECT_EQ(Read(0xF00F, 0, 64).result, 0x710u);  // no table yet
    ASSERT_EQ(Download(Table().Download()), 0u);
    // The answer has one of two sizes and does not fill what was asked for: 24 bytes for a read
    // length of 40, 64 bytes for 64 or 100, and an error below 24.
    EXPECT_EQ(Read(0xF00F, 0, 40).data.size(), 24u);
    EXPECT_EQ(Read(0xF00F, 0, 64).data.size(), 64u);
    EXPECT_EQ(Read(0xF00F, 0, 100).data.size(), 64u);
    EXPECT_EQ(Read(0xF00F, 0, 23).result, 0x705u);
    SentAnswer info = Read(0xF00F, 0, 24);
    // The first word counts the symbols, and Table without the extra one has three.
    EXPECT_EQ(LoadU32(info.data.data()), 3u);
    server.SetOptions(1);
    SentAnswer a = Read(0xF098, 1, 2);
    // Option 1 is a single byte even when two are asked for; offset 0 below answers with four.
    EXPECT_EQ(a.data, std::vector<uint8_t>({1}));
    EXPECT_EQ(Read(0xF098, 1, 0).result, 0x705u);
    EXPECT_EQ(Read(0xF098, 2, 4).result, 0x703u);
    EXPECT_EQ(Read(0xF098, 0, 4).data.size(), 4u);
    const uint32_t count = server.Search("MAIN.count");
    EXPECT_EQ(Read(0xF0A0, count, 8).result, 0x722u);
    EXPECT_EQ(Read(0xF014, 0, 4).result, 0x704u);
    EXPECT_EQ(Read(0xF019, 0, 4).result, 0x70Eu);
    EXPECT_EQ(Read(0x1234, 0, 4).result, 0x701u);
    EXPECT_EQ(Read(0xF012, count, 8).result, 0x706u);  // no address leaves
    a = Read(0xF008, 0, 4);
    EXPECT_EQ(a.data, std::vector<uint8_t>({server.SymbolVersion()}));
    // By handle, and a handle of an older version.
    StoreU32(server.Data(0x4020), 5);
    a = Read(0xF005, count, 4);
    EXPECT_EQ(LoadU32(a.data.data()), 5u);
    // The table is the same, but this plain download raises the version, so the handle taken
    // before it is refused although its symbol is unchanged.
    ASSERT_EQ(Download(Table().Download()), 0u);
    EXPECT_EQ(Read(0xF005, count, 4).result, 0x711u);
    // The uploads: every symbol, one, and from an index on.
    const uint32_t bytes = server.SymbolData()->pSymTables->m_nSymSize;
    // The upload of all symbols is not cut to fit: one byte less than the total is an error.
    EXPECT_EQ(Read(0xF00B, 0, bytes).data.size(), bytes);
    EXPECT_EQ(Read(0xF00B, 0, bytes - 1).result, 0x705u);
    a = Read(0xF00B, 1, 512);
    // A single symbol comes as one entry whose first word is its own length, which must equal the
    // size of the answer.
    EXPECT_EQ(a.data.size(), LoadU32(a.data.data()));
    EXPECT_EQ(Read(0xF00B, 0x80000000u | 3, 512).result, 0x705u);
    // The top bit selects the upload from an index on, and the lower bits are the index. An empty
    // answer here is a success and not an error.
    a = Read(0xF00B, 0x80000000u | 4, 512);
    EXPECT_EQ(a.result, 0u);
    EXPECT_TRUE(a.data.empty());
    EXPECT_EQ(Read(0xF00E, 0, 1u << 16).result, 0u);
    EXPECT_EQ(Read(0xF091, 0, 8).result, 0x718u);  // no client lists
}

TEST_F(Dispatch, ReadWriteGroups) {
    ASSERT_EQ(Download(Table().Download()), 0u);
    EXPECT_EQ(ReadWrite(0xF003, 0, 3, Name("MAIN.count")).result, 0x705u);
    // With exactly four bytes the answer is the handle alone; a larger read length brings the
    // whole record.
    SentAnswer a = ReadWrite(0xF003, 0, 4, Name("MAIN.count"));
    ASSERT_EQ(a.result, 0u);
    const uint32_t count = LoadU32(a.data.data());
    EXPECT_EQ(count, server.Search("MAIN.count"));
    a = ReadWrite(0xF003, 0, 64, Name("MAIN.count"));
    ASSERT_EQ(a.result, 0u);
    // The record is 14 bytes of fixed fields, the type name and a NUL: 14 + 4 + 1 = 19 for DINT.
    ASSERT_EQ(a.data.size(), 4u + 15u);
    EXPECT_EQ(LoadU32(a.data.data() + 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data() + 14)), "DINT");
    EXPECT_EQ(ReadWrite(0xF003, 0, 4, Name("NOPE")).result, 0x710u);
    EXPECT_EQ(ReadWrite(0xF011, 0, 4, std::vector<uint8_t>(500, 'a')).result, 0x706u);
    // A read length of 4 asks for the size of the type entry alone. A length of 8 is neither that
    // nor enough for the entry and fails; with 4096 the answer has just the size reported here.
    a = ReadWrite(0xF011, 0, 4, Name("ST"));
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(ReadWrite(0xF011, 0, 8, Name("ST")).result, 0x705u);
    EXPECT_EQ(ReadWrite(0xF011, 0, 4096, Name("ST")).data.size(), LoadU32(a.data.data()));
    EXPECT_EQ(ReadWrite(0xF090, 0, 4, std::vector<uint8_t>(7, 0)).result, 0x705u);
    EXPECT_EQ(ReadWrite(0xF090, 0, 4, std::vector<uint8_t>(8, 0)).data, std::vector<uint8_t>(4, 0));
    // By name: written, the temporary handle released again.
    const uint32_t member = server.Search("MAIN.st.b");
    PexDynSymbolArrayEntry* e = server.Entry(member);
    const uint32_t refs = e->refCnt;
    std::vector<uint8_t> data = Name("MAIN.st.b");
    // The NUL ends the name, and what follows is the value to write. The later request without
    // such bytes reads the symbol instead.
    data.push_back(0);
    for (uint8_t v : {0x11, 0x22, 0x33, 0x44}) data.push_back(v);
    a = ReadWrite(0xF004, 0, 0, data);
    EXPECT_EQ(a.result, 0u);
    // MAIN.st starts at 16 and b lies 4 bytes into it, so the value is at 20, lowest byte first.
    EXPECT_EQ(LoadU32(server.Data(0x4020) + 20), 0x44332211u);
    EXPECT_EQ(e->refCnt, refs);
    a = ReadWrite(0xF004, 0, 4, Name("MAIN.st.b"));
    EXPECT_EQ(LoadU32(a.data.data()), 0x44332211u);
    EXPECT_EQ(e->refCnt, refs);
    // The answer is exactly 12 bytes, with the offset at 4 and the size at 8; 11 bytes are refused
    // and not filled in part.
    a = ReadWrite(0xF007, 0, 12, Name("MAIN.st.b"));
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(LoadU32(a.data.data() + 4), 20u);
    EXPECT_EQ(LoadU32(a.data.data() + 8), 4u);
    EXPECT_EQ(ReadWrite(0xF007, 0, 11, Name("MAIN.st.b")).result, 0x705u);
    EXPECT_EQ(ReadWrite(0xF0A0, 0, 8, Name("MAIN.count")).result, 0x722u);
    // JSON requests: the text with its NUL.
    EXPECT_EQ(ReadWrite(0xF070, 0, 8, Name("{}")).result, 0x706u);
    a = ReadWrite(0xF070, 0, 8, {'{', '}', 0});
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{'{', '}', 0}));
    // Release by handle: a dynamic handle goes.
    EXPECT_EQ(Write(0xF006, member, {}), 0u);
    // Takes back just the one reference that the search above had added.
    EXPECT_EQ(e->refCnt, refs - 1);
    EXPECT_EQ(Write(0xF006, 0, {1, 2, 3}), 0x705u);
    // Options.
    EXPECT_EQ(Write(0xF098, 1, {1}), 0u);
    EXPECT_EQ(Read(0xF098, 1, 1).data, std::vector<uint8_t>({1}));
    EXPECT_EQ(Write(0xF098, 0, {1, 2}), 0x705u);
    EXPECT_EQ(Write(0xF014, 0, {1}), 0x704u);
    EXPECT_EQ(Write(0x1234, 0, {1}), 0x701u);
}

// The handle record of 0xF003 for what a client names below a symbol: the
// size and type name of the data type the place has, as a symbol's.
TEST_F(Dispatch, HandleRecordsNameTheTypeOfTheirPlace) {
    B t;
    const int real = t.TypeByName("REAL"), in = t.TypeByName("INT");
    const int pt = t.Struct("ST_POINT", {{"x", real}, {"y", real}});
    const int outer = t.Struct("ST_OUTER", {{"k", in}, {"p", pt}});
    const int bit = t.Alias("BIT", t.TypeByName("BOOL"));
    // A bit-sized member counts size and offset in bits: f1 has size 1 and offset 1, while the
    // struct as a whole is set to one byte.
    t.TypeAt(bit).size = 1;
    const int flags = t.Struct("ST_FLAGS", {{"f0", bit}, {"f1", bit}}, {B::kBitSized | 0x2, B::kBitSized | 0x2});
    t.TypeAt(flags).members[1].offs = 1;
    t.TypeAt(flags).size = 1;
    t.AddSymbol("MAIN.point", pt, 0x4020, 0);
    t.AddSymbol("MAIN.outer", outer, 0x4020, 8);
    // The bounds are 1 to 4, so element 2 is the second one and lies at 20 + 2 = 22.
    t.AddSymbol("MAIN.steps", t.Array(in, {{1, 4}}), 0x4020, 20);
    t.AddSymbol("MAIN.label", t.String(20), 0x4020, 28);
    t.AddSymbol("MAIN.flags", flags, 0x4020, 50);
    ASSERT_EQ(Download(t.Download()), 0u);
    struct Case {
        const char* name;
        uint32_t size;
        const char* type;
    };
    // The symbol entry of the same places by name (0xF009) and by handle
    // (0xF024): group, offset, size, type id, name, type name.
    struct Entry {
        const char* name;
        uint32_t group, offset, size, typeId;
        const char* type;
    };
    // Offsets are the symbol's plus the path: MAIN.outer.p.y is 8 + 2 + 4 = 14, as no padding
    // follows the INT k, and MAIN.label[3] is 28 + 3 = 31 because strings count from 0. A bit is
    // given in group 0x4021 with a bit offset, 50 * 8 + 1 = 401.
    const Entry entries[] = {
        {"MAIN.point.x", 0x4020, 0, 4, 4, "REAL"},
        {"MAIN.outer.p.y", 0x4020, 14, 4, 4, "REAL"},
        {"MAIN.outer.p", 0x4020, 10, 8, 65, "ST_POINT"},
        {"MAIN.steps[2]", 0x4020, 22, 2, 2, "INT"},
        {"MAIN.steps[2-3]", 0x4020, 22, 4, 2, "INT"},
        {"MAIN.label[3]", 0x4020, 31, 1, 16, "SINT"},
        {"MAIN.flags.f1", 0x4021, 50 * 8 + 1, 1, 33, "BIT"},
    };
    for (const Entry& c : entries) {
        SCOPED_TRACE(c.name);
        const SentAnswer byName = ReadWrite(0xF009, 0, 4096, Name(c.name));
        ASSERT_EQ(byName.result, 0u);
        const uint32_t h = server.Search(c.name);
        ASSERT_TRUE(h & kPexDynamicHandleBit);
        const SentAnswer byHandle = Read(0xF024, h, 4096);
        ASSERT_EQ(byHandle.result, 0u);
        // Both ways to the entry have to give the same fields, so one set of checks serves the two
        // answers.
        for (const SentAnswer* a : {&byName, &byHandle}) {
            const uint8_t* e = a->data.data();
            // Must stay fatal and come first: the accessors below read fixed fields from the raw
            // bytes.
            ASSERT_GE(a->data.size(), 33u);
            ASSERT_EQ(sym::Length(e), a->data.size());
            EXPECT_EQ(sym::Group(e), c.group);
            EXPECT_EQ(sym::Offset(e), c.offset);
            EXPECT_EQ(sym::Size(e), c.size);
            EXPECT_EQ(sym::DataType(e), c.typeId);
            EXPECT_EQ(std::string(sym::Name(e), sym::NameLength(e)), c.name);
            EXPECT_EQ(std::string(sym::TypeName(e), sym::TypeLength(e)), c.type);
        }
        // A read length one byte short: the entry cut to it.
        const SentAnswer cut = Read(0xF024, h, static_cast<uint32_t>(byHandle.data.size() - 1));
        ASSERT_EQ(cut.result, 0u);
        // The remaining bytes are the same, so the length inside the entry still tells the full
        // size and differs from that of the answer.
        EXPECT_EQ(cut.data, std::vector<uint8_t>(byHandle.data.begin(), byHandle.data.end() - 1));
        // Gives back the reference taken by the search, so that no entry stays in use between the
        // cases.
        EXPECT_EQ(Write(0xF006, h, {}), 0u);
    }
    // An entry not in use, and one of a parameter.
    const uint32_t x = server.Search("MAIN.point.x");
    EXPECT_EQ(Write(0xF006, x, {}), 0u);
    // The version in the handle is still the current one, so the answer is 0x710 for an unused
    // entry and not 0x711 for an old handle.
    EXPECT_EQ(Read(0xF024, x, 4096).result, 0x710u);
    const uint32_t y = server.Search("MAIN.point.y");
    // Set by hand, as the table built here has no parameters. It goes back to 0 before the
    // release, so the entry is released as the ordinary one it was.
    server.Entry(y)->pidOffs = 0x1234;
    EXPECT_EQ(Read(0xF024, y, 4096).result, 0x70Eu);
    server.Entry(y)->pidOffs = 0;
    EXPECT_EQ(Write(0xF006, y, {}), 0u);

    // A range such as [2-3] doubles the size to 4 but keeps INT as the type name. The first case
    // is a plain symbol and has to give the same kind of record as the places below one.
    const Case cases[] = {
        {"MAIN.point", 8, "ST_POINT"},         {"MAIN.point.x", 4, "REAL"},
        {"MAIN.outer.p.y", 4, "REAL"},         {"MAIN.outer.p", 8, "ST_POINT"},
        {"MAIN.steps[2]", 2, "INT"},           {"MAIN.steps[2-3]", 4, "INT"},  // the elements' type
        {"MAIN.label[3]", 1, "SINT"},          {"MAIN.flags.f1", 1, "BIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SentAnswer a = ReadWrite(0xF003, 0, 256, Name(c.name));
        ASSERT_EQ(a.result, 0u);
        // Fifteen bytes are a record with an empty type name. Anything shorter would make the
        // reads at 4 and 12 run past the data.
        ASSERT_GE(a.data.size(), 15u);
        const uint32_t n = LoadU16(a.data.data() + 12);
        ASSERT_EQ(a.data.size(), n + 15u);
        EXPECT_EQ(LoadU32(a.data.data() + 4), c.size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data() + 14), n), c.type);
        EXPECT_EQ(a.data.back(), 0);
        // The handle in the record holds a reference like one from a search, so it is released
        // too.
        EXPECT_EQ(Write(0xF006, LoadU32(a.data.data()), {}), 0u);
    }
}

}  // namespace

// The symbol entry of a dynamic handle names the place as the table
// rebuilds it, whatever case the client wrote: behind pointers, a method
// and a notification pair with their arguments, a "DEREF OF" companion,
// properties, bits behind a pointer.
TEST(DispatchNames, DynamicEntriesNameTheirPlaceAsTheTableDoes) {
    B t;
    const int real = t.TypeByName("REAL"), in = t.TypeByName("INT"), dint = t.TypeByName("DINT");
    const int point = t.Struct("ST_POINT", {{"x", real}, {"y", real}});
    const int holder = t.Struct("ST_HOLD", {{"n", dint}, {"pt", t.Pointer(point)}});
    const int fb = t.Struct("FB_T", {{"q", in}, {"r", in}});
    // The hex text a client puts in parentheses carries the arguments flagged 0x1: two bytes such
    // as 0A0B for in of Get, one byte such as F1 for v of Set.
    t.TypeAt(fb).methods = {B::Method{"Reset", 0, 0, {}},
                            B::Method{"Get", 0, 4, {{"in", 2, 0x1}, {"out", 4, 0x2}}},
                            B::Method{"Set", 0, 4, {{"v", 1, 0x1}, {"done", 2, 0x2}}}};
    const int handle = t.Struct("ST_H", {{"h", dint}});
    // The result is not kept because the server finds this type by its name. ST_H is no pointer,
    // and MAIN.h^ can resolve only through this companion.
    t.Struct("DEREF OF ST_H", {{"v", dint}, {"w", dint}});
    t.AddSymbol("MAIN.pt", t.Pointer(point), 0x4020, 0);
    t.AddSymbol("MAIN.hold", holder, 0x4020, 16);
    t.AddSymbol("FB1", fb, 0x4020, 32);
    t.AddSymbol("MAIN.h", handle, 0x4020, 40);
    // Properties on the item, of the type, behind a member and a pointer;
    // bits behind a pointer.
    const int fbp = t.Struct("FB_P", {{"q", in}, {"Value", in}}, {0, B::kPropertyItem});
    // The accessors belong to the member Value by name, with __get and __set put in front, and the
    // 2 bytes passed are the size of its INT.
    t.TypeAt(fbp).methods = {B::Method{"__getValue", 0, 2, {}}, B::Method{"__setValue", 0, 0, {{"v", 2, 0x1}}}};
    const int hp = t.Struct("ST_HP", {{"n", dint}, {"fb", fbp}}, {0, B::kPropertiesBehind});
    const int bit = t.Alias("BIT", t.TypeByName("BOOL"));
    t.TypeAt(bit).size = 1;
    const int flags = t.Struct("ST_FLAGS", {{"f0", bit}, {"f1", bit}}, {B::kBitSized | 0x2, B::kBitSized | 0x2});
    t.TypeAt(flags).members[1].offs = 1;
    t.TypeAt(flags).size = 1;
    const int deep = t.Struct("ST_DEEP", {{"k", dint}, {"fl", flags}});
    t.AddSymbol("FBP", fbp, 0x4020, 64, 0x80);
    // The same type as FBP but without 0x80 on the symbol; the property has to be found either
    // way.
    t.AddSymbol("FBQ", fbp, 0x4020, 72);
    t.AddSymbol("MAIN.hp", hp, 0x4020, 80);
    t.AddSymbol("MAIN.pf", t.Pointer(flags), 0x4020, 96);
    t.AddSymbol("MAIN.pd", t.Pointer(deep), 0x4020, 104);
    t.AddSymbol("MAIN.pfb", t.Pointer(fbp), 0x4020, 112);
    // A member that fills what the pointer points to, itself a pointer.
    const int only = t.Struct("ST_ONLY", {{"q", t.Pointer(point)}});
    // The struct and its only member q cover the same bytes, so place and size cannot tell them
    // apart. MAIN.po^ must be named as the struct and not as MAIN.po^.q.
    t.AddSymbol("MAIN.po", t.Pointer(only), 0x4020, 120);
    auto d = t.Download();
    ValueServer server;
    // No pointer in this memory is given a target, so the names have to come from the table
    // without following one.
    server.AddArea(0x4020, 256);
    NuxAddress client = ValueServer::Client();
    // Built and installed directly, without a download indication. The block has to be checked
    // before Install gets it.
    PexSymbolData* block = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    ASSERT_NE(block, nullptr);
    server.Install(block);
    struct Case {
        const char* asked;
        const char* named;
    };
    // The right column has the spelling of the table, also for the type in angle brackets. Hex
    // arguments have no spelling there and come back in lower case, so 0A0B becomes 0a0b.
    const Case cases[] = {
        {"main.PT^", "MAIN.pt^"},
        {"main.PT^.Y", "MAIN.pt^.y"},
        {"MAIN.HOLD.PT^.x", "MAIN.hold.pt^.x"},
        {"fb1#reset", "FB1#Reset"},
        {"FB1#GET(0A0B)#SET(F1)", "FB1#Get(0a0b)#Set(f1)"},
        {"fb1#get(ABCD)", "FB1#Get(abcd)"},
        {"main.H^", "MAIN.h^"},
        {"main.hold.N", "MAIN.hold.n"},
        {"fbp.VALUE", "FBP.Value"},
        {"fbp.<fb_p>VALUE", "FBP.<FB_P>Value"},
        {"fbq.value", "FBQ.Value"},
        {"main.HP.fb.value", "MAIN.hp.fb.Value"},
        {"main.pfb^.value", "MAIN.pfb^.Value"},
        {"main.PF^.F1", "MAIN.pf^.f1"},
        {"main.pd^.FL.f0", "MAIN.pd^.fl.f0"},
        {"main.po^", "MAIN.po^"},
        {"main.po^.Q^.x", "MAIN.po^.q^.x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const uint32_t h = server.Search(c.asked);
        // A place below a symbol must come with a dynamic handle, since the calls that follow look
        // up its entry.
        ASSERT_TRUE(h & kPexDynamicHandleBit);
        server.PexReadInd(&client, 3, 0xF024, h, 4096);
        const SentAnswer a = server.answers.back();
        ASSERT_EQ(a.result, 0u);
        ASSERT_GE(a.data.size(), 33u);
        const uint8_t* e = a.data.data();
        EXPECT_EQ(std::string(sym::Name(e), sym::NameLength(e)), c.named);
        char text[512];
        EXPECT_EQ(server.GetDynSymbolName(server.Entry(h), text, sizeof text, server.SymbolData()),
                  std::strlen(c.named));
        EXPECT_EQ(std::string(text), c.named);
        // No buffer: the length alone; too small a buffer: nothing.
        EXPECT_EQ(server.GetDynSymbolName(server.Entry(h), nullptr, 0, server.SymbolData()), std::strlen(c.named));
        // The size passed leaves no room for the NUL: MAIN.pt^ has 8 characters and needs 9 bytes.
        EXPECT_EQ(server.GetDynSymbolName(server.Entry(h), text, static_cast<uint32_t>(std::strlen(c.named)),
                                          server.SymbolData()),
                  0u);
        // Released in each round, so the next search does not build on a reference left by this
        // one.
        server.ReleaseDynSymbolHandle(h, nullptr);
    }
}
