// Symbol names: the search with its prefix rules and shared entries, and
// the parser's members, static members, arrays, ranges, strings, pointers,
// references, variants and type handles, against the builder's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/symbol_test_support.h"
#include "pex/symbols/variant_record.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// The log keeps format strings before their arguments are filled in, so these constants carry the
// bare '%s' and must match the parser's text character for character.
constexpr char kIndexMessage[] = "CPexWatchServerR0::PexParseSymbol('%s') invalid array index!";
constexpr char kNoHandles[] = "CPexWatchServerR0::PexParseSymbol no more unused handles!";

// Keeps what the search hands the parser; group 0x4040 maps to a buffer.
class NameServer : public SymbolTestServer {
public:
    // Parallel lists: one element in each per parser call that carries a symbol. Calls without a
    // symbol are passed on but not recorded, so a size of 1 means one search reached the parser
    // with one symbol.
    std::vector<std::string> subNames, typeNames, symbols;
    // Backs group 0x4040. Its size is also the bound that GetSymbolValueAddress checks, so a test
    // that needs more room only has to grow this vector.
    std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0);
    // The texts are copied by pointer and length because PexText carries its own length. Recording
    // comes before forwarding, so a parse that fails still leaves its arguments here.
    PexDynSymbolArrayEntry* PexParseSymbol(const PexParseCall& call) override {
        if (call.symbol) {
            subNames.emplace_back(call.subName.p, call.subName.n);
            typeNames.emplace_back(call.typeName.p, call.typeName.n);
            symbols.emplace_back(sym::Name(call.symbol->symbol));
        }
        return SymbolTestServer::PexParseSymbol(call);
    }
    void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* length) override {
        // The sum is formed in 64 bits so that a large offset cannot wrap round to a small one.
        // Offset 4090 with length 6 ends exactly at 4096 and passes; length 7 gives null.
        if (group != 0x4040 || uint64_t(offset) + *length > memory.size()) return nullptr;
        return memory.data() + offset;
    }
    // Runs the search by length, without relying on a terminator. A nonzero result holds one
    // reference that the caller gives back with ReleaseDynSymbolHandle if the test checks the
    // pool; alwaysNew set to 1 asks for an entry of its own even when an equal name is held.
    uint32_t Search(const std::string& name, uint32_t* error = nullptr, uint32_t alwaysNew = 0) {
        uint32_t e = 0x710;
        uint32_t h = PexSearchSymbol(name.data(), static_cast<uint32_t>(name.size()), error ? error : &e, nullptr,
                                     nullptr, alwaysNew, -1);
        return h;
    }
    PexDynSymbolArrayEntry* Entry(uint32_t handle) { return PexGetDynSymbolArrayEntry(handle, nullptr); }
};

// Each test describes its types and symbols in t, calls Load once, and then searches through
// server. Types or symbols added after Load do not reach the server, because the download is built
// from t at that moment.
class SymbolNames : public ::testing::Test {
protected:
    NameServer server;
    B t;
    // Type numbers in the builder, not sizes. They are initialised from t, so t has to stay
    // declared above them.
    int INT = t.TypeByName("INT");
    int DINT = t.TypeByName("DINT");

    // Builds the download, turns it into a symbol block and installs it. The entries argument sets
    // how many dynamic entries the pool has; a search with a dereference takes more than one of
    // them. The returned block belongs to the running server and is for inspection only.
    PexSymbolData* Load(uint32_t tableFlags = 0x4, uint32_t entries = 200) {
        std::vector<uint8_t> d = t.Download(tableFlags, entries);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        // An EXPECT and not an ASSERT, since ASSERT returns without a value and cannot be used in
        // a function that returns a pointer.
        EXPECT_NE(b, nullptr);
        server.Install(b);
        server.SetOptions(1);
        return b;
    }
    // Gives an empty string for a missing entry or type, so a failed search shows up as a text
    // mismatch and not as a crash.
    const char* TypeNameOf(const PexDynSymbolArrayEntry* e) {
        return e && e->pDType ? dt::Name(static_cast<const uint8_t*>(e->pDType)) : "";
    }
};

