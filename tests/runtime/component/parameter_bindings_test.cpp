#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "runtime/component/parameter_bindings.h"

namespace {

struct Owner {
    uint32_t a = 10;
    uint64_t b = 20;
    uint32_t array4[3] = {1, 2, 3};
    uint64_t array8[2] = {4, 5};
    uint32_t index = 0;  // 0-based, shown 1-based
    uint32_t hidden = 0;
};

constexpr uint32_t kPidA = 0x100, kPidB = 0x101, kPidArr4 = 0x102, kPidArr8 = 0x103, kPidIndex = 0x104,
                   kPidZero = 0x105, kPidWriteOnly = 0x106;

class FieldTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterParam4(table, kPidA, offsetof(Owner, a));
        RegisterArrayParam8(table, kPidB, offsetof(Owner, b), 0);
        RegisterArrayParam4(table, kPidArr4, offsetof(Owner, array4), 2);
        RegisterArrayParam8(table, kPidArr8, offsetof(Owner, array8), 1);
        RegisterOneBasedIndexParam(table, kPidIndex, offsetof(Owner, index));
        FieldEntry zero;
        table.Insert(kPidZero, std::move(zero));
        FieldEntry writeOnly;
        writeOnly.size = 4;
        writeOnly.offset = offsetof(Owner, hidden);
        writeOnly.writable = 1;
        table.Insert(kPidWriteOnly, std::move(writeOnly));
    }
    FieldTable table;
    Owner owner;
};

TEST_F(FieldTableTest, RegistrationPlacesEntriesAndKeepsExistingOnes) {
    const FieldEntry& e = table.Find(kPidArr4)->value;
    EXPECT_EQ(e.size, 4u);
    EXPECT_EQ(e.offset, offsetof(Owner, array4) + 8);
    EXPECT_EQ(table.Find(kPidArr8)->value.offset, offsetof(Owner, array8) + 8);
    EXPECT_EQ(table.Find(kPidArr8)->value.size, 8u);
    RegisterParam4(table, kPidArr4, 0);  // present: unchanged
    EXPECT_EQ(table.Find(kPidArr4)->value.offset, offsetof(Owner, array4) + 8);
}

TEST_F(FieldTableTest, FixedSizeRegistrationsOfTheModels) {
    RegisterParam1(table, 0x200, 3);
    RegisterParam24(table, 0x201, 8);
    RegisterParam80(table, 0x202, 16, 2);
    RegisterBaseFrameRecordParam(table, 24);
    EXPECT_EQ(table.Find(0x200)->value.size, 1u);
    EXPECT_EQ(table.Find(0x201)->value.size, 24u);
    EXPECT_EQ(table.Find(0x202)->value.offset, 16u + 160u);
    EXPECT_EQ(table.Find(0x202)->value.size, 80u);
    EXPECT_EQ(table.Find(0x05010100)->value.size, 64u);
    EXPECT_EQ(table.Find(0x05010100)->value.offset, 24u);
    EXPECT_EQ(table.Find(0x202)->value.writable, 1);
    EXPECT_EQ(table.Find(0x202)->value.readable, 1);
    RegisterParam80(table, kPidA, 0, 0);  // present: unchanged
    EXPECT_EQ(table.Find(kPidA)->value.size, 4u);
}

struct AccessCase {
    const char* what;
    bool write;
    uint32_t pid;
    uint64_t size;
    HRESULT result;
};

