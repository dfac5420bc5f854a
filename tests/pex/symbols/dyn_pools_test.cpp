// Dynamic symbol pools: the growth request and its confirmation, the
// lookup by handle and the release; the entry tree; the variant record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ortelia/ortelia.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_test_support.h"
#include "pex/symbols/variant_record.h"
#include "symbol_table_builder.h"

namespace {

constexpr uint32_t S = kPexDynSlotSize;

class DynPools : public ::testing::Test {
protected:
    SymbolTestServer server;
    PexSymbolData* Install(uint32_t entries) {
        SymbolTableBuilder t;
        t.AddSymbol("MAIN.a", t.TypeByName("INT"));
        std::vector<uint8_t> d = t.Download(0x4, entries);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        server.Install(b);
        return b;
    }
    void Confirm(const NuxAddress& from, uint32_t result, uint32_t length, uint64_t address, uint32_t size) {
        uint8_t answer[16] = {};
        std::memcpy(answer, &address, 8);
        StoreU32(answer + 8, size);
        server.PexReadConfirm(&from, 0xFE0000, result, length, answer);
    }
};

TEST_F(DynPools, RequestAsksFourTimesAndHoldsASecondBack) {
    PexSymbolData* b = Install(1000);
    EXPECT_EQ(b->nDynSymbolPools, 1000u);
    server.PexIncreaseDynSymPool();
    ASSERT_EQ(server.sent.size(), 1u);
    const SentRequest& r = server.sent[0];
    const NuxAddress memory = MemoryServiceAddress();
    EXPECT_EQ(std::memcmp(&r.target, &memory, sizeof r.target), 0);
    EXPECT_EQ(r.invokeId, 0xFE0000u);
    EXPECT_EQ(r.command, kPexCmdRead);
    EXPECT_EQ(r.U32(0), 4u);
    EXPECT_EQ(r.U32(4), 4000u * S);
    EXPECT_EQ(r.U32(8), 12u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexIncreaseDynSymPool Req nNewDynSymbols(%d)"));
    server.PexIncreaseDynSymPool();
    EXPECT_EQ(server.sent.size(), 1u);  // held back until the confirmation
}

TEST_F(DynPools, GrowthStopsAtTheHandleIndexLimit) {
    PexSymbolData* b = Install(2);
    struct {
        uint32_t total, asked;
    } cases[] = {{0x200000, 0x600000}, {0x100000, 0x400000}, {0x7FFFFF, 1}, {0x800000, 0}};
    for (const auto& c : cases) {
        server.sent.clear();
        server.SetPoolRequested(false);
        b->nDynSymbolPools = c.total;
        server.PexIncreaseDynSymPool();
        if (c.asked == 0) {
            EXPECT_TRUE(server.sent.empty()) << c.total;
            continue;
        }
        ASSERT_EQ(server.sent.size(), 1u);
        EXPECT_EQ(server.sent[0].U32(4), c.asked * S) << c.total;
    }
    b->nDynSymbolPools = 2;
}

TEST_F(DynPools, ConfirmationMakesAPoolOfWholeEntries) {
    PexSymbolData* b = Install(3);
    server.PexIncreaseDynSymPool();  // asks for 12
    std::vector<uint8_t> memory(S * 13 / 2, 0);
    Confirm(MemoryServiceAddress(), 0, 16, reinterpret_cast<uintptr_t>(memory.data()), S * 13 / 2);
    EXPECT_FALSE(server.DynPoolRequested());
    EXPECT_EQ(b->poolCount[1], 6u);
    EXPECT_EQ(b->nDynSymbolPools, 9u);
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), 9u);
    const uint32_t v = uint32_t(server.SymbolVersion()) << 24;
    // Index 5: entry 2 of pool 1.
    PexDynSymbolArrayEntry* e = server.PexGetDynSymbolArrayEntry(v | 0x800005, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, reinterpret_cast<PexDynSymbolArrayEntry*>(memory.data()) + 2);
    EXPECT_EQ(e->handle, v | 0x800005);
    // Beyond the last pool: null and one line.
    server.log.formats.clear();
    EXPECT_EQ(server.PexGetDynSymbolArrayEntry(v | 0x800009, nullptr), nullptr);
    EXPECT_EQ(server.log.formats.size(), 1u);
    // The pool goes back with the block; the memory is the test's here.
    server.sent.clear();
    server.ReleaseSymbolData();
    EXPECT_EQ(server.SymbolData(), nullptr);
    ASSERT_EQ(server.sent.size(), 1u);
    EXPECT_EQ(server.sent[0].command, kPexCmdWrite);
    EXPECT_EQ(server.sent[0].U32(0), 4u);
    EXPECT_EQ(server.sent[0].U32(8), 8u);
    uint64_t returned;
    std::memcpy(&returned, server.sent[0].payload.data() + 12, 8);
    EXPECT_EQ(returned, reinterpret_cast<uintptr_t>(memory.data()));
}