TEST_F(SymbolNames, SearchHandsTheRestToTheParserWithTheDeclaredType) {
    int inner = t.Struct("ST_IN", {{"b", INT}});
    int outer = t.Struct("ST_OUT", {{"a", inner}, {"c", DINT}});
    t.AddSymbol("MAIN", outer, 0x4020, 0);
    t.AddSymbol("PLAIN", DINT, 0x4020, 100);
    Load();
    // An arbitrary start value: finding it unchanged afterwards shows that a successful search
    // does not write the error at all.
    uint32_t error = 0x1234;
    const uint32_t plain = server.Search("PLAIN", &error);
    // A bare symbol name gets a handle with the table version in the top byte and a small number
    // below it, version 5 giving 0x05000001. No parser call and no dynamic entry are involved,
    // which the next checks confirm.
    EXPECT_EQ(plain, (uint32_t(server.SymbolVersion()) << 24) | 1u);
    EXPECT_EQ(error, 0x1234u);  // untouched
    EXPECT_TRUE(server.subNames.empty());
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
    const uint32_t h = server.Search("MAIN.a.b");
    ASSERT_NE(h, 0u);
    ASSERT_EQ(server.subNames.size(), 1u);
    // The rest keeps its leading dot: the parser needs the separator to tell a member from an
    // index, a dereference or a method.
    EXPECT_EQ(server.subNames[0], ".a.b");
    EXPECT_EQ(server.typeNames[0], "ST_OUT");
    // Not terminated and 500 long: refused, no message.
    server.log.formats.clear();
    std::string longName(500, 'x');
    EXPECT_EQ(server.Search(longName), 0u);
    EXPECT_TRUE(server.log.formats.empty());
    // Trailing NULs are not part of the name.
    std::string padded = std::string("MAIN.c") + std::string(3, '\0');
    const uint32_t c = server.Search(padded);
    ASSERT_NE(c, 0u);
    // Nine characters went in and six are kept, the length of "MAIN.c".
    EXPECT_EQ(server.Entry(c)->symNameLength, 6u);
    EXPECT_EQ(server.Search("NOSUCH.x"), 0u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexSearchSymbol('%s') symbol not found!"));
}

TEST_F(SymbolNames, LongestPrefixOnlyWithTheTableFlag) {
    int inner = t.Struct("ST_C", {{"c", INT}});
    int outer = t.Struct("ST_B", {{"B", inner}});
    t.AddSymbol("A", outer, 0x4020, 0);
    t.AddSymbol("A.B", inner, 0x4020, 10);
    // A fresh server for each flag set, because the recorded calls are indexed from 0 and the
    // fixture's own server is never loaded here.
    for (uint32_t flags : {0x4u | 0x10u, 0x4u}) {
        NameServer fresh;
        std::vector<uint8_t> d = t.Download(flags, 50);
        PexSymbolData* b = fresh.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        fresh.Install(b);
        const uint32_t h = fresh.Search("A.B.c");
        ASSERT_NE(h, 0u);
        ASSERT_EQ(fresh.subNames.size(), 1u);
        // Both readings of "A.B.c" are valid, and the offsets tell them apart. With 0x10 the
        // longer symbol "A.B" at 10 wins and only ".c" is left; without it the first symbol "A" at
        // 0 is taken and B is walked as a member of ST_B.
        if (flags & 0x10) {
            EXPECT_EQ(fresh.subNames[0], ".c");
            EXPECT_EQ(fresh.symbols[0], "A.B");
            EXPECT_EQ(fresh.Entry(h)->iOffs, 10u);
        } else {
            EXPECT_EQ(fresh.subNames[0], ".B.c");
            EXPECT_EQ(fresh.symbols[0], "A");
            EXPECT_EQ(fresh.Entry(h)->iOffs, 0u);
        }
    }
}

TEST_F(SymbolNames, EqualNamesShareOneEntryAndOverridesRestoreTheName) {
    int st = t.Struct("ST_X", {{"x", INT}, {"y", DINT}});
    // Has a member x like ST_X but as a DINT, so the size found for x shows which of the two types
    // was used: 4 bytes for T, 2 for ST_X.
    int other = t.Struct("T", {{"x", DINT}});
    (void)other;
    t.AddSymbol("MAIN", st, 0x4020, 0);
    PexSymbolData* b = Load();
    const uint32_t first = server.Search("MAIN.y");
    // Differs from the first name only in case. Both searches must meet in one entry whose count
    // goes to 2, and each of them then owes a release.
    const uint32_t second = server.Search("main.Y");
    EXPECT_EQ(first, second);
    EXPECT_EQ(server.Entry(first)->refCnt, 2u);
    EXPECT_EQ(b->nUsedDynSymbol, 1);
    // With alwaysNew the held entry is passed over: a different handle comes back and a second
    // entry is in use.
    const uint32_t third = server.Search("MAIN.y", nullptr, 1);
    EXPECT_NE(third, first);
    EXPECT_EQ(b->nUsedDynSymbol, 2);

    std::string overridden = "<T>MAIN.x";
    // Called directly and not through Search, so that the search gets the writable buffer of a
    // non-const string. The check at the end proves that the buffer reads the same afterwards,
    // even though the type prefix had to be split off.
    const uint32_t h = server.PexSearchSymbol(overridden.data(), static_cast<uint32_t>(overridden.size()), nullptr,
                                              nullptr, nullptr, 0, -1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(server.typeNames.back(), "T");
    EXPECT_EQ(server.Entry(h)->size, 4u);  // x of T is a DINT
    EXPECT_EQ(overridden, "<T>MAIN.x");
}

TEST_F(SymbolNames, ArrayElementsRangesAndStringCharacters) {
    // Each dimension is a lower bound and a count, not two bounds: {1, 5} is [1..5], {0, 10} is
    // [0..9] and {1, 9} is [1..9].
    t.AddSymbol("A15", t.Array(INT, {{1, 5}}), 0x4020, 100);
    t.AddSymbol("A09", t.Array(INT, {{0, 10}}), 0x4020, 200);
    t.AddSymbol("A19", t.Array(INT, {{1, 9}}), 0x4020, 300);
    t.AddSymbol("A2", t.Array(INT, {{0, 2}, {0, 3}}), 0x4020, 400);
    t.AddSymbol("S80", t.String(80), 0x4020, 500);
    t.AddSymbol("RT", t.Array(t.TypeByName("REAL"), {{0, 10}}), 0x4020, 600);
    Load();
    // Offsets follow from the lower bound and the element size. A15[3] is 100 + (3 - 1) * 2 = 104;
    // A09[2-4] starts at 200 + 2 * 2 and covers three INTs; A2[1,2] is row-major, 400 + (1 * 3 +
    // 2) * 2 = 410. String characters count from 0, so S80[5] is 505.
    struct {
        const char* name;
        uint32_t offset, size;
    } good[] = {{"A15[3]", 104, 2},  {"A09[2-4]", 204, 6}, {"A2[1,2]", 410, 2}, {"A2[1, 2]", 410, 2},
                {"S80[5]", 505, 1},  {"RT[t]", 600, 4}};
    for (const auto& c : good) {
        uint32_t error = 0;
        const uint32_t h = server.Search(c.name, &error);
        ASSERT_NE(h, 0u) << c.name;
        const PexDynSymbolArrayEntry* e = server.Entry(h);
        EXPECT_EQ(e->iGroup, 0x4020u) << c.name;
        EXPECT_EQ(e->iOffs, c.offset) << c.name;
        EXPECT_EQ(e->size, c.size) << c.name;
    }
    EXPECT_STREQ(TypeNameOf(server.Entry(server.Search("S80[5]"))), "SINT");
    const PexDynSymbolArrayEntry* sampled = server.Entry(server.Search("RT[t]"));
    // An oversampled index keeps the plain element's address and size and puts the sampling data
    // into the selection: first the array's element count, 10, then the element size 4 with a
    // marker bit. The bit is 0x40000000 for "t" and 0x80000000 for "Tx".
    EXPECT_EQ(LoadU32(sampled->selection), 10u);
    EXPECT_EQ(LoadU32(sampled->selection + 4), 4u | 0x40000000u);
    EXPECT_EQ(LoadU32(server.Entry(server.Search("RT[Tx]"))->selection + 4), 4u | 0x80000000u);

    // An index outside an array's bounds, a reversed range or an oversized number gives 0x721 and
    // the index message. Malformed text gives 0x710 without it, and so does a character outside
    // the string: STRING(80) has places 0 to 80, so 81 is the first one refused.
    struct {
        const char* name;
        uint32_t error;
        bool message;
    } bad[] = {{"A19[8-10]", 0x721, true}, {"A19[0]", 0x721, true}, {"A09[4-2]", 0x721, true},
               {"S80[81]", 0x710, false},  {"A15[3", 0x710, false}, {"A15[3]x", 0x710, false},
               {"A09[99999999999]", 0x721, true},
               // The cursor moves by the number as printed again: "007" by one.
               {"A09[007]", 0x710, false},
               // A partial index needs an "OF ARRAY" element in the type's name.
               {"A2[1]", 0x710, false}};
    for (const auto& c : bad) {
        // Cleared per row, or a message from an earlier row would satisfy this one.
        server.log.formats.clear();
        // A refused name must not keep an entry, so the used count is compared before and after
        // each row.
        const int32_t used = server.SymbolData()->nUsedDynSymbol;
        uint32_t error = 0x710;
        EXPECT_EQ(server.Search(c.name, &error), 0u) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(server.Logged(kIndexMessage), c.message) << c.name;
        EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, used);
    }
}

TEST_F(SymbolNames, PointersReferencesAndTypeHandles) {
    int st = t.Struct("ST_P", {{"a", DINT}, {"x", INT}});
    // Each of these takes 8 bytes in the image whatever it points to, which is why the entries
    // below have size 8 while the target's size sits in pDeRef.
    t.AddSymbol("p", t.Pointer(INT), 0x4020, 0);
    t.AddSymbol("ps", t.Pointer(st), 0x4020, 8);
    t.AddSymbol("r", t.Reference(INT), 0x4020, 16);
    t.AddSymbol("rs", t.Reference(st), 0x4020, 24);
    t.AddSymbol("x", st, 0x4020, 40);
    Load();
    // A dereference yields two linked entries. The outer one says where the pointer itself lies, 8
    // bytes at offset 0; pDeRef describes the target, with an offset counted from the address the
    // pointer will hold at run time.
    const PexDynSymbolArrayEntry* p = server.Entry(server.Search("p^"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 8u);
    EXPECT_EQ(p->iOffs, 0u);
    ASSERT_NE(p->pDeRef, nullptr);
    EXPECT_EQ(p->pDeRef->iGroup, 0xF014u);
    EXPECT_EQ(p->pDeRef->iOffs, 0u);
    EXPECT_EQ(p->pDeRef->size, 2u);

    const PexDynSymbolArrayEntry* px = server.Entry(server.Search("ps^.x"));
    ASSERT_TRUE(px && px->pDeRef);
    EXPECT_EQ(px->pDeRef->iGroup, 0xF014u);
    // The member's offset goes to the target entry: x lies behind the 4 bytes of the DINT a. The
    // pointer's own place in the outer entry is not moved by it.
    EXPECT_EQ(px->pDeRef->iOffs, 4u);
    // p points to INT, and the type in angle brackets replaces that for the rest of the path, so x
    // is looked up in ST_P. Bit 0x8000 in the 0xC000 field records the replacement behind "^".
    const PexDynSymbolArrayEntry* po = server.Entry(server.Search("p^<ST_P>.x"));
    ASSERT_TRUE(po && po->pDeRef);
    EXPECT_EQ(po->flags & 0xC000, 0x8000u);
    EXPECT_EQ(po->pDeRef->iOffs, 4u);

    // A reference is followed without any "^" in the name. Its target entry uses group 0xF016,
    // where a pointer's uses 0xF014, so the two kinds stay distinguishable.
    const PexDynSymbolArrayEntry* r = server.Entry(server.Search("r"));
    ASSERT_TRUE(r && r->pDeRef);
    EXPECT_EQ(r->pDeRef->iGroup, 0xF016u);
    EXPECT_EQ(r->pDeRef->iOffs, 0u);
    EXPECT_EQ(r->pDeRef->size, 2u);
    const PexDynSymbolArrayEntry* rx = server.Entry(server.Search("rs.x"));
    ASSERT_TRUE(rx && rx->pDeRef);
    EXPECT_EQ(rx->size, 8u);
    EXPECT_EQ(rx->pDeRef->iGroup, 0xF016u);
    EXPECT_EQ(rx->pDeRef->iOffs, 4u);

    // A trailing "$" asks for a type handle. The entry keeps the address and size of the item
    // itself, here 4 + 2 = 6 bytes for ST_P, and is marked by flag 0x40000.
    const PexDynSymbolArrayEntry* handle = server.Entry(server.Search("x$"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->flags & 0x40000, 0x40000u);
    EXPECT_EQ(handle->size, 6u);
    const PexDynSymbolArrayEntry* memberHandle = server.Entry(server.Search("x.a$"));
    ASSERT_NE(memberHandle, nullptr);
    EXPECT_EQ(memberHandle->size, 4u);
    EXPECT_EQ(memberHandle->iOffs, 40u);
}

TEST_F(SymbolNames, VariantsAreFollowedOnlyInsideWhatTheOwnerVouchesFor) {
    int var = t.VariantType();
    // The builder packs members without padding: b follows the INT directly at offset 2 and the
    // whole type has 6 bytes.
    int st = t.Struct("ST_V", {{"a", INT}, {"b", DINT}});
    // Placed in group 0x4040 at 64 because the parser has to read the variant's record while it
    // resolves the name, and GetSymbolValueAddress serves memory only for that group.
    t.AddSymbol("v", var, 0x4040, 64);
    Load();
    // A record that holds an ST_V inline (6 bytes) by its GUID.
    PexVariantRecord record{};
    // The GUID is what ties the record to ST_V: the declared type of v says nothing about its
    // content, so the record has to be written before the search runs.
    std::memcpy(record.guid, t.Types()[st].guid, 16);
    record.size = 6;
    record.typeCode = 0x41;
    std::memcpy(server.memory.data() + 64, &record, sizeof record);
    const PexDynSymbolArrayEntry* v = server.Entry(server.Search("v^"));
    ASSERT_TRUE(v && v->pDeRef);
    // The entry points behind the 24 bytes that precede the record's data, 64 + 24 = 88. The
    // content's own size of 6 is found on the target entry.
    EXPECT_EQ(v->iOffs, 64u + 24u);
    EXPECT_EQ(v->size, 8u);
    EXPECT_EQ(v->pDeRef->size, 6u);
    EXPECT_EQ(v->pDeRef->flags & 0x20000, 0x20000u);
    const PexDynSymbolArrayEntry* vb = server.Entry(server.Search("v^.b"));
    ASSERT_TRUE(vb && vb->pDeRef);
    EXPECT_EQ(vb->pDeRef->iOffs, 2u);
    // Held behind a pointer the owner does not vouch for: no entry.
    record.flags = kVariantExternal;
    // The address lies in the server's own buffer and is readable, so the refusal below comes from
    // the missing consent and not from a bad pointer.
    const uint8_t* far = server.memory.data() + 1024;
    std::memcpy(record.data, &far, sizeof far);
    std::memcpy(server.memory.data() + 64, &record, sizeof record);
    uint32_t error = 0;
    // An entry for this very name is still held from above. The search fails all the same, so a
    // variant path is judged by the record as it is now and not by an earlier result.
    EXPECT_EQ(server.Search("v^.b", &error), 0u);
    EXPECT_EQ(error, 0x710u);
}

TEST_F(SymbolNames, EntriesRunningOutAndStaticMembers) {
    int st = t.Struct("ST_T", {{"a", INT}, {"x", INT}});
    int p = t.Pointer(st);
    // Only p takes room in the instance; s and q are static and live in symbols of their own.
    // Without an attribute the owner is the type's name T, while q names G as its owner.
    int holder = t.Struct("T", {{"p", p}, {"s", st}, {"q", st}}, {0, B::kStatic, B::kStatic});
    t.TypeAt(holder).members[2].attributes.push_back(B::Attribute{"KyDataItemOwner", "G"});
    t.AddSymbol("MAIN", holder, 0x4020, 0);
    t.AddSymbol("T.s", st, 0x4020, 100);
    // Three entries in all, so that the pool can be brought to its end with two searches.
    PexSymbolData* b = Load(0x4, 3);
    // Leave exactly one entry free.
    std::vector<uint32_t> taken = {server.Search("MAIN.p", nullptr, 1), server.Search("MAIN.p", nullptr, 1)};
    ASSERT_EQ(ListCount(b->listFreeDynSymbol), 1u);
    const PexListHead* firstFree = b->listFreeDynSymbol.next;
    uint32_t error = 0;
    server.log.formats.clear();
    // Needs two entries, one for the pointer and one for its target, with one left. The parse gets
    // the first, fails on the second with 0x716 and has to give the first one back.
    EXPECT_EQ(server.Search("MAIN.p^.x", &error), 0u);
    EXPECT_EQ(error, 0x716u);
    EXPECT_TRUE(server.Logged(kNoHandles));
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), 1u);
    // The returned entry is at the head of the list again, so a failed parse leaves even the order
    // of the free list as it was.
    EXPECT_EQ(b->listFreeDynSymbol.next, firstFree);
    EXPECT_EQ(b->nUsedDynSymbol, 2);

    // A static member: no entry, the redirect name, untouched error.
    const PexSymbolIndexEntry* main = FindSymbolIndexEntry(b, "MAIN", 4);
    // The parser is called directly to see the redirect before the search acts on it. The owner's
    // name replaces everything in front of the static member: ".s.x" becomes "T.s.x", and ".q.x"
    // becomes "G.q.x" through the attribute.
    for (const auto& [sub, redirect] : {std::pair<const char*, const char*>{".s.x", "T.s.x"}, {".q.x", "G.q.x"}}) {
        PexParseCall call{};
        call.symbol = const_cast<PexSymbolIndexEntry*>(main);
        call.typeName = PexText{"T", 1};
        call.subName = PexText{sub, static_cast<uint32_t>(std::strlen(sub))};
        call.group = 0x4020;
        error = 0x710;
        call.error = &error;
        call.block = b;
        call.version = -1;
        // Null alone does not mean failure: with a static member the result is the text in
        // redirectName, and the error is left for the caller's next attempt.
        EXPECT_EQ(server.PexParseSymbol(call), nullptr);
        EXPECT_STREQ(b->redirectName, redirect);
        EXPECT_EQ(error, 0x710u);
    }
    EXPECT_EQ(b->nUsedDynSymbol, 2);
    // The search follows the redirect to the symbol T.s.
    for (uint32_t h : taken) EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
    const uint32_t h = server.Search("MAIN.s.x");
    ASSERT_NE(h, 0u);
    // T.s lies at 100 and x is its second INT, so 100 + 2 = 102. Nothing of MAIN's own address
    // goes into it.
    EXPECT_EQ(server.Entry(h)->iOffs, 102u);
}

// Methods, notification methods and properties on a function
// block with methods, "__get"/"__set" accessors and an interface.
TEST_F(SymbolNames, MethodsNotificationMethodsAndProperties) {
    int fbType = t.Struct("FB_T", {{"x", INT}, {"Value", INT}}, {0, B::kPropertyItem});
    B::Type& fb = t.TypeAt(fbType);
    // The number before the parameter list is the size of the return value in bytes. Each
    // parameter has its size and a direction flag, 0x1 for input and 0x2 for output; these sizes
    // decide the argument lengths checked below.
    fb.methods = {B::Method{"Reset", 0, 0, {}},
                  B::Method{"Get", 0, 4, {{"in", 2, 0x1}, {"out", 4, 0x2}}},
                  B::Method{"Set", 0, 4, {{"v", 1, 0x1}, {"done", 2, 0x2}}},
                  B::Method{"__getValue", 0, 2, {}},
                  B::Method{"__setValue", 0, 0, {{"v", 2, 0x1}}}};
    int iface = t.Struct("I_Run", {});
    // The nonzero key is what makes I_Run usable between "<<" and ">>"; ST_PLAIN has none and
    // serves as the counterexample.
    t.TypeAt(iface).interfaceKey = 7;
    t.TypeAt(iface).methods = {B::Method{"Run", 0, 0, {}}};
    int plain = t.Struct("ST_PLAIN", {{"a", INT}});
    // Offsets from MAIN at 32: a is at 32, fb at 34 and pp at 38, as FB_T takes 4 bytes.
    int holder = t.Struct("H_T", {{"a", INT}, {"fb", fbType}, {"pp", t.Pointer(INT)}},
                          {0, B::kPropertiesBehind, B::kPropertyItem});
    // FB1 and FB2 have the same type and differ in symbol flag 0x80, which decides how ".Value" is
    // resolved further down.
    t.AddSymbol("FB1", fbType, 0x4020, 0, 0x80);
    t.AddSymbol("FB2", fbType, 0x4020, 16);
    t.AddSymbol("MAIN", holder, 0x4020, 32);
    (void)plain;
    PexSymbolData* b = Load();
    const uint8_t* fbEntry = FindDataType(b, "FB_T", 4);
    const uint8_t* ifaceEntry = FindDataType(b, "I_Run", 5);
    ASSERT_NE(fbEntry, nullptr);
    ASSERT_NE(ifaceEntry, nullptr);
    // Yields the method's address inside the loaded block, so the checks compare identity and not
    // just equal names.
    auto methodOf = [&](const uint8_t* type, const char* name) {
        return FindMethod(b, type, name, static_cast<uint32_t>(std::strlen(name)));
    };
    // The selection and the argument record are raw bytes, so a pointer in them is copied out with
    // memcpy instead of being read through a cast.
    auto pointerAt = [](const void* p) {
        const void* v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const size_t freeBefore = ListCount(b->listFreeDynSymbol);

    // A plain method: the method entry, size 0, the owner's type; any case.
    const uint32_t reset = server.Search("FB1#Reset");
    ASSERT_NE(reset, 0u);
    PexDynSymbolArrayEntry* e = server.Entry(reset);
    EXPECT_EQ(e->method, methodOf(fbEntry, "Reset"));
    EXPECT_EQ(e->pDType, fbEntry);
    EXPECT_EQ(e->size, 0u);
    EXPECT_EQ(e->iGroup, 0x4020u);
    EXPECT_EQ(e->iOffs, 0u);
    EXPECT_TRUE(e->flags & kDynViaMethod);
    EXPECT_EQ(server.Search("FB1#reset"), reset);  // shared
    EXPECT_EQ(e->refCnt, 2u);
    uint32_t error = 0;
    EXPECT_EQ(server.Search("FB1#Reset.x", &error), 0u);
    EXPECT_EQ(error, 0x710u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol('%s') method has to be last subitem!"));
    error = 0;
    EXPECT_EQ(server.Search("FB1#__getValue", &error), 0u);  // hidden
    EXPECT_EQ(error, 0x710u);
    error = 0;
    EXPECT_EQ(server.Search("FB1#Nothing", &error), 0u);
    EXPECT_EQ(error, 0x710u);

    // Through an interface the item accepts; a type without a key is refused.
    const uint32_t run = server.Search("FB1#<<I_Run>>Run");
    ASSERT_NE(run, 0u);
    e = server.Entry(run);
    EXPECT_EQ(e->method, methodOf(ifaceEntry, "Run"));
    // The method comes from the interface, so ownerType names I_Run, while pDType stays with the
    // item the call is made on.
    EXPECT_EQ(e->ownerType, ifaceEntry);
    EXPECT_EQ(e->pDType, fbEntry);
    error = 0;
    EXPECT_EQ(server.Search("FB1#<<ST_PLAIN>>Reset", &error), 0u);
    EXPECT_EQ(error, 0x710u);

    // A notification pair with argument blocks: getter, setter, the input
    // lengths, the setter's output and return bytes, the arguments.
    const uint32_t pair = server.Search("FB1#Get(0a0B)#Set(f1)");
    ASSERT_NE(pair, 0u);
    e = server.Entry(pair);
    EXPECT_TRUE(e->flags & kDynNotificationMethod);
    // What the getter delivers: 4 bytes of "out" and 4 bytes of return value. Its input is not
    // counted.
    EXPECT_EQ(e->size, 8u);
    // The selection holds a pointer to a separate argument record: getter at 0, setter at 8, their
    // input lengths at 16 and 20, the setter's result bytes at 24, and from 32 the argument bytes,
    // first the getter's and then the setter's without a gap. Hence 0xf1 stands at 32 + 2 = 34.
    const auto* args = static_cast<const uint8_t*>(pointerAt(e->selection));
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(pointerAt(args), methodOf(fbEntry, "Get"));
    EXPECT_EQ(pointerAt(args + 8), methodOf(fbEntry, "Set"));
    EXPECT_EQ(LoadU32(args + 16), 2u);
    EXPECT_EQ(LoadU32(args + 20), 1u);
    EXPECT_EQ(LoadU32(args + 24), 2u + 4u);
    EXPECT_EQ(args[32], 0x0a);
    EXPECT_EQ(args[33], 0x0b);
    EXPECT_EQ(args[34], 0xf1);
    EXPECT_EQ(server.Search("FB1#Get(0a0B)#Set(F1)"), pair);  // equal arguments share
    // One argument byte differs, 0x0C for 0x0B, and that is enough for an entry of its own.
    const uint32_t other = server.Search("FB1#Get(0a0C)#Set(f1)");
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, pair);
    // A getter alone with its block; wrong lengths and missing methods.
    const uint32_t alone = server.Search("FB1#Get(1234)");
    ASSERT_NE(alone, 0u);
    args = static_cast<const uint8_t*>(pointerAt(server.Entry(alone)->selection));
    // Without a second method the setter's pointer is null and its input length 0; the getter's
    // bytes still start at 32.
    EXPECT_EQ(pointerAt(args + 8), nullptr);
    EXPECT_EQ(LoadU32(args + 16), 2u);
    EXPECT_EQ(LoadU32(args + 20), 0u);
    EXPECT_EQ(args[32], 0x12);
    EXPECT_EQ(args[33], 0x34);
    // Too few or too many argument bytes, a missing partner, an odd digit
    // count (the parentheses stay in the getter's name).
    for (const char* bad : {"FB1#Get(0a)", "FB1#Get(0a0B)#Set(0102)", "FB1#Get(0a0B)#Nope(01)", "FB1#Get(0a0)"}) {
        error = 0;
        EXPECT_EQ(server.Search(bad, &error), 0u) << bad;
        EXPECT_EQ(error, 0x70Au) << bad;
    }
    // No hex digits: the plain method name "Get(zz)", not found; the
    // caller's text exactly as it was.
    const std::string zz = "FB1#Get(zz)";
    std::string copy = zz;
    error = 0;
    EXPECT_EQ(server.Search(copy, &error), 0u);
    EXPECT_EQ(error, 0x710u);
    EXPECT_EQ(copy, zz);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol method symbol not found!"));

    // A property on the item: only with symbol flag 0x80 (parser flag 0x8).
    const uint32_t value = server.Search("FB1.Value");
    ASSERT_NE(value, 0u);
    e = server.Entry(value);
    EXPECT_TRUE(e->flags & kDynProperty);
    // The entry stands for the accessor pair: the getter is in method, the setter's pointer in the
    // selection, and the size of 2 is the getter's return size. The names are formed from the
    // property's name with "__get" and "__set" in front.
    EXPECT_EQ(e->method, methodOf(fbEntry, "__getValue"));
    EXPECT_EQ(pointerAt(e->selection), methodOf(fbEntry, "__setValue"));
    EXPECT_EQ(e->size, 2u);
    EXPECT_EQ(e->pDType, FindDataType(b, "INT", 3));
    EXPECT_TRUE(e->flags & kDynInterfaceAdjusted);
    // Without the flag ".Value" is a property member of the type.
    const uint32_t member = server.Search("FB2.Value");
    ASSERT_NE(member, 0u);
    e = server.Entry(member);
    EXPECT_EQ(e->method, methodOf(fbEntry, "__getValue"));
    EXPECT_EQ(pointerAt(e->selection), methodOf(fbEntry, "__setValue"));
    EXPECT_FALSE(e->flags & kDynInterfaceAdjusted);
    EXPECT_EQ(e->iOffs, 16u + 2u);  // the member's place
    // Sub-items follow each other in the type's data, each with its own length, so the second is
    // reached by adding the first one's length to its address.
    const uint8_t* valueItem = dt::FirstSubItem(fbEntry) + dt::Length(dt::FirstSubItem(fbEntry));
    EXPECT_EQ(e->pDType, valueItem);

    // Behind a member: a method, and a property through member flag 0x8.
    const uint32_t memberReset = server.Search("MAIN.fb#Reset");
    ASSERT_NE(memberReset, 0u);
    e = server.Entry(memberReset);
    EXPECT_EQ(e->method, methodOf(fbEntry, "Reset"));
    EXPECT_EQ(e->iOffs, 34u);
    const uint32_t memberValue = server.Search("MAIN.fb.Value");
    ASSERT_NE(memberValue, 0u);
    e = server.Entry(memberValue);
    EXPECT_TRUE(e->flags & kDynProperty);
    EXPECT_EQ(e->method, methodOf(fbEntry, "__getValue"));
    // The offset is that of the block fb, 32 + 2, and not that of its member Value at 36: the
    // accessors work on the instance.
    EXPECT_EQ(e->iOffs, 34u);
    EXPECT_TRUE(e->flags & kDynInterfaceAdjusted);

    // A property member dereferenced to something that is no method or
    // property entry; an empty method name.
    for (const char* bad : {"MAIN.pp^", "FB1#"}) {
        error = 0;
        server.log.formats.clear();
        EXPECT_EQ(server.Search(bad, &error), 0u) << bad;
        EXPECT_EQ(error, 0x710u) << bad;
    }
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol method symbol not found!"));

    // Everything given back: the pools as before.
    for (uint32_t h : {reset, reset, run, pair, pair, other, alone, value, member, memberReset, memberValue})
        EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), freeBefore);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
}