class FieldAccessTest : public FieldTableTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(FieldAccessTest, ChecksInOrderAndChangesNothingOnFailure) {
    const AccessCase& c = GetParam();
    const Owner before = owner;
    uint8_t data[16];
    std::memset(data, 0x5A, sizeof data);
    if (c.write) {
        EXPECT_EQ(WriteParamById(table, &owner, c.pid, c.size, data), c.result) << c.what;
    } else {
        EXPECT_EQ(ReadParamById(table, &owner, c.pid, c.size, data), c.result) << c.what;
        if (Failed(c.result) || c.pid == kPidZero) {
            EXPECT_EQ(data[0], 0x5A) << c.what;
        }
    }
    if (Failed(c.result) || c.pid == kPidZero || !c.write) {
        EXPECT_EQ(std::memcmp(&before, &owner, sizeof owner), 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldAccessTest,
                         ::testing::Values(AccessCase{"write unknown", true, 0x999, 4, kHrUnknownParameter},
                                           AccessCase{"write size-0 entry", true, kPidZero, 4, S_OK_},
                                           AccessCase{"write 8 into 4", true, kPidA, 8, kHrWrongSize},
                                           AccessCase{"write 4 into 8", true, kPidB, 4, kHrWrongSize},
                                           AccessCase{"write fits", true, kPidA, 4, S_OK_},
                                           AccessCase{"read unknown", false, 0x999, 4, kHrUnknownParameter},
                                           AccessCase{"read size-0 entry", false, kPidZero, 3, S_OK_},
                                           AccessCase{"read not readable", false, kPidWriteOnly, 4,
                                                      kHrUnknownParameter},
                                           AccessCase{"read wrong size", false, kPidB, 4, kHrWrongSize},
                                           AccessCase{"read fits", false, kPidB, 8, S_OK_}));

TEST_F(FieldTableTest, ValuesTravelBothWays) {
    const uint64_t v = 0xDEADBEEF00C0FFEEull;
    ASSERT_EQ(WriteParamById(table, &owner, kPidArr8, 8, &v), S_OK_);
    EXPECT_EQ(owner.array8[1], v);
    uint64_t back = 0;
    ASSERT_EQ(ReadParamById(table, &owner, kPidArr8, 8, &back), S_OK_);
    EXPECT_EQ(back, v);
}

TEST_F(FieldTableTest, OneBasedIndexIsStoredZeroBased) {
    const uint32_t three = 3;
    ASSERT_EQ(WriteParamById(table, &owner, kPidIndex, 4, &three), S_OK_);
    EXPECT_EQ(owner.index, 2u);
    uint32_t shown = 0;
    ASSERT_EQ(ReadParamById(table, &owner, kPidIndex, 4, &shown), S_OK_);
    EXPECT_EQ(shown, 3u);
    EXPECT_EQ(owner.index, 2u);

    // An existing entry keeps its place and gets the hooks.
    RegisterOneBasedIndexParam(table, kPidA, 0);
    const uint32_t one = 1;
    ASSERT_EQ(WriteParamById(table, &owner, kPidA, 4, &one), S_OK_);
    EXPECT_EQ(owner.a, 0u);
}

// ---- bindings ---------------------------------------------------------------------

TEST(ParamBindings, WriteNeedsTheExactSize) {
    HeldParam<ParamPair84> pair;
    HRESULT code = 1;
    const uint8_t bytes[12] = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    pair.WriteValue(&code, bytes, 8);
    EXPECT_EQ(code, kHrWrongSize);
    pair.WriteValue(&code, bytes, 12);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(pair.Value().first, 1u);
    EXPECT_EQ(pair.Value().second, 2u);
}

TEST(ParamBindings, ReadReportsTheSizeEitherWay) {
    HeldParam<ParamPair84> pair(ParamPair84{7, 9});
    HRESULT code = 0;
    uint8_t out[16] = {};
    uint32_t length = 8;
    pair.ReadValue(&code, out, &length);
    EXPECT_EQ(code, kHrWrongSize);
    EXPECT_EQ(length, 12u);
    length = 16;
    pair.ReadValue(&code, out, &length);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(length, 12u);
    uint64_t first;
    uint32_t second;
    std::memcpy(&first, out, 8);
    std::memcpy(&second, out + 8, 4);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(second, 9u);

    HeldParam<uint8_t> byte(uint8_t{4});
    length = 0;
    byte.ReadValue(&code, out, &length);
    EXPECT_EQ(code, kHrWrongSize);
    EXPECT_EQ(length, 1u);
    byte.ReadValue(&code, out, &length);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(out[0], 4);
}

TEST(ParamBindings, ReferencedValuesLiveInTheOwner) {
    uint32_t field = 5;
    ReferencedParam<uint32_t> ref(&field);
    HRESULT code = 1;
    const uint32_t v = 77;
    ref.WriteValue(&code, &v, 4);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(field, 77u);
    ref.CheckWrite(&code, true);
    EXPECT_EQ(code, S_OK_);
}

TEST(ParamBindings, WriteChecks) {
    HRESULT code = 1;
    OwnerGuardedByteParam guarded;
    guarded.CheckWrite(&code, true);
    EXPECT_EQ(code, kHrInvalidState);
    guarded.CheckWrite(&code, false);
    EXPECT_EQ(code, S_OK_);

    CheckedHeldParam<uint64_t> checked;
    checked.CheckWrite(&code, true);
    EXPECT_EQ(code, S_OK_);  // no callable
    static HRESULT answer = kHrInvalidState;
    checked.CheckPolicy().check = [] { return answer; };
    checked.CheckWrite(&code, false);
    EXPECT_EQ(code, kHrInvalidState);
    answer = S_OK_;
    checked.CheckWrite(&code, false);
    EXPECT_EQ(code, S_OK_);
}

TEST(ParameterMap, ReadAndWriteGoThroughTheBindings) {
    ParameterMap map;
    HRESULT code = 0;
    uint8_t out[8];
    uint32_t length = 8;
    map.Read(&code, 0x10, out, &length);
    EXPECT_EQ(code, kHrUnknownParameter);  // never had an entry
    EXPECT_FALSE(map.Contains(0x10));

    HeldParam<uint32_t> value(uint32_t{3});
    OwnerGuardedByteParam guarded;
    EXPECT_TRUE(map.Insert(0x10, &value).inserted);
    EXPECT_TRUE(map.Insert(0x11, &guarded).inserted);
    HeldParam<uint32_t> other;
    const ParameterMap::InsertResult again = map.Insert(0x10, &other);
    EXPECT_FALSE(again.inserted);
    EXPECT_EQ(again.position->Value(), &value);
    EXPECT_TRUE(map.Contains(0x10));

    length = 8;
    map.Read(&code, 0x10, out, &length);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(length, 4u);
    map.Read(&code, 0x12, out, &length);
    EXPECT_EQ(code, kHrUnknownParameter);

    const uint32_t v = 9;
    map.Write(&code, 0x10, nullptr, 4, false);
    EXPECT_EQ(code, kHrNoData);
    map.Write(&code, 0x10, &v, 4, false);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(value.Value(), 9u);
    const uint8_t b = 1;
    map.Write(&code, 0x11, &b, 1, true);
    EXPECT_EQ(code, kHrInvalidState);
    EXPECT_EQ(guarded.Value(), 0);
    map.Write(&code, 0x11, &b, 1, false);
    EXPECT_EQ(code, S_OK_);
    EXPECT_EQ(guarded.Value(), 1);
    map.Write(&code, 0x13, &b, 1, false);
    EXPECT_EQ(code, kHrUnknownParameter);
}

}  // namespace