TEST_F(DynPools, ForeignOrUnaskedOrOversizedConfirmationsChangeNothing) {
    PexSymbolData* b = Install(3);
    std::vector<uint8_t> memory(S * 20, 0);
    const uintptr_t at = reinterpret_cast<uintptr_t>(memory.data());
    NuxAddress other = MemoryServiceAddress();
    other.port = 2;
    NuxAddress otherNet = MemoryServiceAddress();
    otherNet.netId[5] = 9;

    Confirm(MemoryServiceAddress(), 0, 16, at, S * 4);  // none outstanding
    server.PexIncreaseDynSymPool();                     // asks for 12
    Confirm(other, 0, 16, at, S * 4);
    Confirm(otherNet, 0, 16, at, S * 4);
    EXPECT_TRUE(server.DynPoolRequested());
    Confirm(MemoryServiceAddress(), 0, 16, at, S * 13);  // larger than asked
    EXPECT_EQ(b->poolCount[1], 0u);
    EXPECT_EQ(b->nDynSymbolPools, 3u);
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), 3u);
    // A failed one ends the request, so the next shortage asks again.
    server.PexIncreaseDynSymPool();
    Confirm(MemoryServiceAddress(), 0x70A, 0, 0, 0);
    EXPECT_FALSE(server.DynPoolRequested());
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexIncreaseDynSymPool Con Failed! Result(%d), cbLength(%d)"));
    EXPECT_EQ(b->nDynSymbolPools, 3u);
}

TEST_F(DynPools, ReleaseReturnsTheChainAndATwiceReleasedHandleIs703) {
    PexSymbolData* b = Install(10);
    PexDynSymbolArrayEntry* head = server.TakeUnbound();
    PexDynSymbolArrayEntry* element = server.TakeElement();
    PexDynSymbolArrayEntry* held = server.TakeElement();
    head->pDeRef = element;
    element->held = held;
    head->refCnt = 2;
    EXPECT_EQ(b->nUsedDynSymbol, 3);
    EXPECT_EQ(server.UnboundDynSymbols(), 1u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(head->handle, nullptr), 0u);
    EXPECT_EQ(b->nUsedDynSymbol, 3);  // one holder left
    EXPECT_EQ(server.ReleaseDynSymbolHandle(head->handle, nullptr), 0u);
    EXPECT_EQ(b->nUsedDynSymbol, 0);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_TRUE(server.Unbound().Empty());
    EXPECT_EQ(ListCount(b->listFreeDynSymbol), 10u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(head->handle, nullptr), 0x703u);
    EXPECT_EQ(server.ReleaseDynSymbolHandle(0x01000005, nullptr), 0u);  // a static handle: nothing to do
    SymbolTestServer none;
    EXPECT_EQ(none.ReleaseDynSymbolHandle(0x01800000, nullptr), 0x722u);
}

// The entry tree: AVL through the entries, ordered by their chains.
TEST(DynTree, HeightsStayBalancedAndEqualEntriesAreRefused) {
    std::vector<PexDynSymbolArrayEntry> entries(1000);
    std::memset(static_cast<void*>(entries.data()), 0, sizeof(PexDynSymbolArrayEntry) * entries.size());
    PexDynSymbolArrayEntry* root = nullptr;
    for (uint32_t i = 0; i < 1000; ++i) {
        entries[i].iOffs = i;
        entries[i].size = 2;
        ASSERT_TRUE(DynTreeInsert(root, &entries[i]));
    }
    EXPECT_LE(root->height, 16);
    EXPECT_LE(root->height, int(1.44 * std::log2(1001.0) + 2));
    PexDynSymbolArrayEntry twin{};
    twin.iOffs = 500;
    twin.size = 2;
    PexDynSymbolArrayEntry* before = root;
    EXPECT_FALSE(DynTreeInsert(root, &twin));
    EXPECT_EQ(root, before);
    EXPECT_EQ(DynTreeFind(root, &twin), &entries[500]);
    // Removing every other entry keeps the rest findable and balanced.
    for (uint32_t i = 0; i < 1000; i += 2) EXPECT_EQ(DynTreeRemove(root, &entries[i]), 1);
    EXPECT_EQ(DynTreeRemove(root, &entries[0]), 0);  // height 0: not in the tree
    for (uint32_t i = 1; i < 1000; i += 2) EXPECT_EQ(DynTreeFind(root, &entries[i]), &entries[i]);
    EXPECT_LE(root->height, 15);

    PexDynSymbolArrayEntry three[3] = {};
    PexDynSymbolArrayEntry* small = nullptr;
    for (uint32_t i = 0; i < 3; ++i) {
        three[i].iOffs = 10 * i;
        DynTreeInsert(small, &three[i]);
    }
    ASSERT_EQ(small, &three[1]);
    EXPECT_EQ(DynTreeRemove(small, &three[1]), 1);
    EXPECT_EQ(small->height, 2);
    EXPECT_EQ(DynTreeFind(small, &three[0]), &three[0]);
    EXPECT_EQ(DynTreeFind(small, &three[2]), &three[2]);
}

