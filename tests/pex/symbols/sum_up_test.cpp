// Sum-up requests: their length rules, and random batches answered as the
// same items sent one by one answer, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// Sends sum-up requests and compares their answers with fixed expectations or with those of single
// requests. The fixture downloads three symbols into one memory area, keeps four handles and fills
// the start of the area with a pattern; Put composes the request bytes and Batch sends them. In
// the random test the single requests run first and build the expected answer. Where items write,
// the memory is then put back before the batch runs, and both the answer and the memory afterwards
// must match.
class SumUps : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    std::vector<uint32_t> handles;

    void SetUp() override {
        server.AddArea(0x4020, 256);
        B t;
        t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
        t.AddSymbol("B", t.TypeByName("LINT"), 0x4020, 8);
        t.AddSymbol("S", t.String(5), 0x4020, 16);
        const std::vector<uint8_t> d = t.Download();
        server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
        // The order matters: the tests take handles[0] as the DINT A, and the random test picks
        // from all four by index.
        for (const char* n : {"A", "B", "S", "S[2]"}) handles.push_back(server.Search(n));
        // The bytes run 1, 8, 15 and so on up to 218, all different and none zero, so a read from
        // a wrong place or a block left at zero shows up.
        for (int i = 0; i < 32; ++i) server.Data(0x4020)[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    // Returns a copy of the last answer, which stays usable after further requests have been
    // answered.
    SentAnswer Batch(uint32_t group, uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& data) {
        server.SumUp(&client, 11, group, offset, readLength, static_cast<uint32_t>(data.size()), data.data());
        return server.answers.back();
    }
    static void Put(std::vector<uint8_t>& v, uint32_t x) {
        // Lowest byte first: 0xF005 becomes 05 F0 00 00.
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
};

TEST_F(SumUps, LengthRulesComeBeforeAnyItem) {
    std::vector<uint8_t> items;
    for (int k = 0; k < 3; ++k) {
        Put(items, 0xF005);
        Put(items, handles[0]);
        Put(items, 4);
    }
    // Three items of four bytes need 3 * (4 + 4) = 24 bytes, a result code and the data for each.
    // The read length has to match exactly: 23 and 25 are both refused.
    EXPECT_EQ(Batch(0xF080, 3, 24, items).result, 0u);
    EXPECT_EQ(Batch(0xF080, 3, 23, items).result, 0x705u);
    EXPECT_EQ(Batch(0xF080, 3, 25, items).result, 0x705u);
    // The offset is the item count. The data holds 36 bytes, three items of 12, so a count of 2
    // does not fit.
    EXPECT_EQ(Batch(0xF080, 2, 24, items).result, 0x703u);
    EXPECT_EQ(Batch(0xF083, 0, 36, items).result, 0x703u);
    std::vector<uint8_t> bad = items;
    bad.pop_back();
    EXPECT_EQ(Batch(0xF080, 3, 24, bad).result, 0x705u);
    // Writes: 24 bytes of items plus their data, one byte more refused.
    std::vector<uint8_t> writes;
    for (int k = 0; k < 2; ++k) {
        Put(writes, 0xF005);
        Put(writes, handles[0]);
        Put(writes, 4);
    }
    for (int k = 0; k < 8; ++k) writes.push_back(0x55);
    std::vector<uint8_t> longer = writes;
    longer.push_back(0);
    EXPECT_EQ(Batch(0xF081, 2, 8, longer).result, 0x705u);
    // The items themselves were complete, so this shows that the length is judged before the first
    // write.
    EXPECT_NE(LoadU32(server.Data(0x4020)), 0x55555555u);
    EXPECT_EQ(Batch(0xF081, 2, 8, writes).result, 0u);
    EXPECT_EQ(LoadU32(server.Data(0x4020)), 0x55555555u);
    // A count the write length cannot hold.
    EXPECT_EQ(Batch(0xF086, 0x40000000u, 16, std::vector<uint8_t>(4, 0)).result, 0x705u);
    // Sixteen bytes per item times this count does not fit in 32 bits, as 0x40000000 * 4 above is
    // 2^32 and wraps to 0. Both requests must be refused all the same.
    EXPECT_EQ(Batch(0xF082, 0xFFFFFFFFu, 16, std::vector<uint8_t>(16, 0)).result, 0x705u);
    // Offset 0: the first failing item answers for the whole request.
    std::vector<uint8_t> failing;
    Put(failing, 0xF005);
    Put(failing, handles[0]);
    Put(failing, 4);
    Put(failing, 0x1234);
    Put(failing, 0);
    Put(failing, 4);
    // With offset 0 the read length is 8, the data of two items without result codes. The first
    // item could be read, but its data is not sent once the second fails.
    SentAnswer a = Batch(0xF080, 0, 8, failing);
    EXPECT_EQ(a.result, 0x702u);
    EXPECT_TRUE(a.data.empty());
}

TEST_F(SumUps, RandomBatchesAnswerAsTheItemsOneByOne) {
    std::mt19937 rng(23);
    // Values 0 to 3 take a real handle, 4 takes the handle of A with two bits of its top byte
    // flipped, and 5 an unknown group. Good and failing items therefore mix within one batch.
    auto pickItem = [&](uint32_t& group, uint32_t& offset) {
        const uint32_t r = rng() % 6;
        group = r == 5 ? 0x1234 : 0xF005;
        offset = r < 4 ? handles[r] : r == 4 ? (handles[0] ^ 0x05000000u) : 0;
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const uint32_t n = 1 + rng() % 5;
        std::vector<uint32_t> g(n), o(n), rl(n), wl(n);
        std::vector<std::vector<uint8_t>> wd(n);
        for (uint32_t i = 0; i < n; ++i) {
            pickItem(g[i], o[i]);
            // Lengths from 0 to 9 lie below, at and above the 4 and 8 bytes of A and B.
            rl[i] = rng() % 10;
            wl[i] = rng() % 3 == 0 ? 0 : rng() % 9;
            for (uint32_t k = 0; k < wl[i]; ++k) wd[i].push_back(static_cast<uint8_t>(rng()));
        }
        // The state from which both ways of writing must start; the read-only kinds do not need
        // it.
        const std::vector<uint8_t> before(server.Data(0x4020), server.Data(0x4020) + 256);
        const uint32_t kind = rng() % 4;
        std::vector<uint8_t> items, expected;
        uint64_t readTotal = 0;
        if (kind == 0 || kind == 1) {
            // 0xF083 and 0xF084 against synchronous reads and read indications.
            for (uint32_t i = 0; i < n; ++i) {
                Put(items, g[i]);
                Put(items, o[i]);
                Put(items, rl[i]);
                readTotal += rl[i];
            }
            std::vector<uint8_t> heads, datas;
            for (uint32_t i = 0; i < n; ++i) {
                std::vector<uint8_t> block(rl[i], 0);
                uint32_t r, length;
                if (kind == 0) {
                    length = rl[i];
                    r = server.PexReadValue(g[i], o[i], &length, block.data());
                    // For 0xF083 each item fills the full length asked for. A failed read of 6
                    // bytes gives its code, the length 6 and six zeros; a short one gives the true
                    // length, with zeros behind the data.
                    if (r) std::fill(block.begin(), block.end(), 0);
                    else std::fill(block.begin() + length, block.end(), 0);
                    Put(heads, r);
                    Put(heads, r ? rl[i] : length);
                    datas.insert(datas.end(), block.begin(), block.end());
                } else {
                    server.PexReadInd(&client, 1, g[i], o[i], rl[i]);
                    const SentAnswer& a = server.answers.back();
                    Put(heads, a.result);
                    // 0xF084 packs instead: an item adds just the bytes its single answer carried,
                    // so later data moves up.
                    Put(heads, static_cast<uint32_t>(a.data.size()));
                    datas.insert(datas.end(), a.data.begin(), a.data.end());
                }
            }
            // The code and length pairs of all items come first, then the data in the same order.
            expected = heads;
            expected.insert(expected.end(), datas.begin(), datas.end());
            SentAnswer a = Batch(kind == 0 ? 0xF083 : 0xF084, n, static_cast<uint32_t>(8 * n + readTotal), items);
            ASSERT_EQ(a.result, 0u);
            EXPECT_EQ(a.data, expected);
        } else if (kind == 2) {
            // 0xF082 against read-write indications, on a copy of the memory.
            std::vector<uint8_t> tail;
            for (uint32_t i = 0; i < n; ++i) {
                Put(items, g[i]);
                Put(items, o[i]);
                Put(items, rl[i]);
                Put(items, wl[i]);
                // The write data of all items follows the last item head, so it is gathered apart
                // and appended after the loop.
                tail.insert(tail.end(), wd[i].begin(), wd[i].end());
                readTotal += rl[i];
            }
            items.insert(items.end(), tail.begin(), tail.end());
            std::vector<uint8_t> heads, datas;
            for (uint32_t i = 0; i < n; ++i) {
                server.PexReadWriteInd(&client, 1, g[i], o[i], rl[i], wl[i], wd[i].data());
                const SentAnswer& a = server.answers.back();
                Put(heads, a.result);
                Put(heads, static_cast<uint32_t>(a.data.size()));
                datas.insert(datas.end(), a.data.begin(), a.data.end());
            }
            const std::vector<uint8_t> after(server.Data(0x4020), server.Data(0x4020) + 256);
            // Without this the batch would start from memory the single requests had already
            // changed, and an early read could return what a later item wrote.
            std::memcpy(server.Data(0x4020), before.data(), 256);
            expected = heads;
            expected.insert(expected.end(), datas.begin(), datas.end());
            SentAnswer a = Batch(0xF082, n, static_cast<uint32_t>(8 * n + readTotal), items);
            ASSERT_EQ(a.result, 0u);
            EXPECT_EQ(a.data, expected);
            EXPECT_EQ(std::memcmp(server.Data(0x4020), after.data(), 256), 0);
        } else {
            // 0xF081 against write indications.
            std::vector<uint8_t> tail;
            for (uint32_t i = 0; i < n; ++i) {
                Put(items, g[i]);
                Put(items, o[i]);
                Put(items, wl[i]);
                tail.insert(tail.end(), wd[i].begin(), wd[i].end());
            }
            items.insert(items.end(), tail.begin(), tail.end());
            for (uint32_t i = 0; i < n; ++i) {
                server.PexWriteInd(&client, 1, g[i], o[i], wl[i], wd[i].data());
                Put(expected, server.answers.back().result);
            }
            const std::vector<uint8_t> after(server.Data(0x4020), server.Data(0x4020) + 256);
            std::memcpy(server.Data(0x4020), before.data(), 256);
            // An item has 12 bytes here, and the answer holds nothing but one result code for
            // each.
            SentAnswer a = Batch(0xF081, n, 4 * n, items);
            ASSERT_EQ(a.result, 0u);
            EXPECT_EQ(a.data, expected);
            EXPECT_EQ(std::memcmp(server.Data(0x4020), after.data(), 256), 0);
        }
        // Whether its items failed or not, a finished batch leaves no entry behind.
        EXPECT_EQ(server.PendingSubRequests().Count(), 0u);
    }
}

TEST_F(SumUps, NotificationsThroughTheBatchAndAFullTable) {
    // The fixture sets up no client lists, so this test makes them and deletes them at its end.
    ASSERT_EQ(server.InitWatchClientLists(0, 2), 0u);
    std::vector<uint8_t> items;
    for (int k = 0; k < 2; ++k) {
        Put(items, 0xF005);
        Put(items, handles[0]);
        Put(items, 4);
        Put(items, 3);
        // An item has 40 bytes: group and offset, then the 32 bytes a single notification request
        // carries, here length 4, mode 3 and six zero words.
        for (int z = 0; z < 6; ++z) Put(items, 0);
    }
    SentAnswer a = Batch(0xF085, 2, 16, items);
    ASSERT_EQ(a.result, 0u);
    ASSERT_EQ(a.data.size(), 16u);
    EXPECT_EQ(LoadU32(a.data.data()), 0u);
    // Each item answers with a code and a handle, 8 bytes, so the handles lie at 4 and 12.
    EXPECT_EQ(LoadU32(a.data.data() + 4), 1u);
    EXPECT_EQ(LoadU32(a.data.data() + 12), 2u);
    // The watches belong to the client of the batch.
    ASSERT_EQ(server.WatchClientList(1)->pClients.Count(), 1);
    auto* c = static_cast<CPexWatchClient*>(server.WatchClientList(1)->pClients.Get(0));
    EXPECT_EQ(std::memcmp(&c->m_nuxClientAddr, &client, 8), 0);
    std::vector<uint8_t> deletes;
    Put(deletes, 1);
    // No watch has handle 77. That item alone reports 0x714, while the one before it and the
    // request as a whole succeed.
    Put(deletes, 77);
    a = Batch(0xF086, 2, 8, deletes);
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(LoadU32(a.data.data()), 0u);
    EXPECT_EQ(LoadU32(a.data.data() + 4), 0x714u);
    // Ten batches in flight: the eleventh answers 0x708.
    PexWaitingRecord dummy{0, 0, nullptr};
    for (uint32_t k = 0; k < 10; ++k) ASSERT_TRUE(server.PendingSubRequests().InsertOrUpdate(1000 + k, &dummy, nullptr));
    // Watch 2 still exists, so the refusal comes from the full table and not from the handle.
    EXPECT_EQ(Batch(0xF086, 1, 4, {2, 0, 0, 0}).result, 0x708u);
    for (uint32_t k = 0; k < 10; ++k) server.PendingSubRequests().Remove(1000 + k);
    server.DeleteWatchClientLists();
}

}  // namespace
