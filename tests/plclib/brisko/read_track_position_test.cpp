// MC_ReadTrackPosition against the fake axis's track position record.
#include <gtest/gtest.h>

#include <limits>

#include "support/axis_host.h"

namespace {

class ReadTrackPositionTest : public ::testing::Test {
protected:
    void ExpectCleared(PlcBlock& b) {
        EXPECT_FALSE(b.Flag("Valid"));
        EXPECT_FALSE(b.Flag("Busy"));
        EXPECT_EQ(b.Get<double>("TrackPosition1"), 1e302);
        EXPECT_EQ(b.Get<double>("TrackPosition2"), 1e302);
        EXPECT_EQ(b.Get<int32_t>("TrackId1"), -1);
        EXPECT_EQ(b.Get<int32_t>("TrackId2"), -1);
    }
    FakeAxisParameters& Axis() { return libs.axis.parameters; }

    AxisHost libs;
    AxisReferenceMemory axis{kSlaveAxis};
};

TEST_F(ReadTrackPositionTest, DisabledOnALinkedAxisReportsNothingAndReadsNothing) {
    PlcBlock read(libs, "MC_ReadTrackPosition");
    ExpectCleared(read);  // the init values
    read.Link("Axis", axis);
    Axis().record = {100.0, 7, 0, 200.0, 8, 0};
    read.Enable(false);
    ExpectCleared(read);
    EXPECT_FALSE(read.Flag("Error"));
    EXPECT_EQ(read.ErrorId(), 0u);
    EXPECT_EQ(Axis().reads, 0);
    EXPECT_EQ(Axis().refs, 1);  // held between calls
    read.Exit();
    EXPECT_EQ(Axis().refs, 0);
    EXPECT_EQ(read.Get<uint64_t>("HeldAxis"), 0u);
}

TEST_F(ReadTrackPositionTest, RecordsMapToTheOutputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        TrackPositionRecordImage record;
        HRESULT read;
        bool valid, error;
        uint32_t errorId;
    };
    const Case cases[] = {
        {"two tracks", {100.5, 7, 0, 200.25, 8, 0}, 0, true, false, 0},
        {"no track in entry 2", {100.5, 7, 0, 0.0, -1, 0}, 0, false, true, 0},
        {"no track in entry 1", {0.0, -1, 0, 3.0, 8, 0}, 0, false, true, 0},
        {"a NaN position", {nan, 7, 0, 3.0, 8, 0}, 0, false, true, 0},
        {"an infinite position", {1.0, 7, 0, inf, 8, 0}, 0, false, true, 0},
        {"a marker spelling", {1e300, 7, 0, 3.0, 8, 0}, 0, false, false, 0},
        {"the read fails", {1.0, 7, 0, 2.0, 8, 0}, Hr(0x98110703u), false, true, 0x8122},
        {"a plain Pex error", {1.0, 7, 0, 2.0, 8, 0}, 0x705, false, true, 0x8122},
        {"an axis in no group", {1.0, 7, 0, 2.0, 8, int32_t(0x98118170u)}, 0, false, true, 0x8170},
        {"other severity bits", {1.0, 7, 0, 2.0, 8, int32_t(0xD8118170u)}, 0, false, true, 0x8170},
        {"a foreign status", {1.0, 7, 0, 2.0, 8, int32_t(0x80004005u)}, 0, false, true, 0x4004},
        {"a bare family code", {1.0, 7, 0, 2.0, 8, int32_t(0x98110000u)}, 0, false, true, 0x4004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlcBlock read(libs, "MC_ReadTrackPosition");
        read.Link("Axis", axis);
        Axis().record = c.record;
        Axis().result = c.read;
        read.Enable(true);
        EXPECT_EQ(Axis().askedSize, 32u);
        EXPECT_EQ(read.Flag("Valid"), c.valid);
        EXPECT_EQ(read.Flag("Error"), c.error);
        EXPECT_EQ(read.ErrorId(), c.errorId);
        if (c.valid || (!c.error && c.errorId == 0)) {
            EXPECT_EQ(read.Get<double>("TrackPosition1"), c.record.position1);
            EXPECT_EQ(read.Get<int32_t>("TrackId2"), c.record.id2);
        } else {
            ExpectCleared(read);
        }
    }
}

TEST_F(ReadTrackPositionTest, WithoutAnAxisObjectItReportsNoObject) {
    PlcBlock read(libs, "MC_ReadTrackPosition");
    read.Enable(true);  // null reference, nothing held
    EXPECT_TRUE(read.Flag("Error"));
    EXPECT_EQ(read.ErrorId(), 0x8145u);
    AxisReferenceMemory nobody(9);
    read.Link("Axis", nobody);
    read.Enable(true);
    EXPECT_EQ(read.ErrorId(), 0x8145u);
    ExpectCleared(read);
}

TEST_F(ReadTrackPositionTest, AxisIdZeroGoesOnWithTheObjectHeld) {
    PlcBlock read(libs, "MC_ReadTrackPosition");
    read.Link("Axis", axis);
    Axis().record = {1.0, 1, 0, 2.0, 2, 0};
    read.Enable(true);
    ASSERT_TRUE(read.Flag("Valid"));
    AxisReferenceMemory none(0);
    read.Link("Axis", none);
    Axis().record = {3.0, 1, 0, 4.0, 2, 0};
    read.Enable(true);
    EXPECT_TRUE(read.Flag("Valid"));
    EXPECT_EQ(read.Get<double>("TrackPosition2"), 4.0);
    // Renewed on every call while the id is not 0: one reference at a time.
    read.Link("Axis", axis);
    for (int i = 0; i < 3; ++i) read.Enable(true);
    EXPECT_EQ(Axis().refs, 1);
}

}  // namespace