TEST(DynTree, ChainsCompareByLengthAfterTheirHeads) {
    PexDynSymbolArrayEntry a{}, b{}, pointee{};
    a.iOffs = b.iOffs = 8;
    a.size = b.size = 8;
    EXPECT_EQ(CompareDynChains(&a, &b), 0);
    b.pDeRef = &pointee;  // the same member reached through a pointer
    EXPECT_EQ(CompareDynChains(&a, &b), -1);
    EXPECT_EQ(CompareDynChains(&b, &a), 1);
    a.flags = kDynFollowPointer;
    EXPECT_EQ(CompareDynEntries(&a, &b), 1);
}

// The variant record.
const uint8_t kGuid9[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};

TEST(VariantRecord, InitCopyAndCountAllocateOnlyBeyondEightBytes) {
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    PexVariantRecord r{};
    const uint32_t value = 0x11223344;
    InitVariantRecord(r, kGuid9, 4, &value, 0, false);
    EXPECT_EQ(r.typeCode, 3);
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(LoadU32(r.data), value);

    uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    PexVariantRecord big{};
    InitVariantRecord(big, kGuid9, 9, nine, 0, false);
    PexVariantRecord copy{};
    CopyVariantRecord(copy, big, false, false, false, false);
    EXPECT_EQ(copy.flags & 3, 3);
    EXPECT_NE(VariantData(copy), VariantData(big));
    EXPECT_EQ(std::memcmp(VariantData(copy), nine, 9), 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live + 2);
    PexVariantRecord eight{};
    InitVariantRecord(eight, kGuid9, 8, nine, 0, false);
    CopyVariantRecord(copy, eight, false, false, false, false);  // frees the 9 bytes, stays inline
    EXPECT_EQ(copy.flags & 3, 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live + 1);

    // 2 x 4 inline -> 3: 12 bytes allocated, the first 8 copied.
    const uint32_t two[2] = {7, 8};
    PexVariantRecord n{};
    InitVariantRecord(n, kGuid9, 8, two, 2, false);
    ASSERT_TRUE(SetVariantCount(n, 3));
    EXPECT_EQ(n.size, 12u);
    EXPECT_EQ(n.flags & 3, 3);
    EXPECT_EQ(LoadU32(VariantData(n)), 7u);
    EXPECT_EQ(LoadU32(VariantData(n) + 4), 8u);
    EXPECT_EQ(LoadU32(VariantData(n) + 8), 0u);
    // 4 x 4 external -> 2: 8 bytes inline, the block freed.
    const uint32_t four[4] = {1, 2, 3, 4};
    PexVariantRecord m{};
    InitVariantRecord(m, kGuid9, 16, four, 4, false);
    const int64_t withBlock = OrteliaGetMemStats().liveBlocks;
    ASSERT_TRUE(SetVariantCount(m, 2));
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, withBlock - 1);
    EXPECT_EQ(m.flags & 3, 0);
    EXPECT_EQ(m.size, 8u);
    EXPECT_EQ(LoadU32(m.data), 1u);
    EXPECT_EQ(LoadU32(m.data + 4), 2u);

    EXPECT_EQ(GetVariantString(r), nullptr);
    uint8_t stringGuid[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 1, 0xAB, 0xCD, 0xEF, 0x01};
    EXPECT_EQ(VariantTypeCode(stringGuid), 30);
    uint8_t other[16] = {1};
    EXPECT_EQ(VariantTypeCode(other), 65);
    PexVariantRecord text{};
    InitVariantRecord(text, stringGuid, 12, "hello world", 0, false);
    EXPECT_STREQ(GetVariantString(text), "hello world");
    for (PexVariantRecord* x : {&r, &big, &copy, &eight, &n, &m, &text}) ClearVariantRecord(*x);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
}

}  // namespace
