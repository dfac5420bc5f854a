/*
 * Checks byte areas that are defined by a parameter write and then reached through parameter ids,
 * typed access or mappings. AreaObject passes definitions and lookups on to a DataAreaTable, and
 * the fixture gives it area 2 with 32 bytes and area 7 with 4. Reads, writes and mappings share
 * the same range rule, which reports the bytes left when a request does not fit. A mapping also
 * holds the object in OP, so mapping and unmapping are tested against state changes. The table is
 * tested on its own for bad definitions and size limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/component_test_support.h"
#include "runtime/component/data_area.h"
#include "ortelia/ortelia.h"

namespace {

// Areas defined through the definitions parameter, as the McInstance does.
class AreaObject : public KDataAreaObject {
public:
    AreaObject() : KDataAreaObject(kTestComponentClass) {}
    // Stays empty until the definitions are written, and keeps the memory that Area2 and the
    // mappings point into.
    DataAreaTable areas;

protected:
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override {
        // The definitions are caught here on writes; a read of the same id has no such branch and
        // is answered as unknown.
        if (pid == kPidDataAreaDefinitions) return areas.Define(data, length);
        return KDataAreaObject::WriteParameter(pid, length, data);
    }
    // The base class finds area memory through this override; an object without it knows no areas,
    // as the last test shows.
    HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override {
        return areas.Access(area, offset, length, pointer);
    }
};

// Mirrors the raw record that Define parses, so order and sizes of the fields must stay as they
// are; the assertion below guards the total.
struct Definition {
    uint16_t area;
    // Filled with 0xFFFF for area 2 in the fixture to show that its value has no effect.
    uint16_t unread;
    uint32_t size;
};
static_assert(sizeof(Definition) == kDataAreaDefinitionBytes);

class DataAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        obj = NewComObject<AreaObject>();
        obj->AddRef();
        const Definition d[] = {{2, 0xFFFF, 32}, {7, 0, 4}};
        ASSERT_EQ(obj->SetObjPara(kPidDataAreaDefinitions, sizeof d, d, 0), S_OK_);
    }
    void TearDown() override { obj->Release(); }

    // Returns a pointer into the area itself, not a copy, so a test can prepare and inspect bytes
    // behind the parameter calls.
    uint8_t* Area2() {
        uint32_t length = 32;
        uint8_t* p = nullptr;
        EXPECT_EQ(obj->TypedAccess(DataAreaBytePid(2, 0), &length, &p), S_OK_);
        return p;
    }

    RecordingServer server;
    AreaObject* obj = nullptr;
};

// Bit 31 marks a data area id, bit 30 selects bit access, the area takes the six bits below, and
// the low 24 bits carry the offset. Area 63 with offset 0xFFFFFF is thus the largest byte address.
// For bits the offset counts bits: 29 is byte 29 / 8 = 3, bit 29 % 8 = 5, and encodes as 0x1D.
TEST(DataAreaPid, EncodingRoundTrips) {
    const DataAreaAddress byte = DecodeDataAreaPid(DataAreaBytePid(63, 0xFFFFFF));
    EXPECT_FALSE(byte.bitAccess);
    EXPECT_EQ(byte.area, 63u);
    EXPECT_EQ(byte.byteOffset, 0xFFFFFFu);
    const DataAreaAddress bit = DecodeDataAreaPid(DataAreaBitPid(2, 29));
    EXPECT_TRUE(bit.bitAccess);
    EXPECT_EQ(bit.area, 2u);
    EXPECT_EQ(bit.byteOffset, 3u);
    EXPECT_EQ(bit.bit, 5);
    EXPECT_EQ(DataAreaBitPid(2, 29), 0xC200001Du);
    EXPECT_TRUE(IsDataAreaPid(0x80000000u));
    EXPECT_FALSE(IsDataAreaPid(0x7FFFFFFFu));
}

TEST(DataAreaTableDefine, RefusesBadDefinitionsAndKeepsEarlierAreas) {
    DataAreaTable t;
    const uint8_t twelve[12] = {};
    // Twelve bytes are one and a half definitions, so the block is refused before its first entry
    // is used.
    EXPECT_EQ(t.Define(twelve, 12), kHrWrongSize);
    EXPECT_EQ(t.Count(), 0u);
    const Definition twice[] = {{5, 0, 8}, {5, 0, 8}};
    EXPECT_EQ(t.Define(twice, sizeof twice), kHrUnknownArea);
    // Definitions take effect one by one: the first entry for area 5 stays although its repeat is
    // refused.
    EXPECT_EQ(t.Count(), 1u);
    const Definition zero[] = {{6, 0, 16}, {8, 0, 0}, {9, 0, 4}};
    EXPECT_EQ(t.Define(zero, sizeof zero), kHrAreaSizeZero);
    // Area 6 is added, area 8 fails on its size, and area 9 is not reached, so the count goes from
    // 1 to 2.
    EXPECT_EQ(t.Count(), 2u);
    uint32_t length = 8;
    uint8_t* p = nullptr;
    ASSERT_EQ(t.Access(5, 0, &length, &p), S_OK_);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0) << "zeroed";
    EXPECT_EQ(t.Access(9, 0, &length, &p), kHrUnknownArea);

    // The entry stays without its buffer when the allocation fails.
    const Definition one[] = {{11, 0, 64}};
    OrteliaInjectAllocFailure(1, 1);
    EXPECT_EQ(t.Define(one, sizeof one), kHrAreaNotAllocated);
    OrteliaInjectAllocFailure(0, 0);
    // The entry exists but has no memory, which is told apart from an area that was never defined.
    EXPECT_EQ(t.Access(11, 0, &length, &p), kHrAreaWithoutBuffer);
    t.Clear();
    EXPECT_EQ(t.Count(), 0u);
}

TEST_F(DataAreaTest, TheDefinitionsCannotBeRead) {
    uint8_t out[16];
    uint32_t length = sizeof out;
    EXPECT_EQ(obj->GetObjPara(kPidDataAreaDefinitions, &length, out, 0), kHrUnknownParameter);
}

struct RangeCase {
    uint32_t offset;
    uint32_t length;
    HRESULT result;
    // Bytes from the offset to the end of the area when the request does not fit; 0 if the offset
    // is at or past the end.
    uint32_t lengthAfter;
};

class AreaRangeTest : public DataAreaTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(AreaRangeTest, ByteReadsStayInsideTheArea) {
    const RangeCase& c = GetParam();
    uint8_t* area = Area2();
    // Each byte holds its offset plus 1, so a read from the wrong place shows, and none equals the
    // zero of fresh memory.
    for (int i = 0; i < 32; ++i) area[i] = static_cast<uint8_t>(i + 1);
    uint8_t out[40];
    std::memset(out, 0xEE, sizeof out);
    uint32_t length = c.length;
    EXPECT_EQ(obj->GetObjPara(DataAreaBytePid(2, c.offset), &length, out, 0), c.result);
    EXPECT_EQ(length, c.lengthAfter);
    if (Succeeded(c.result)) {
        for (uint32_t i = 0; i < c.length; ++i) EXPECT_EQ(out[i], c.offset + i + 1);
        // The byte behind the requested length must keep its fill value.
        EXPECT_EQ(out[c.length], 0xEE);
    } else {
        EXPECT_EQ(out[0], 0xEE);
    }
}

// At offset 29 the area has 32 - 29 = 3 bytes left, so 3 fit, and 4 are refused with 3 written
// back. A length of 0 is refused as well. Offset 0x00FFFFFF must give 0 bytes left, not a
// difference wrapped below zero.
INSTANTIATE_TEST_SUITE_P(Ranges, AreaRangeTest,
                         ::testing::Values(RangeCase{29, 3, S_OK_, 3}, RangeCase{29, 4, kHrWrongSize, 3},
                                           RangeCase{0, 32, S_OK_, 32}, RangeCase{0, 33, kHrWrongSize, 32},
                                           RangeCase{31, 1, S_OK_, 1}, RangeCase{32, 1, kHrWrongSize, 0},
                                           RangeCase{0x00FFFFFF, 4, kHrWrongSize, 0},
                                           RangeCase{4, 0, kHrWrongSize, 28}));

TEST_F(DataAreaTest, ByteWritesCopyIntoTheArea) {
    const uint8_t data[3] = {9, 8, 7};
    ASSERT_EQ(obj->SetObjPara(DataAreaBytePid(2, 10), 3, data, 0), S_OK_);
    EXPECT_EQ(std::memcmp(Area2() + 10, data, 3), 0);
    EXPECT_EQ(obj->SetObjPara(DataAreaBytePid(2, 30), 3, data, 0), kHrWrongSize);
    // 30 + 3 passes the end at 32, and the write is refused as a whole instead of copying the two
    // bytes that would fit.
    EXPECT_EQ(Area2()[30], 0);
    EXPECT_EQ(obj->SetObjPara(DataAreaBytePid(3, 0), 1, data, 0), kHrUnknownArea);
    EXPECT_EQ(obj->SetObjPara(DataAreaBytePid(2, 0), 1, data, 1), kHrFlagsNotZero);
    EXPECT_EQ(obj->SetObjPara(DataAreaBytePid(2, 0), 1, nullptr, 0), E_POINTER_);
}

TEST_F(DataAreaTest, BitAccessReadsAndSetsOneBit) {
    uint8_t* area = Area2();
    area[3] = 0x20;  // bit 5 of byte 3
    const uint32_t pid = DataAreaBitPid(2, 29);
    uint8_t out = 0xEE;
    uint32_t length = 1;
    ASSERT_EQ(obj->GetObjPara(pid, &length, &out, 0), S_OK_);
    EXPECT_EQ(out, 1);
    // Every bit but the addressed one is set, so the 0 read back shows that its neighbours do not
    // leak in.
    area[3] = 0xDF;
    ASSERT_EQ(obj->GetObjPara(pid, &length, &out, 0), S_OK_);
    EXPECT_EQ(out, 0);

    const uint8_t zero = 0;
    // Any non-zero byte sets the bit; this one has neither bit 0 nor bit 5 set.
    const uint8_t any = 0x40;
    area[3] = 0xFF;
    ASSERT_EQ(obj->SetObjPara(pid, 1, &zero, 0), S_OK_);
    EXPECT_EQ(area[3], 0xDF);
    ASSERT_EQ(obj->SetObjPara(pid, 1, &any, 0), S_OK_);
    EXPECT_EQ(area[3], 0xFF);
    // The caller's length still has to fit from the byte on.
    length = 30;
    EXPECT_EQ(obj->GetObjPara(pid, &length, &out, 0), kHrWrongSize);
    // The length is measured from byte 3, the byte that holds the bit: 3 + 30 = 33 exceeds 32, and
    // 29 bytes are left.
    EXPECT_EQ(length, 29u);
}

TEST_F(DataAreaTest, TypedAccessAndRangeChecks) {
    uint32_t length = 4;
    uint8_t* p = nullptr;
    // An ordinary parameter id names no area, so there is no memory to point to.
    EXPECT_EQ(obj->TypedAccess(0x0501, &length, &p), kHrUnknownParameter);
    ASSERT_EQ(obj->TypedAccess(DataAreaBytePid(7, 0), &length, &p), S_OK_);
    EXPECT_NE(p, nullptr);
    length = 5;
    EXPECT_EQ(obj->TypedAccess(DataAreaBytePid(7, 0), &length, &p), kHrWrongSize);
    EXPECT_EQ(length, 4u);
    // 2 + 2 reaches exactly the end of the 4-byte area; one byte more is refused.
    EXPECT_EQ(obj->CheckParameterRange(DataAreaBytePid(7, 2), 2), S_OK_);
    EXPECT_EQ(obj->CheckParameterRange(DataAreaBytePid(7, 2), 3), kHrWrongSize);
    EXPECT_EQ(obj->CheckParameterRange(DataAreaBytePid(8, 0), 1), kHrUnknownArea);

    // IObjectParameters reads and writes with flags 0.
    void* q = nullptr;
    ASSERT_EQ(obj->QueryInterface(kIidObjectParameters, &q), S_OK_);
    auto* params = static_cast<IObjectParameters*>(q);
    const uint32_t v = 0x01020304;
    EXPECT_EQ(params->SetObjPara(DataAreaBytePid(7, 0), 4, &v), S_OK_);
    uint32_t back = 0;
    length = 4;
    EXPECT_EQ(params->GetObjPara(DataAreaBytePid(7, 0), &length, &back), S_OK_);
    EXPECT_EQ(back, v);
    params->Release();
}

TEST_F(DataAreaTest, QueryAreaTellsTheSize) {
    void* q = nullptr;
    ASSERT_EQ(obj->QueryInterface(kIidDataArea, &q), S_OK_);
    auto* da = static_cast<IDataArea*>(q);
    uint32_t size = 0;
    EXPECT_EQ(da->QueryArea(2, &size), S_OK_);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(da->QueryArea(3, &size), kHrUnknownArea);
    EXPECT_EQ(da->QueryArea(2, nullptr), E_POINTER_);
    da->Release();
}

TEST_F(DataAreaTest, MappingHoldsTheObjectInOp) {
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    uint8_t* p = nullptr;
    // The null pointer is refused before the state is touched, so the object does not enter OP for
    // a call that cannot succeed.
    EXPECT_EQ(obj->MapArea(4, 0, 2, nullptr), E_POINTER_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);

    // The arguments are length, offset and area; 28 + 4 = 32 just fits. The count of 2 below is
    // OP's own hold plus the one of the mapping.
    ASSERT_EQ(obj->MapArea(4, 28, 2, &p), S_OK_);  // from SAFEOP into OP
    EXPECT_EQ(obj->State(), kObjStateOp);
    EXPECT_EQ(p, Area2() + 28);
    EXPECT_EQ(obj->HoldCount(), 2);

    // A mapping that does not fit gives its hold back.
    EXPECT_EQ(obj->MapArea(8, 28, 2, &p), kHrWrongSize);
    EXPECT_EQ(obj->HoldCount(), 2);
    EXPECT_EQ(obj->MapArea(8, 0, 9, &p), kHrUnknownArea);
    EXPECT_EQ(obj->HoldCount(), 2);

    // Leaving OP waits for the unmap.
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateOp);
    // This unmap gives back the last outside hold, so the pending leave is carried out inside it.
    EXPECT_EQ(obj->UnmapArea(), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->HoldCount(), 0);
    EXPECT_EQ(obj->UnmapArea(), kHrInvalidState);
}

// UnmapArea goes by the mappings made, not by the hold count. In OP the count is 1 without any
// mapping, and giving that hold away would leave the object in OP with a count of 0 and upset the
// next leave.
TEST_F(DataAreaTest, UnmapWithoutAMappingLeavesTheObjectFreeToLeaveOp) {
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    ASSERT_EQ(obj->SetObjState(kObjStateOp, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->UnmapArea(), kHrInvalidState);
    EXPECT_EQ(obj->HoldCount(), 1);
    uint8_t* p = nullptr;
    ASSERT_EQ(obj->MapArea(4, 0, 2, &p), S_OK_);
    EXPECT_EQ(obj->UnmapArea(), S_OK_);
    EXPECT_EQ(obj->UnmapArea(), kHrInvalidState);  // one unmap per mapping
    EXPECT_EQ(obj->HoldCount(), 1);
    ASSERT_EQ(obj->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    EXPECT_EQ(obj->State(), kObjStateSafeop);
    EXPECT_EQ(obj->HoldCount(), 0);
}

// Definitions read from outside ask for no more than the table's limits;
// what is refused is neither allocated nor counted.
TEST(DataAreaLimits, SizesBeyondTheLimitsAreRefusedBeforeAllocating) {
    struct Case {
        const char* what;
        std::vector<Definition> defs;
        HRESULT result;
        uint64_t total;  // bytes defined afterwards
    };
    const Case cases[] = {
        {"one area at its limit", {{1, 0, 64}}, S_OK_, 64},
        {"one area beyond it", {{1, 0, 65}}, kHrAreaNotAllocated, 0},
        {"4 GiB", {{1, 0, 0xFFFFFFFFu}}, kHrAreaNotAllocated, 0},
        {"areas up to the total", {{1, 0, 64}, {2, 0, 36}}, S_OK_, 100},
        {"one more beyond the total", {{1, 0, 64}, {2, 0, 36}, {3, 0, 1}}, kHrAreaNotAllocated, 100},
    };
    for (const Case& c : cases) {
        DataAreaTable table;
        // At most 64 bytes for one area and 100 for all of them together, so 64 + 36 is accepted
        // and one byte more is not.
        table.SetLimits(64, 100);
        const OrteliaMemStats before = OrteliaGetMemStats();
        EXPECT_EQ(table.Define(c.defs.data(), uint32_t(c.defs.size() * sizeof(Definition))), c.result) << c.what;
        EXPECT_EQ(table.TotalBytes(), c.total) << c.what;
        if (Failed(c.result)) {
            uint32_t length = 1;
            // In each failing case the last definition is the refused one. It keeps an entry
            // without memory, so the answer is not kHrUnknownArea.
            EXPECT_EQ(table.Access(c.defs.back().area, 0, &length, nullptr), kHrAreaWithoutBuffer) << c.what;
        }
        table.Clear();
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks) << c.what;
    }
}

TEST(DataAreaLimits, DefaultsAreGenerousButBounded) {
    DataAreaTable table;
    const Definition big[] = {{1, 0, uint32_t(kDataAreaMaxBytes)}};
    EXPECT_EQ(table.Define(big, sizeof big), S_OK_);
    const Definition beyond[] = {{2, 0, uint32_t(kDataAreaMaxBytes + 1)}};
    EXPECT_EQ(table.Define(beyond, sizeof beyond), kHrAreaNotAllocated);
    // The refused area adds nothing to the total, which stays at what the first one took.
    EXPECT_EQ(table.TotalBytes(), kDataAreaMaxBytes);
}

// Mapping can raise the object from SAFEOP into OP but not from further down, and the refusal
// leaves the state alone.
TEST_F(DataAreaTest, MappingFromPreopIsRefused) {
    ASSERT_EQ(obj->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    uint8_t* p = nullptr;
    EXPECT_EQ(obj->MapArea(4, 0, 2, &p), kHrInvalidState);
    EXPECT_EQ(obj->State(), kObjStatePreop);
}

TEST(DataAreaObject, WithoutAreasEveryAreaIsUnknown) {
    // Does not override DataAreaAccess, so the answers below are those of the base class: area ids
    // give kHrUnknownArea, while an ordinary id gives kHrUnknownParameter.
    struct Plain : KDataAreaObject {
        Plain() : KDataAreaObject(kTestComponentClass) {}
    };
    Plain* o = NewComObject<Plain>();
    o->AddRef();
    uint8_t out[4];
    uint32_t length = 4;
    EXPECT_EQ(o->GetObjPara(DataAreaBytePid(0, 0), &length, out, 0), kHrUnknownArea);
    EXPECT_EQ(o->GetObjPara(0x0501, &length, out, 0), kHrUnknownParameter);
    uint32_t size = 0;
    EXPECT_EQ(o->QueryArea(0, &size), kHrUnknownArea);
    o->Release();
}

}  // namespace