// Bit-sized array elements: sizes in bits; an element that
// is no whole byte moves the address to its bit group.
TEST_F(SymbolNames, BitSizedArrayElements) {
    const int BOOL = t.TypeByName("BOOL");
    // With kBitSized the type's size counts bits, so the plain size set by the builder is
    // replaced. Both arrays have BOOL elements, one with 10 / 10 = 1 bit each and the other with
    // 32 / 4 = 8.
    int bits = t.Array(BOOL, {{0, 10}});
    t.TypeAt(bits).size = 10;  // ten 1-bit elements
    t.TypeAt(bits).flags = B::kBitSized;
    int bytes = t.Array(BOOL, {{1, 4}});
    t.TypeAt(bytes).size = 32;  // four 8-bit elements
    t.TypeAt(bytes).flags = B::kBitSized;
    t.AddSymbol("BITS", bits, 0x4020, 200);
    t.AddSymbol("BYTES", bytes, 0x4020, 300);
    t.AddSymbol("ATBIT", bits, 0x4021, 16);
    // Same elements in a group that has no bit-wise counterpart, so its elements cannot be
    // addressed.
    t.AddSymbol("NOGROUP", bits, 0x5000, 8);
    PexSymbolData* b = Load();
    const uint8_t* boolType = FindDataType(b, "BOOL", 4);
    const uint32_t h = server.Search("BITS[3]");
    ASSERT_NE(h, 0u);
    PexDynSymbolArrayEntry* e = server.Entry(h);
    EXPECT_EQ(e->iGroup, 0x4021u);
    // Moving to the bit group turns the byte offset into bits before the index is added: 200 * 8 +
    // 3 = 1603.
    EXPECT_EQ(e->iOffs, 200u * 8 + 3);
    EXPECT_EQ(e->size, 1u);  // bytes, rounded up
    EXPECT_TRUE(e->flags & kDynBitAddressed);
    EXPECT_EQ(e->pDType, boolType);
    const uint32_t range = server.Search("BITS[2-5]");
    ASSERT_NE(range, 0u);
    EXPECT_EQ(server.Entry(range)->iOffs, 200u * 8 + 2);
    // Each 1-bit element is rounded up to a byte before the count is applied, so four elements
    // give 4 bytes and not the single byte that four bits would fill.
    EXPECT_EQ(server.Entry(range)->size, 4u);
    // Whole bytes stay byte addressed.
    const uint32_t byte = server.Search("BYTES[3]");
    ASSERT_NE(byte, 0u);
    EXPECT_EQ(server.Entry(byte)->iGroup, 0x4020u);
    // Lower bound 1 and one byte per element: 300 + (3 - 1) = 302.
    EXPECT_EQ(server.Entry(byte)->iOffs, 302u);
    EXPECT_EQ(server.Entry(byte)->size, 1u);
    EXPECT_FALSE(server.Entry(byte)->flags & kDynBitAddressed);
    // Oversampled: the element size in bytes, rounded up.
    const uint32_t sampled = server.Search("BYTES[t]");
    ASSERT_NE(sampled, 0u);
    EXPECT_EQ(server.Entry(sampled)->size, 1u);
    EXPECT_EQ(server.Entry(sampled)->iOffs, 300u);
    // Already a bit address: counted on in bits.
    const uint32_t at = server.Search("ATBIT[9]");
    ASSERT_NE(at, 0u);
    EXPECT_EQ(server.Entry(at)->iGroup, 0x4021u);
    // The symbol's offset 16 is already in bits, so it is not multiplied by 8 again: 16 + 9 = 25.
    EXPECT_EQ(server.Entry(at)->iOffs, 25u);
    uint32_t error = 0;
    EXPECT_EQ(server.Search("BITS[10]", &error), 0u);
    EXPECT_EQ(error, 0x721u);
    error = 0;
    server.log.formats.clear();
    // Index 1 is within bounds, so this is a different refusal from the one above: 0x702 with the
    // "invalid index" text instead of 0x721.
    EXPECT_EQ(server.Search("NOGROUP[1]", &error), 0u);
    EXPECT_EQ(error, 0x702u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol('%s') invalid index!"));
    for (uint32_t x : {h, range, byte, sampled, at}) EXPECT_EQ(server.ReleaseDynSymbolHandle(x, nullptr), 0u);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
}

// Reference members (member flag 0x4): the member's leaf holds the
// target chain at 0xF016.
TEST_F(SymbolNames, ReferenceMembersHoldTheirTargetChain) {
    int inner = t.Struct("ST_IN", {{"x", DINT}, {"b", INT}});
    int holder = t.Struct("R_T", {{"a", INT}, {"r", t.Reference(inner)}}, {0, 0x4});
    t.AddSymbol("MAIN", holder, 0x4020, 40);
    PexSymbolData* b = Load();
    const uint8_t* innerType = FindDataType(b, "ST_IN", 5);
    const size_t freeBefore = ListCount(b->listFreeDynSymbol);
    const uint32_t whole = server.Search("MAIN.r");
    ASSERT_NE(whole, 0u);
    PexDynSymbolArrayEntry* e = server.Entry(whole);
    EXPECT_EQ(e->iGroup, 0x4020u);
    // r follows the INT a, 40 + 2 = 42. The outer entry has the 8 bytes of the reference but
    // already names the target type, unlike its size.
    EXPECT_EQ(e->iOffs, 42u);
    EXPECT_EQ(e->size, 8u);
    EXPECT_EQ(e->pDType, innerType);
    ASSERT_NE(e->pDeRef, nullptr);
    EXPECT_EQ(e->pDeRef->iGroup, 0xF016u);
    EXPECT_EQ(e->pDeRef->iOffs, 0u);
    EXPECT_EQ(e->pDeRef->size, 6u);
    EXPECT_EQ(e->pDeRef->pDType, innerType);
    const uint32_t member = server.Search("MAIN.r.b");
    ASSERT_NE(member, 0u);
    e = server.Entry(member);
    EXPECT_EQ(e->iOffs, 42u);
    EXPECT_EQ(e->size, 8u);
    ASSERT_NE(e->pDeRef, nullptr);
    EXPECT_EQ(e->pDeRef->iGroup, 0xF016u);
    // b is at 4 in ST_IN. The outer entry stays at 42 for every member behind the reference; only
    // the target's offset and size change.
    EXPECT_EQ(e->pDeRef->iOffs, 4u);
    EXPECT_EQ(e->pDeRef->size, 2u);
    // A type behind a reference member replaces the target type: the target has the 4 bytes of a
    // DINT, and both bits of the 0xC000 field are set, where a pointer's replacement sets just
    // 0x8000.
    const uint32_t other = server.Search("MAIN.r<DINT>");
    ASSERT_NE(other, 0u);
    e = server.Entry(other);
    EXPECT_EQ(e->flags & 0xC000u, 0xC000u);
    EXPECT_EQ(e->pDeRef->size, 4u);
    uint32_t error = 0;
    server.log.formats.clear();
    EXPECT_EQ(server.Search("MAIN.r.nothing", &error), 0u);
    EXPECT_EQ(error, 0x710u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol('%s') type of method symbol not found!"));
    for (uint32_t h : {whole, member, other}) EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
    // Also covers the name that failed behind the reference: entries taken before the failure must
    // be in the list again.
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), freeBefore);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
}

