// Values by handle: reads and writes (plain, bits, read-only, versions),
// method calls through the invoker, value addresses along chains and
// any-size selections, local answers, handle information, copy lists and
// typed copies; checked against the guarded buffers of the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/value_test_support.h"
#include "pex/symbols/values/copy_list.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/variant_record.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

class Values : public ::testing::Test {
protected:
    ValueServer server;
    B t;
    int INT = t.TypeByName("INT");
    int DINT = t.TypeByName("DINT");
    int WORD = t.TypeByName("WORD");

    void SetUp() override { server.AddArea(0x4020, 1024); }

    PexSymbolData* Load(uint32_t entries = 200) {
        std::vector<uint8_t> d = t.Download(0x4, entries);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        EXPECT_NE(b, nullptr);
        if (b) server.Install(b);
        return b;
    }
    uint8_t* Mem(uint32_t offset = 0) { return server.Data(0x4020) + offset; }
    uint32_t Version() const { return uint32_t(server.SymbolVersion()) << 24; }
};

TEST_F(Values, ReadsPlainAndBitAddressedValues) {
    // Before any table, the version byte answers.
    uint8_t version = 0xEE;
    uint32_t length = 4;
    EXPECT_EQ(server.PexReadValue(0xF008, 0, &length, &version), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(version, 0u);

    int bits16 = t.Alias("BITS16", WORD);
    t.TypeAt(bits16).size = 16;
    t.AddSymbol("V32", DINT, 0x4020, 0);
    t.AddSymbol("B16", bits16, 0x4021, 8 * 8 + 3, 0x2);
    Load();
    const uint32_t v32 = server.Search("V32");
    const uint32_t b16 = server.Search("B16");
    ASSERT_NE(v32, 0u);
    ASSERT_NE(b16, 0u);
    const uint8_t value[4] = {1, 2, 3, 4};
    std::memcpy(Mem(0), value, 4);
    const uint8_t pattern[3] = {0b10110101, 0b01101100, 0b11100011};
    std::memcpy(Mem(8), pattern, 3);
    const uint32_t raw = pattern[0] | pattern[1] << 8 | pattern[2] << 16;

    SentAnswer a = server.Read(v32, 0);
    EXPECT_EQ(a.result, 0u);
    EXPECT_TRUE(a.data.empty());
    a = server.Read(v32, 8);
    EXPECT_EQ(a.data, std::vector<uint8_t>(value, value + 4));
    EXPECT_EQ(server.Read(b16, 0).result, 0x705u);
    a = server.Read(b16, 1);
    ASSERT_EQ(a.result, 0u);
    ASSERT_EQ(a.data.size(), 1u);
    EXPECT_EQ(a.data[0], (raw >> 3) & 0xFF);
    a = server.Read(b16, 2);
    ASSERT_EQ(a.data.size(), 2u);
    EXPECT_EQ(a.data[0] | a.data[1] << 8, (raw >> 3) & 0xFFFF);

    uint8_t out[4] = {};
    length = 1;
    EXPECT_EQ(server.PexReadValue(0xF005, b16, &length, out), 0x705u);
    length = 4;
    EXPECT_EQ(server.PexReadValue(0xF005, b16, &length, out), 0u);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(out[0] | out[1] << 8, (raw >> 3) & 0xFFFF);
    length = 4;
    EXPECT_EQ(server.PexReadValue(0xF008, 0, &length, out), 0u);
    EXPECT_EQ(out[0], server.SymbolVersion());
    EXPECT_EQ(server.PexReadValue(0xF019, 0, &length, out), 0x70Eu);
    EXPECT_EQ(server.PexReadValue(0x4020, 0, &length, out), 0x702u);
    EXPECT_TRUE(server.GuardsIntact());
}

TEST_F(Values, WritesChangeOnlyWhatTheyMayAndRefuseTheRest) {
    t.AddSymbol("V32", DINT, 0x4020, 0);
    t.AddSymbol("RO", DINT, 0x4020, 4, 0x20);
    int bits3 = t.Alias("BITS3", t.TypeByName("BYTE"));
    t.TypeAt(bits3).size = 3;
    t.AddSymbol("B3", bits3, 0x4021, 8 * 8 + 5, 0x2);
    Load();
    const uint32_t v32 = server.Search("V32");
    std::memset(Mem(0), 0x11, 12);
    EXPECT_EQ(server.Write(v32, {0xA1, 0xA2, 0xA3}), 0u);
    const uint8_t three[5] = {0xA1, 0xA2, 0xA3, 0x11, 0x11};
    EXPECT_EQ(std::memcmp(Mem(0), three, 5), 0);
    EXPECT_EQ(server.Write(v32, {1, 2, 3, 4, 5}), 0x705u);
    EXPECT_EQ(std::memcmp(Mem(0), three, 5), 0);
    EXPECT_EQ(server.Write(server.Search("RO"), {9, 9, 9, 9}), 0x723u);
    EXPECT_EQ(Mem(4)[0], 0x11);
    // Another version byte with a valid index.
    const uint32_t stale = (v32 & 0xFFFFFF) | ((v32 + 0x01000000u) & 0xFF000000u);
    EXPECT_EQ(server.Write(stale, {7}), 0x711u);
    EXPECT_EQ(server.Read(stale, 4).result, 0x711u);
    // Three bits at bit 5 of byte 8: only bits 5 to 7 change.
    Mem(8)[0] = 0b00010101;
    Mem(9)[0] = 0xFF;
    EXPECT_EQ(server.Write(server.Search("B3"), {0b110}), 0u);
    EXPECT_EQ(Mem(8)[0], 0b11010101);
    EXPECT_EQ(Mem(9)[0], 0xFF);
    EXPECT_EQ(server.Write(server.Search("B3"), {1, 2}), 0x705u);
    EXPECT_EQ(server.PexWriteValue(0xF005, stale, 1, three), 0x711u);
    EXPECT_EQ(server.PexWriteValue(0x4020, 0, 1, three), 0x702u);
    EXPECT_TRUE(server.GuardsIntact());
}

TEST_F(Values, MethodsCheckTheirImagesBeforeTheCall) {
    int fbType = t.Struct("FB_T", {{"x", DINT}});
    t.TypeAt(fbType).methods = {B::Method{"Get", 0, 4, {}},
                                B::Method{"Put", 0, 0, {{"v", 2, 0x1}}},
                                B::Method{"Locked", 0x4, 4, {}}};
    t.AddSymbol("FB1", fbType, 0x4020, 64);
    Load();
    server.invoker.objects[Mem(64)] = 8;
    server.invoker.onRegisters = [](RecordedCall&) { return uint64_t(0xCAFEF00D); };
    const uint32_t get = server.Search("FB1#Get");
    ASSERT_NE(get, 0u);
    SentAnswer a = server.Read(get, 4);
    EXPECT_EQ(a.result, 0u);
    ASSERT_EQ(a.data.size(), 4u);
    EXPECT_EQ(LoadU32(a.data.data()), 0xCAFEF00Du);
    ASSERT_EQ(server.invoker.calls.size(), 1u);
    EXPECT_EQ(server.invoker.calls[0].key.index, 3u);  // the method's table index
    EXPECT_EQ(server.invoker.calls[0].args.size(), 1u);  // the instance alone
    EXPECT_EQ(server.invoker.calls[0].args[0], reinterpret_cast<uintptr_t>(Mem(64)));
    server.invoker.calls.clear();
    EXPECT_EQ(server.Read(get, 3).result, 0x705u);
    EXPECT_TRUE(server.invoker.calls.empty());

    const uint32_t put = server.Search("FB1#Put");
    EXPECT_EQ(server.Write(put, {1, 2}), 0u);
    EXPECT_EQ(server.invoker.calls.size(), 1u);
    EXPECT_EQ(server.Write(put, {1, 2, 3}), 0x705u);  // one byte too long
    EXPECT_EQ(server.invoker.calls.size(), 1u);
    EXPECT_EQ(server.Read(server.Search("FB1#Locked"), 4).result, 0x704u);
    // An object the invoker does not know: no function.
    server.invoker.objects.clear();
    EXPECT_EQ(server.Read(get, 4).result, 0x712u);
    // Without an invoker every call answers 0x712.
    server.SetMethodInvoker(nullptr);
    EXPECT_EQ(server.Read(get, 4).result, 0x712u);
    EXPECT_EQ(server.invoker.calls.size(), 1u);
}

TEST_F(Values, PointersFollowOnlyIntoAcceptedMemory) {
    int pINT = t.Pointer(DINT);
    t.AddSymbol("P", pINT, 0x4020, 0);
    t.AddSymbol("TARGET", DINT, 0x4020, 16);
    Load();
    const uint32_t deref = server.Search("P^");
    ASSERT_NE(deref, 0u);
    uint8_t* target = Mem(16);
    std::memcpy(Mem(0), &target, 8);
    StoreU32(target, 0x12345678);
    SentAnswer a = server.Read(deref, 4);
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(LoadU32(a.data.data()), 0x12345678u);
    EXPECT_EQ(server.Write(deref, {1, 0, 0, 0}), 0u);
    EXPECT_EQ(LoadU32(target), 1u);
    // An address outside the test buffers: refused, nothing read there.
    static uint8_t outside[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t* p = outside;
    std::memcpy(Mem(0), &p, 8);
    EXPECT_EQ(server.Read(deref, 4).result, 0x704u);
    EXPECT_EQ(server.Write(deref, {0, 0, 0, 0}), 0x704u);
    EXPECT_EQ(outside[0], 1);
    // Null.
    std::memset(Mem(0), 0, 8);
    EXPECT_EQ(server.Read(deref, 4).result, 0x704u);
    // A chain whose first pointer is null: 0x704 and a null address.
    PexDynSymbolArrayEntry* e = server.Entry(deref);
    void* address = reinterpret_cast<void*>(1);
    uint32_t len = 4, size = 0;
    address = nullptr;
    EXPECT_EQ(server.ResolveDynValueAddress(&e, &address, &len, &size, 0), 0x704u);
    EXPECT_EQ(address, nullptr);
    EXPECT_TRUE(server.GuardsIntact());
}

// An any-size selection over a length variable, built as the parser does.
TEST_F(Values, AnySizeSelectionsGiveOffsetAndSize) {
    t.AddSymbol("P", t.Pointer(DINT), 0x4020, 0);
    t.AddSymbol("LEN", t.TypeByName("UDINT"), 0x4020, 8);
    Load();
    uint8_t* array = Mem(128);
    std::memcpy(Mem(0), &array, 8);
    StoreU32(Mem(8), 4);   // dimension 1
    StoreU32(Mem(12), 3);  // dimension 2
    auto* head = server.TakeUnbound();
    auto* target = server.TakeElement();
    auto* length = server.TakeElement();
    head->pSym = server.GetSymbolIndexByHandle(server.Search("P"));
    head->iGroup = 0x4020;
    head->iOffs = 0;
    head->size = 8;
    head->pDeRef = target;
    target->iGroup = 0xF014;
    target->iOffs = 0;
    target->size = 8;
    target->held = length;
    length->iGroup = 0x4020;
    length->iOffs = 8;
    length->size = 8;
    length->valueAddress = nullptr;
    struct Case {
        uint32_t sel1, sel2;
        uint32_t result;
        uint32_t offset, size;
    };
    for (const Case c : {Case{2, 0xFFFFFFFFu, 0, 48, 24}, Case{1, 2, 0, 40, 8}, Case{4, 0, 0x721, 0, 0},
                         Case{0, 3, 0x721, 0, 0}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 96}}) {
        const uint32_t sel[3] = {c.sel1, c.sel2, 0};
        const uint32_t elementSize = 8;
        std::memcpy(target->selection, sel, 12);
        std::memcpy(target->selection + 12, &elementSize, 4);
        target->flags = 2u << 9;
        target->size = 8;
        PexDynSymbolArrayEntry* e = head;
        void* address = nullptr;
        uint32_t len = 8, size = 0;
        const uint32_t r = server.ResolveDynValueAddress(&e, &address, &len, &size, 0);
        EXPECT_EQ(r, c.result) << c.sel1 << "," << c.sel2;
        if (r == 0) {
            EXPECT_EQ(static_cast<uint8_t*>(address) - array, ptrdiff_t(c.offset));
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(e, target);
        } else {
            EXPECT_EQ(address, nullptr);
        }
    }
}

TEST_F(Values, LocalAnswersAndHandleInformation) {
    t.AddSymbol("V32", DINT, 0x4020, 0);
    t.AddSymbol("P", t.Pointer(INT), 0x4020, 8);
    Load();
    uint8_t buffer[100];
    std::memset(buffer, 0x5A, sizeof buffer);
    PexWaitingRecord waiting{0x704, 100, buffer};
    ASSERT_TRUE(server.PendingSubRequests().InsertOrUpdate(7, &waiting, nullptr));
    std::vector<uint8_t> big(200, 1);
    EXPECT_EQ(server.DeliverLocalAnswer(7, 0, 200, big.data()), 0x705u);
    EXPECT_EQ(waiting.result, 0x704u);
    EXPECT_EQ(waiting.lengthOrValue, 100u);
    EXPECT_EQ(buffer[0], 0x5A);
    NuxAddress loop{};
    loop.netId[0] = loop.netId[1] = 255;
    loop.port = 5;
    EXPECT_EQ(server.PexReadAnswer(&loop, 7, 0, 3, big.data()), 0u);
    EXPECT_EQ(waiting.result, 0u);
    EXPECT_EQ(waiting.lengthOrValue, 3u);
    EXPECT_EQ(buffer[2], 1);
    EXPECT_TRUE(server.answers.empty());  // nothing left the server
    EXPECT_EQ(server.DeliverLocalAnswer(7, 0x745, 3, big.data()), 0u);
    EXPECT_EQ(waiting.result, 0x745u);
    EXPECT_EQ(waiting.lengthOrValue, 0u);
    EXPECT_EQ(server.DeliverLocalAnswer(8, 0, 0, nullptr), 0x709u);

    uint8_t guid[16];
    uint32_t size = 0, offset = 0, group = 0;
    EXPECT_EQ(server.GetHandleInfo(0, guid, &size, &offset, &group, nullptr, false), 0x709u);
    ASSERT_EQ(server.GetHandleInfo(server.Search("V32"), guid, &size, &offset, &group, nullptr, false), 0u);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(group, 0x4020u);
    const uint32_t deref = server.Search("P^");
    ASSERT_NE(deref, 0u);
    ASSERT_EQ(server.GetHandleInfo(deref, guid, &size, &offset, &group, nullptr, false), 0u);
    EXPECT_EQ(offset, 0xFFFFFFFFu);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(group, 0x4020u);
    server.Entry(deref)->pidOffs = 4;
    EXPECT_EQ(server.GetHandleInfo(deref, guid, &size, &offset, &group, nullptr, false), 0x70Eu);
    server.Entry(deref)->pidOffs = 0;
}

TEST_F(Values, CopyListsAndTypedCopies) {
    int st = t.Struct("ST", {{"a", DINT}, {"b", INT}, {"p", t.Pointer(DINT)}, {"c", DINT}});
    B::Type& type = t.TypeAt(st);
    type.methods = {B::Method{"__getC", 0, 4, {}}};
    type.copyList = {B::CopyEntry{4, 0, 2, 1, 0},           // b first in the image
                     B::CopyEntry{0, 2, 4, 0, 0},           // then a
                     B::CopyEntry{8, 6, 4, 2, 0x1 | 0x4},   // *p, a null pointer skips
                     B::CopyEntry{0x50005, 10, 4, 0, 0x8}};  // an accessor past the methods
    int empty = t.Struct("EMPTY", {{"a", DINT}});
    t.TypeAt(empty).hasCopyList = true;
    int strict = t.Struct("STRICT", {{"p", t.Pointer(DINT)}});
    t.TypeAt(strict).copyList = {B::CopyEntry{0, 0, 4, 0, 0x1}};
    int b3 = t.Alias("BIT3T", t.TypeByName("BYTE"));
    t.TypeAt(b3).size = 3;
    int bitsType = t.Struct("BS", {{"x", b3}}, {B::kBitSized});
    t.TypeAt(bitsType).members[0].offs = 5;
    t.TypeAt(bitsType).size = 1;
    t.VariantType();
    PexSymbolData* b = Load();
    const uint8_t* T = FindDataType(b, "ST", 2);
    ASSERT_NE(CopyListOf(T), nullptr);
    uint8_t memory[24] = {};
    StoreU32(memory, 0x11223344);
    memory[4] = 0x55;
    memory[5] = 0x66;
    uint8_t image[14];
    std::memset(image, 0xEE, sizeof image);
    ASSERT_TRUE(server.CopyTransferImage(T, image, memory, true, false));
    const uint8_t expected[10] = {0x55, 0x66, 0x44, 0x33, 0x22, 0x11, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(image, expected, 10), 0);  // the null pointer left its part
    // A pointer into accepted memory is followed.
    uint8_t* target = Mem(32);
    std::memcpy(memory + 8, &target, 8);
    StoreU32(image + 6, 0xABCDEF01);
    ASSERT_TRUE(server.CopyTransferImage(T, image, memory, false, false));
    EXPECT_EQ(LoadU32(target), 0xABCDEF01u);
    EXPECT_TRUE(server.CopyTransferImage(FindDataType(b, "EMPTY", 5), image, memory, true, false));
    uint8_t strictMemory[8] = {};
    EXPECT_FALSE(server.CopyTransferImage(FindDataType(b, "STRICT", 6), image, strictMemory, true, false));

    // A 3-bit member at bit offset 5 changes bits 5 to 7 only.
    const uint8_t* bs = FindDataType(b, "BS", 2);
    ASSERT_NE(bs, nullptr);
    uint8_t d = 0b00010101, s = 0b11111111;
    EXPECT_EQ(CopyTypedValue(b, bs, &d, &s, 1), 0u);
    EXPECT_EQ(d, 0b11110101);
    d = 0xFF;
    s = 0x00;
    EXPECT_EQ(CopyTypedValue(b, bs, &d, &s, 1), 0u);
    EXPECT_EQ(d, 0x1F);

    // An owned variant arrives as 32 zero bytes.
    ASSERT_NE(b->pVariantType, nullptr);
    PexVariantRecord owned{};
    uint8_t payload[16] = {1};
    const uint8_t guid[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
    InitVariantRecord(owned, guid, 16, payload, 1, false);
    uint8_t copy[32];
    std::memset(copy, 0x77, 32);
    EXPECT_EQ(CopyTypedValue(b, b->pVariantType, copy, reinterpret_cast<uint8_t*>(&owned), 32), 0u);
    EXPECT_EQ(std::count(copy, copy + 32, 0), 32);
    ClearVariantRecord(owned);
    EXPECT_EQ(CopyTypedValue(b, nullptr, copy, copy, 4), 0x9811070Cu);
}

}  // namespace
