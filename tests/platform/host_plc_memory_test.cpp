// The host's PLC memory: its movers' blocks bound every mapping, nothing
// written from outside reaches the pointer variables, and the PLC side reads
// a record through a pointer a mover planted.
#include "planar/host_plc_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "host/init_param_builder.h"
#include "runtime/platform_fakes.h"

namespace {

TEST(HostPlcMemory, BlocksBoundMappingsAndNoWriteReachesThePointers) {
    FakeObjectServer server;
    auto* m = new HostPlcMemory;
    m->SetObjectId(0x05FF0800);
    InitParamListBuilder tooMany;
    const uint32_t many[kHostPlcMaxMovers + 1] = {};
    tooMany.AddBytes(kPidHostPlcMovers, many, sizeof many);
    EXPECT_TRUE(Failed(m->SetObjState(2, &server, tooMany.List())));
    const uint32_t movers[2] = {0x05030300, 0x05030301};
    InitParamListBuilder list;
    list.AddBytes(kPidHostPlcMovers, movers, sizeof movers);
    ASSERT_EQ(m->SetObjState(2, &server, list.List()), S_OK_);

    uint8_t* at = nullptr;
    EXPECT_EQ(m->MapArea(64, 64, 1, &at), S_OK_);
    EXPECT_NE(at, nullptr);
    for (const auto& bad : {std::array<uint32_t, 3>{65, 64, 1}, {64, 0, 2}, {0, 0, 1}, {8, 0xFFFFFFF8u, 1}}) {
        uint8_t* p = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(m->MapArea(bad[0], bad[1], bad[2], &p), Hr(0x9811070Bu));
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(m->UnmapArea(), S_OK_);
    const uint32_t other[2] = {1, 2};
    EXPECT_EQ(m->SetObjPara(kPidHostPlcMovers, 8, other, 0), kHrInvalidState);
    EXPECT_EQ(m->SetObjPara(0x80000000u, 8, other, 0), kHrUnknownParameter);

    // A mover plants its set-state record's address in pointer 2 of block 1.
    uint8_t* block = nullptr;
    ASSERT_EQ(m->MapArea(64, 64, 1, &block), S_OK_);
    double record[20] = {1.5, 2.5};
    uint8_t* address = reinterpret_cast<uint8_t*>(record);
    std::memcpy(block + 16, &address, 8);
    double back[20] = {};
    ASSERT_TRUE(m->ReadRecord(1, 2, back, sizeof back));
    EXPECT_EQ(back[1], 2.5);
    EXPECT_FALSE(m->ReadRecord(1, 3, back, 8));   // still null
    EXPECT_FALSE(m->ReadRecord(2, 2, back, 8));   // no such mover
    m->Announce(1, true);
    uint8_t* presence = nullptr;
    std::memcpy(&presence, block, 8);
    EXPECT_NE(presence, nullptr);
    m->Announce(1, false);
    std::memcpy(&presence, block, 8);
    EXPECT_EQ(presence, nullptr);
    m->UnmapArea();
    EXPECT_EQ(m->SetObjState(1, &server, nullptr), S_OK_);
    EXPECT_EQ(m->Release(), 0u);
}

}  // namespace