// Any-size arrays (parser flag 0x100000): indices of any-size
// dimensions stored unchecked in the array selection, fixed ones giving the
// offset; pointers with `KyArrayLengthIs` hold the array-length record.
TEST_F(SymbolNames, AnySizeArraysAndArrayLengthRecords) {
    int one = t.Array(INT, {{0, 1}});         // ARRAY [0..0] OF INT
    int none = t.Array(INT, {{0, 0}});        // no fixed count
    // The first dimension is the any-size one, the second is fixed with bounds 1 to 3.
    int mixed = t.Array(INT, {{0, 1}, {1, 3}});
    int withLength = t.Struct("L_T", {{"n", DINT}, {"p", t.Pointer(one)}});
    t.TypeAt(withLength).members[1].attributes.push_back(B::Attribute{"KyArrayLengthIs", "n"});
    int holder = t.Struct("A_T",
                          {{"n", DINT}, {"p", t.Pointer(one)}, {"q", t.Pointer(none)}, {"a", one}, {"c", mixed},
                           {"d", t.Array(withLength, {{0, 1}})}},
                          {0, 0, 0, 0x100000, 0x100000, 0x100000});
    // Names the sibling member that gives the number of elements at run time, here n at the start
    // of the structure.
    for (int k : {1, 2}) t.TypeAt(holder).members[k].attributes.push_back(B::Attribute{"KyArrayLengthIs", "n"});
    t.AddSymbol("MAIN", holder, 0x4020, 80);
    PexSymbolData* b = Load();
    const size_t freeBefore = ListCount(b->listFreeDynSymbol);
    // Reads the array selection as four words: up to three any-size indices, with 0xFFFFFFFF for
    // places not used, and last a byte size, which is 2 in each case here.
    auto selection = [](const PexDynSymbolArrayEntry* e) {
        std::vector<uint32_t> w(4);
        std::memcpy(w.data(), e->selection, 16);
        return w;
    };
    const uint32_t none3 = 0xFFFFFFFFu;
    // A member with the flag: "[7]" is not checked against the count 1.
    const uint32_t a = server.Search("MAIN.a[7]");
    ASSERT_NE(a, 0u);
    PexDynSymbolArrayEntry* e = server.Entry(a);
    // The index does not move the address. 80 + 4 + 8 + 8 = 100 is simply where a begins, behind
    // n, p and q; the 7 is found in the selection only.
    EXPECT_EQ(e->iOffs, 80u + 4 + 8 + 8);
    EXPECT_EQ(e->size, 2u);
    EXPECT_EQ(selection(e), (std::vector<uint32_t>{7, none3, none3, 2}));
    EXPECT_EQ(e->flags & kDynAnySizeCount, 0x200u);
    // A fixed dimension behind the any-size one gives the offset.
    const uint32_t c = server.Search("MAIN.c[4, 2]");
    ASSERT_NE(c, 0u);
    e = server.Entry(c);
    // a has 2 bytes, so c begins at 102. Index 2 of the dimension [1..3] adds (2 - 1) * 2, giving
    // 104, while the 4 goes into the selection.
    EXPECT_EQ(e->iOffs, 80u + 4 + 8 + 8 + 2 + 2);
    EXPECT_EQ(e->size, 2u);
    EXPECT_EQ(selection(e), (std::vector<uint32_t>{4, none3, none3, 2}));
    // A fixed index out of bounds: logged as such, the member step's 0x710.
    uint32_t error = 0;
    server.log.formats.clear();
    // The second index, 4, lies outside [1..3]; the first would be accepted with any value. For an
    // array that is itself the symbol the same mistake gives 0x721.
    EXPECT_EQ(server.Search("MAIN.c[4, 4]", &error), 0u);
    EXPECT_EQ(error, 0x710u);
    EXPECT_TRUE(server.Logged(kIndexMessage));
    // A pointer with KyArrayLengthIs and text: the any-size step at 0xF014,
    // the length record of n held by it.
    const uint32_t p = server.Search("MAIN.p^[5]");
    ASSERT_NE(p, 0u);
    e = server.Entry(p);
    EXPECT_EQ(e->iOffs, 84u);
    EXPECT_EQ(e->size, 8u);
    ASSERT_NE(e->pDeRef, nullptr);
    const PexDynSymbolArrayEntry* target = e->pDeRef;
    EXPECT_EQ(target->iGroup, 0xF014u);
    // The 5 is not multiplied in, since it can only be checked once the length is known. The
    // target therefore starts at 0 and keeps a record of where n lies, 4 bytes at 80.
    EXPECT_EQ(target->iOffs, 0u);
    EXPECT_EQ(target->size, 2u);
    EXPECT_EQ(selection(target), (std::vector<uint32_t>{5, none3, none3, 2}));
    ASSERT_NE(target->held, nullptr);
    EXPECT_EQ(target->held->iGroup, 0x4020u);
    EXPECT_EQ(target->held->iOffs, 80u);
    EXPECT_EQ(target->held->size, 4u);
    EXPECT_FALSE(target->held->flags & kDynViaMethod);
    // Without text: the block size and the unselected any-size dimensions.
    const uint32_t q = server.Search("MAIN.q^");
    ASSERT_NE(q, 0u);
    target = server.Entry(q)->pDeRef;
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->size, 2u);
    EXPECT_EQ(target->flags & kDynAnySizeCount, 0x200u);
    // No index was given, so all three places hold the unused marker, yet the flag count still
    // tells that there is an any-size dimension.
    EXPECT_EQ(selection(target), (std::vector<uint32_t>{none3, none3, none3, 2}));
    ASSERT_NE(target->held, nullptr);
    EXPECT_EQ(target->held->iOffs, 80u);
    // A second any-size array in one chain.
    error = 0;
    server.log.formats.clear();
    // d[1] is already an any-size step, as the member has the flag, and p^[2] would be another one
    // in the same path. A chain takes one at most.
    EXPECT_EQ(server.Search("MAIN.d[1].p^[2]", &error), 0u);
    EXPECT_EQ(error, 0x710u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol('%s') double anysize array detected!"));
    for (uint32_t h : {a, c, p, q}) EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
    // Releasing a handle also gives back what hangs on it: for p and q the target entry and the
    // length record it holds.
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), freeBefore);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
}

