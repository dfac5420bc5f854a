/*
 * Checks the position store and the container that owns it, from the pure size arithmetic up to
 * access from two threads. The shape tests drive a bare store. The others use a fixture that
 * creates one container and reaches it three ways: as an object with states and parameters,
 * through its direct interface, and through read and write requests. Parameters only describe a
 * store; the step to SAFEOP builds one from them, so entries can be appended only after that step.
 * Test rows derive from one small number k, so a misplaced or mixed value shows up in the
 * comparison.
 */
#include "coordinated/objects/position_container.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/cm_test_support.h"
#include "host/init_param_builder.h"
#include "ortelia/ortelia.h"

namespace {

using cm_test::BytesOf;
using cm_test::PexRequester;
using cm_test::ValueOf;

// The width bands as the chart type codes define them.
uint32_t WidthBand(uint32_t code) {
    // Codes below 512 share width 1; from there each 256 codes add one, up to 6 from 1536 on. So
    // 1281 gives 5 and 768, the first code of its band, gives 3.
    if (code < 512) return 1;
    if (code < 768) return 2;
    if (code < 1024) return 3;
    if (code < 1280) return 4;
    if (code < 1536) return 5;
    return 6;
}

TEST(PositionStoreShape, WidthFollowsTheBandOfEveryChartCode) {
    for (uint32_t code = 0; code <= 0xFFFF; ++code) ASSERT_EQ(PositionWidthOfChartType(code), WidthBand(code)) << code;
    EXPECT_EQ(PositionWidthOfChartType(0xFFFFFFFFu), 6u);
}

TEST(PositionStoreShape, TheTableBytesAreReckonedWithoutWrapping) {
    // Chart 1281 is 5 wide: two positions of 5 doubles are 80 bytes, plus 3 data bytes make 83 per
    // entry, times capacity 3.
    EXPECT_EQ(PositionStoreBytes({0, 1281, 3, 3}), 3u * 83);
    EXPECT_EQ(PositionStoreBytes({0, 1, 0, 0}), 0u);
    // 2^64 - 2^33 + 1 of data and 96 (2^32 - 1) of positions: above 2^64.
    EXPECT_EQ(PositionStoreBytes({0, 1536, 0xFFFFFFFFu, 0xFFFFFFFFu}), UINT64_MAX);
    // Width 6 takes 2 * 6 * 8 = 96 bytes per entry. The product is far above 32 bits but fits in
    // 64, so it must come back exact and not as the UINT64_MAX used for overflow.
    EXPECT_EQ(PositionStoreBytes({0, 1536, 0, 0xFFFFFFFFu}), 96ull * 0xFFFFFFFFu);
}

TEST(PositionStoreShape, ANewStoreIsEmptyZeroedAndCountedOnce) {
    CPositionStore store(PositionStoreParams{0xAB, 768, 2, 4});
    EXPECT_EQ(store.PositionWidth(), 3u);
    EXPECT_EQ(store.Count(), 0u);
    // The counter starts at 1, not 0; the append and the removal below add one each, which gives
    // the 3 checked afterwards.
    EXPECT_EQ(store.ChangeCounter(), 1u);
    EXPECT_EQ(store.Params().word, 0xABu);
    const double p[3] = {1, 2, 3};
    const uint8_t d[2] = {7, 8};
    ASSERT_EQ(store.AppendEntry(p, p, d), S_OK_);
    ASSERT_EQ(store.RemoveEntry(0), S_OK_);
    EXPECT_EQ(store.ChangeCounter(), 3u);
    double q[3] = {9, 9, 9};
    // A refused read must leave the caller's buffers alone, hence the 9s put in beforehand.
    EXPECT_EQ(store.GetEntry(0, q, q, nullptr), kHrPositionEntry);
    EXPECT_EQ(q[0], 9.0);
}

// A container walked to SAFEOP with chart type, data size and capacity.
struct PositionContainerFixture : ::testing::Test {
    RecordingServer server;
    KyPositionContainer* c = nullptr;
    IPositionContainer* face = nullptr;
    IPexReadWrite* pex = nullptr;
    PexRequester requester;