// A reference property: the target record at 0xF016, or the
// chain of the text behind it.
TEST_F(SymbolNames, ReferencePropertiesHoldTheirTarget) {
    int inner = t.Struct("ST_IN", {{"x", DINT}, {"b", INT}});
    // Ref and Bad both have flags for a property and a reference, but Bad is declared as a plain
    // INT, so its flag and its type contradict each other.
    int fbType = t.Struct("FBR_T", {{"q", INT}, {"Ref", t.Reference(inner)}, {"Bad", INT}},
                          {0, B::kPropertyItem | 0x4, B::kPropertyItem | 0x4});
    t.TypeAt(fbType).methods = {B::Method{"__getBad", 0, 2, {}}, B::Method{"__getRef", 0, 8, {}},
                                B::Method{"__setRef", 0, 0, {{"v", 8, 0x1}}}};
    t.AddSymbol("FB1", fbType, 0x4020, 0, 0x80);
    PexSymbolData* b = Load();
    const uint8_t* fbEntry = FindDataType(b, "FBR_T", 5);
    const size_t freeBefore = ListCount(b->listFreeDynSymbol);
    const uint32_t whole = server.Search("FB1.Ref");
    ASSERT_NE(whole, 0u);
    PexDynSymbolArrayEntry* e = server.Entry(whole);
    EXPECT_TRUE(e->flags & kDynProperty);
    // The accessor returns the reference itself, 8 bytes, so the entry needs both parts: the
    // getter to call and the target record to apply to its result.
    EXPECT_EQ(e->method, FindMethod(b, fbEntry, "__getRef", 8));
    ASSERT_NE(e->pDeRef, nullptr);
    EXPECT_EQ(e->pDeRef->iGroup, 0xF016u);
    EXPECT_EQ(e->pDeRef->size, 6u);
    const uint32_t member = server.Search("FB1.Ref.b");
    ASSERT_NE(member, 0u);
    e = server.Entry(member);
    ASSERT_NE(e->pDeRef, nullptr);
    EXPECT_EQ(e->pDeRef->iGroup, 0xF016u);
    // As with a reference member, the offset of b within ST_IN is kept on the target entry, to be
    // added after the getter has delivered the address.
    EXPECT_EQ(e->pDeRef->iOffs, 4u);
    EXPECT_EQ(e->pDeRef->size, 2u);
    // Flag 0x4 on a type that is no reference.
    uint32_t error = 0;
    server.log.formats.clear();
    EXPECT_EQ(server.Search("FB1.Bad", &error), 0u);
    // The flag alone is not trusted: the type's text must say that it is a reference, otherwise
    // the name is refused with 0x70C.
    EXPECT_EQ(error, 0x70Cu);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexParseSymbol invalid type name ('%s' missing REFERENCE TO)!"));
    error = 0;
    EXPECT_EQ(server.Search("FB1.Ref.nothing", &error), 0u);
    EXPECT_EQ(error, 0x710u);
    for (uint32_t h : {whole, member}) EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), freeBefore);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
}

// Independent truth: every place of every symbol, by its path.
TEST(SymbolNamesRandom, EveryPlaceResolvesToTheBuildersLayout) {
    for (uint32_t seed = 11; seed <= 14; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        B t = B::Random(seed, 30);
        NameServer server;
        // A large pool, because the handles are kept until the end of the round. Odd seeds load
        // the table with flag 0x4 and even ones without.
        std::vector<uint8_t> d = t.Download(seed % 2 ? 0x4 : 0x0, 60000);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(b, nullptr);
        server.Install(b);
        const uint32_t freeBefore = ListCount(b->listFreeDynSymbol);
        std::vector<uint32_t> handles;
        size_t resolved = 0;
        for (size_t i = 0; i < t.Symbols().size(); ++i) {
            for (const B::Place& place : t.Places(i)) {
                std::string path = place.path;
                const uint32_t h = server.Search(path);
                ASSERT_NE(h, 0u) << path;
                uint32_t address[3];
                ASSERT_EQ(server.GetHandleAddress(h, address), 0u) << path;
                EXPECT_EQ(address[0], place.group) << path;
                EXPECT_EQ(address[1], place.offset) << path;
                EXPECT_EQ(address[2], place.size) << path;
                // Bit 0x800000 marks a handle with a dynamic entry. Handles of bare symbols lack
                // it; they have no entry to inspect and nothing to give back.
                if (h & 0x800000) {
                    handles.push_back(h);
                    const PexDynSymbolArrayEntry* e = server.Entry(h);
                    const uint8_t* type = static_cast<const uint8_t*>(e->pDType);
                    ASSERT_NE(type, nullptr) << path;
                    // A member's entry is its sub-item; an element's its type.
                    const std::string expected = place.type < 0 ? "SINT" : t.Types()[place.type].name;
                    const bool member = path.back() != ']';
                    EXPECT_EQ(member ? std::string(dt::TypeName(type)) : std::string(dt::Name(type)), expected)
                        << path;
                }
                ++resolved;
            }
            // A range over every one-dimensional array symbol.
            const B::Type& type = t.Types()[t.Symbols()[i].type];
            // The second number is the element count, so at least 2 is needed for lo + 1 to be a
            // valid index. With lower bound 3 the name ends in "[3-4]".
            if (type.kind == B::Kind::kArray && type.dims.size() == 1 && type.dims[0].second >= 2) {
                const int32_t lo = type.dims[0].first;
                std::string range = t.Symbols()[i].name + "[" + std::to_string(lo) + "-" + std::to_string(lo + 1) + "]";
                const uint32_t h = server.Search(range);
                ASSERT_NE(h, 0u) << range;
                handles.push_back(h);
                EXPECT_EQ(server.Entry(h)->size, 2 * t.Types()[type.target].size) << range;
                EXPECT_EQ(server.Entry(h)->iOffs, t.Symbols()[i].offset) << range;
            }
        }
        // Guards against a round that passes because the builder produced hardly any places.
        EXPECT_GT(resolved, 100u);
        for (uint32_t h : handles) EXPECT_EQ(server.ReleaseDynSymbolHandle(h, nullptr), 0u);
        EXPECT_EQ(ListCount(b->listFreeDynSymbol), freeBefore);
        EXPECT_EQ(b->nUsedDynSymbol, 0);
        EXPECT_EQ(server.UnboundDynSymbols(), 0u);
        // After the last release no symbol may still lead to an entry, since the pool will hand
        // the same entries out again for other names.
        for (uint32_t j = 0; j < b->nSymbolArray; ++j) EXPECT_EQ(b->pSymbolArray[j].dynRoot, nullptr);
    }
}

TEST(SymbolNamesSizes, ElementaryTypeSizes) {
    struct {
        const char* name;
        uint32_t size;
    } cases[] = {{"STRING(80)", 81}, {"WSTRING(10)", 22}, {"STRING", 81}, {"STRING(", 4}, {"LTIME", 8},
                 {"BOOL", 1},        {"bool", 4},         {"WSTRING", 162}, {"STRING(8)x", 9}};
    for (const auto& c : cases)
        EXPECT_EQ(GetElementaryTypeSize(PexText{c.name, static_cast<uint32_t>(std::strlen(c.name))}), c.size)
            << c.name;
}

}  // namespace