    void SetUp() override {
        IComponentBase* created = CreatePositionContainer();
        ASSERT_NE(created, nullptr);
        void* p = nullptr;
        ASSERT_EQ(created->QueryInterface(kIidServedObject, &p), S_OK_);
        // The void pointer holds an IServedObject*, so it goes back to that type first. Casting it
        // straight to the container class would skip any offset between the base and the object.
        c = static_cast<KyPositionContainer*>(static_cast<IServedObject*>(p));
        c->SetObjectId(0x05010300);
        ASSERT_EQ(c->QueryInterface(kIidPositionContainer, &p), S_OK_);
        face = static_cast<IPositionContainer*>(p);
        ASSERT_EQ(c->QueryInterface(kIidPexReadWrite, &p), S_OK_);
        pex = static_cast<IPexReadWrite*>(p);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so c may still be null
        // here.
        if (!c) return;
        pex->Release();
        face->Release();
        c->Release();
    }

    // Hands all three parameters over together with the SAFEOP request, so the store built by that
    // step already has them. The word parameter is not in the list.
    HRESULT Configure(uint32_t chart, uint32_t d, uint32_t cap) {
        InitParamListBuilder list;
        list.Add(kPidPositionChartType, chart).Add(kPidPositionDataSize, d).Add(kPidPositionCapacity, cap);
        return c->SetObjState(kObjStateSafeop, &server, list.List());
    }
    // 16 n + d bytes: the first position k + 0.1 i, the second -(k + 0.1 i),
    // the data bytes k.
    static std::vector<uint8_t> Row(uint32_t n, uint32_t d, int k) {
        std::vector<uint8_t> row;
        // Position by position, not interleaved: all n values of the first, then all n of the
        // second, then the data. Row(5, 3, 3) is 83 bytes, with 3.4 as the fifth double and -3.1
        // as the seventh.
        for (int v = 0; v < 2; ++v)
            for (uint32_t i = 0; i < n; ++i) {
                const double x = (v ? -1 : 1) * (k + 0.1 * i);
                const auto b = BytesOf(x);
                row.insert(row.end(), b.begin(), b.end());
            }
        row.insert(row.end(), d, static_cast<uint8_t>(k));
        return row;
    }
    HRESULT Append(const std::vector<uint8_t>& row) {
        return requester.Send(pex, kPexCommandWrite, kPexGroupPositionAppend, 0, row);
    }
    HRESULT Remove(uint32_t index) {
        return requester.Send(pex, kPexCommandWrite, kPexGroupPositionRemove, 0, BytesOf(index));
    }
    // Needs a store, so call it only after a SAFEOP. The counter belongs to the store, so two
    // readings compare only while the same store stands.
    uint32_t Changes() { return c->Store()->ChangeCounter(); }
};

using PositionContainerPex = PositionContainerFixture;

TEST_F(PositionContainerPex, AppendsUpToTheCapacityAndReadsTheRowsInOrder) {
    ASSERT_EQ(Configure(1281, 3, 3), S_OK_);
    const uint32_t before = Changes();
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(Append(Row(5, 3, k)), S_OK_) << k;
    EXPECT_EQ(Changes(), before + 3);
    EXPECT_EQ(Append(Row(5, 3, 4)), kHrPositionEntry);
    std::vector<uint8_t> shortRow = Row(5, 3, 4);
    shortRow.pop_back();
    // The store is full as well, yet the answer is the size error: the length is judged before the
    // room.
    EXPECT_EQ(Append(shortRow), kHrWrongSize);
    EXPECT_EQ(requester.Send(pex, kPexCommandWrite, kPexGroupPositionRemove, 0, {0, 0, 0}), kHrWrongSize);
    // One reply for each of the three accepted appends; the three refused writes added none.
    EXPECT_EQ(requester.replies.size(), 3u);

    // Drops the write replies so that index 0 is the count and index 1 the rows.
    requester.replies.clear();
    ASSERT_EQ(requester.Send(pex, kPexCommandRead, kPexGroupPositionCount, 4), S_OK_);
    ASSERT_EQ(requester.Send(pex, kPexCommandRead, kPexGroupPositionRows, 0), S_OK_);
    EXPECT_EQ(ValueOf<uint32_t>(requester.replies[0].data), 3u);
    std::vector<uint8_t> expected;
    for (int k = 1; k <= 3; ++k) {
        const auto r = Row(5, 3, k);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_EQ(requester.replies[1].data, expected);

    // The same entries through the interface.
    double first[5], second[5];
    uint8_t data[3];
    ASSERT_EQ(face->GetEntry(2, first, second, data), S_OK_);
    EXPECT_EQ(first[4], 3.4);
    EXPECT_EQ(second[1], -3.1);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(face->GetEntry(3, first, second, data), kHrPositionEntry);
}

TEST_F(PositionContainerPex, RemovingMovesTheLaterEntriesDownInEveryTable) {
    ASSERT_EQ(Configure(1281, 3, 3), S_OK_);
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(Append(Row(5, 3, k)), S_OK_);
    const uint32_t before = Changes();
    ASSERT_EQ(Remove(1), S_OK_);
    EXPECT_EQ(Changes(), before + 1);
    // Index 2 was valid until the removal; with two entries left it is one past the end.
    EXPECT_EQ(Remove(2), kHrPositionEntry);
    uint32_t count = 0;
    face->GetCount(&count);
    EXPECT_EQ(count, 2u);
    double first[5], second[5];
    uint8_t data[3];
    // Entry 1 is now the former entry 2 (k = 3). Checking both positions and the data shows that
    // all three tables moved together.
    ASSERT_EQ(face->GetEntry(1, first, second, data), S_OK_);
    EXPECT_EQ(first[0], 3.0);
    EXPECT_EQ(second[4], -3.4);
    EXPECT_EQ(data[0], 3);
    ASSERT_EQ(face->GetEntry(0, first, second, data), S_OK_);
    EXPECT_EQ(first[2], 1.2);
}

TEST_F(PositionContainerPex, OwnGroupsTakeOnlyTheirCommand) {
    ASSERT_EQ(Configure(1024, 4, 2), S_OK_);
    const struct {
        uint32_t group, command;
    } wrong[] = {{kPexGroupPositionCount, kPexCommandWrite},
                 {kPexGroupPositionRows, kPexCommandReadWrite},
                 {kPexGroupPositionAppend, kPexCommandRead},
                 {kPexGroupPositionRemove, kPexCommandReadWrite}};
    // The row has the right length for an append at width 4 with 4 data bytes, so that group's
    // refusal comes from the command and not from the payload.
    for (const auto& w : wrong)
        EXPECT_EQ(requester.Send(pex, w.command, w.group, 4, Row(4, 4, 1)), kHrBusy) << std::hex << w.group;
    EXPECT_TRUE(requester.replies.empty());
    // Other groups are the parameters.
    ASSERT_EQ(requester.Send(pex, kPexCommandRead, kPidPositionChartType, 4), S_OK_);
    EXPECT_EQ(ValueOf<uint32_t>(requester.replies[0].data), 1024u);
}

TEST_F(PositionContainerPex, BeforeTheFirstSafeopThereIsAnEmptyStoreOfTheParameters) {
    uint32_t v = 0;
    EXPECT_EQ(face->GetCount(&v), S_OK_);
    EXPECT_EQ(v, 0u);
    // Without a store the width comes from the parameters: the default chart type 1 gives 1.
    EXPECT_EQ(face->GetPositionWidth(&v), S_OK_);
    EXPECT_EQ(v, 1u);
    RtSharedPtr<CPositionStore> held;
    // Success with an empty pointer: a caller has to test the pointer, not only the result.
    EXPECT_EQ(face->GetStore(&held), S_OK_);
    EXPECT_FALSE(held);
    const double x = 1;
    EXPECT_EQ(face->AppendEntry(&x, &x, nullptr), kHrPositionEntry);
    EXPECT_EQ(face->GetEntry(0, nullptr, nullptr, nullptr), kHrPositionEntry);
    EXPECT_EQ(face->RemoveEntry(0), kHrPositionEntry);
    // 16 bytes match width 1 with no data, so the size check passes and the lack of room refuses
    // it; the 32 bytes in the next line fail on size.
    EXPECT_EQ(Append(Row(1, 0, 1)), kHrPositionEntry);
    EXPECT_EQ(Append(Row(2, 0, 1)), kHrWrongSize);
    ASSERT_EQ(requester.Send(pex, kPexCommandRead, kPexGroupPositionRows, 0), S_OK_);
    EXPECT_TRUE(requester.replies[0].data.empty());

    // The defaults (chart 1, size 0, capacity 0) build a store that takes nothing.
    ASSERT_EQ(c->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(Append(Row(1, 0, 1)), kHrPositionEntry);
    EXPECT_TRUE(c->Store());
}

using PositionContainerLife = PositionContainerFixture;

TEST_F(PositionContainerLife, EachSafeopBuildsAFreshStoreAndAHolderKeepsTheOld) {
    ASSERT_EQ(Configure(512, 1, 2), S_OK_);
    ASSERT_EQ(Append(Row(2, 1, 5)), S_OK_);
    // The step to OP answers 1, a success code different from S_OK_, so it is compared as a
    // number.
    ASSERT_EQ(c->SetObjState(kObjStateOp, &server, nullptr), 1);
    // Parameters stay open after OP; the store keeps its values.
    const uint32_t cap = 5;
    EXPECT_EQ(c->SetObjPara(kPidPositionCapacity, 4, &cap, 0), S_OK_);
    EXPECT_EQ(c->Store()->Capacity(), 2u);
    RtSharedPtr<CPositionStore> held;
    face->GetStore(&held);
    ASSERT_EQ(c->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    ASSERT_EQ(c->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    EXPECT_EQ(held->Count(), 1u);
    ASSERT_EQ(c->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    // Starts at 9 so that a count left unwritten could not pass for 0.
    uint32_t count = 9;
    face->GetCount(&count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(c->Store()->Capacity(), 5u);
    EXPECT_EQ(held->Count(), 1u);
    // The container has let go of the old store; this test is its last holder.
    EXPECT_EQ(held.UseCount(), 1u);
}

TEST_F(PositionContainerLife, AStoreAboveTheBoundFailsBeforeAllocatingAndKeepsTheOld) {
    ASSERT_EQ(Configure(1024, 4, 2), S_OK_);
    ASSERT_EQ(Append(Row(4, 4, 1)), S_OK_);
    const CPositionStore* old = c->Store().Get();
    ASSERT_EQ(c->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    // In turn: a size that overflows 64 bits, 96 * 2^28 bytes (24 GiB) from the positions alone,
    // and 2^28 + 16 bytes, nearly all of it data.
    const struct {
        uint32_t chart, d, cap;
    } huge[] = {{1536, 0xFFFFFFFFu, 0xFFFFFFFFu}, {1536, 0, 0x10000000u}, {1, 0x10000000u, 1}};
    for (const auto& h : huge) {
        // Each value is accepted by itself; the total is judged only at the step to SAFEOP. Naming
        // std::pair in the first element fixes the list's type for the plain braces after it.
        for (auto [pid, v] : {std::pair{kPidPositionChartType, h.chart}, {kPidPositionDataSize, h.d},
                              {kPidPositionCapacity, h.cap}})
            ASSERT_EQ(c->SetObjPara(pid, 4, &v, 0), S_OK_);
        const OrteliaMemStats stats = OrteliaGetMemStats();
        EXPECT_EQ(c->SetObjState(kObjStateSafeop, &server, nullptr), kHrWrongSize);
        // The allocation count is compared too, because a block taken and given back would leave
        // the live bytes unchanged.
        EXPECT_EQ(OrteliaGetMemStats().allocations, stats.allocations);
        EXPECT_EQ(OrteliaGetMemStats().liveBytes, stats.liveBytes);
        EXPECT_EQ(c->State(), kObjStatePreop);
        EXPECT_EQ(c->Store().Get(), old);
    }
    EXPECT_EQ(c->Store()->Count(), 1u);
}

TEST_F(PositionContainerLife, AFailingTableRaisesAndLeavesNothingBehind) {
    ASSERT_EQ(c->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    const uint32_t cap = 4;
    c->SetObjPara(kPidPositionCapacity, 4, &cap, 0);
    // Lets skip allocations through and fails the next one. Skips 0 to 3 each hit one of the
    // build's allocations; at 4 the build is expected to succeed.
    for (int64_t skip = 0; skip < 5; ++skip) {
        const int64_t live = OrteliaGetMemStats().liveBlocks;
        OrteliaInjectAllocFailure(skip, 1);
        uint32_t code = 0;
        try {
            c->SetObjState(kObjStateSafeop, &server, nullptr);
        } catch (const KyRaised& r) {
            code = r.code;
        }
        // Disarmed before anything else runs: when the build succeeds, the planned failure is
        // still pending and would hit a later allocation.
        OrteliaInjectAllocFailure(0, 0);
        if (code == 0) {
            // Everything was had: the store stands.
            EXPECT_EQ(skip, 4);
            EXPECT_EQ(c->State(), kObjStateSafeop);
            break;
        }
        EXPECT_EQ(code, 0xE8910102u) << skip;
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live) << skip;
        EXPECT_EQ(c->State(), kObjStatePreop);
        EXPECT_FALSE(c->Store());
    }
}

TEST_F(PositionContainerLife, ParametersAreTheTableInEveryState) {
    uint32_t v = 0, size = 4;
    const uint32_t defaults[][2] = {{kPidPositionWord, 0}, {kPidPositionChartType, 1}, {kPidPositionDataSize, 0},
                                    {kPidPositionCapacity, 0}};
    for (const auto& d : defaults) {
        ASSERT_EQ(c->GetObjPara(d[0], &size, &v, 0), S_OK_);
        EXPECT_EQ(v, d[1]);
    }
    uint64_t wide = 0;
    size = 8;
    // The size must match exactly; a buffer larger than the 4-byte value is refused for reading as
    // well as for writing.
    EXPECT_EQ(c->GetObjPara(kPidPositionCapacity, &size, &wide, 0), kHrWrongSize);
    EXPECT_EQ(c->SetObjPara(kPidPositionCapacity, 8, &wide, 0), kHrWrongSize);
    EXPECT_EQ(c->SetObjPara(0x05010999, 4, &v, 0), kHrUnknownParameter);
    ASSERT_EQ(Configure(1, 0, 1), S_OK_);
    ASSERT_EQ(c->SetObjState(kObjStateOp, &server, nullptr), 1);
    ASSERT_EQ(c->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    // The configuration lock is raised, and the table does not ask it.
    EXPECT_EQ(c->ParamLock().Count(kCmConfigLock), 1u);
    v = 0x55;
    EXPECT_EQ(c->SetObjPara(kPidPositionWord, 4, &v, 0), S_OK_);
    void* p = nullptr;
    EXPECT_EQ(face->QueryInterface(kIidServedObject, &p), S_OK_);
    EXPECT_EQ(p, static_cast<IServedObject*>(c));
    // Gives back the reference taken by the QueryInterface above.
    static_cast<IServedObject*>(p)->Release();
    Guid id{};
    c->GetClassId(&id);
    EXPECT_EQ(id, ClassIdFrom(kPositionContainerClass));
}

// Every entry is written whole with one value k; a reader in another thread
// must never see two values in one entry.
TEST_F(PositionContainerLife, ConcurrentAppendsAndRemovalsNeverTearAnEntry) {
    // kWidth must be the width of chart type 1536 used below, since GetEntry fills the reader's
    // stack buffers to the store's width.
    constexpr uint32_t kWidth = 6, kData = 5;
    ASSERT_EQ(Configure(1536, kData, 8), S_OK_);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, seen{0};
    std::thread reader([&] {
        double first[kWidth], second[kWidth];
        uint8_t data[kData];
        while (!stop.load()) {
            for (uint32_t i = 0; i < 8; ++i) {
                // A refusal is normal here: the index may be past the current count.
                if (face->GetEntry(i, first, second, data) != S_OK_) continue;
                ++seen;
                // first[0] is k + 0.1 * 0, exactly k, so the entry itself tells what its other
                // values must be. They can be compared exactly because Row computes them with the
                // same expression.
                const int k = static_cast<int>(first[0]);
                for (uint32_t j = 0; j < kWidth; ++j)
                    if (first[j] != k + 0.1 * j || second[j] != -(k + 0.1 * j)) ++torn;
                for (uint32_t j = 0; j < kData; ++j)
                    if (data[j] != static_cast<uint8_t>(k)) ++torn;
            }
        }
    });
    // Ends once the reader has seen 5000 entries; the round limit keeps the test finite if it sees
    // too few.
    for (int round = 0; round < 2000000 && seen.load() < 5000; ++round) {
        // k stays within 1 to 200, so it fits in a data byte unchanged.
        const int k = 1 + round % 200;
        // When the store is full, one of the first three entries is removed, which shifts the
        // later ones down while the reader may be copying them.
        if (Append(Row(kWidth, kData, k)) == kHrPositionEntry) Remove(static_cast<uint32_t>(round % 3));
        if (round % 5 == 0) Remove(0);
    }
    // Must come before the join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Without at least one entry read, a torn count of 0 would prove nothing.
    EXPECT_GT(seen.load(), 0);
}

}  // namespace
