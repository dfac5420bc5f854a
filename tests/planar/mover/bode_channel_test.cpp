#include "planar/mover/bode_channel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numbers>

#include "planar/mover/feedback_channel.h"

namespace {

TEST(BodeChannel, RawToNcByTypeAndCoordinate) {
    BodeChannel bode;
    IBodeRawToNc& face = bode;
    const uint16_t raw16[2] = {0xFFFF, 0xFFFF};
    const uint32_t raw32[2] = {0xFFFFFFFFu, 7};
    struct Case {
        uint32_t coordinate;
        uint32_t type;
        double expected;
    };
    const Case cases[] = {
        {1, 2, 65535.0},           {3, 4, 65535.0},   {4, 2, 65535.0 * 180 / std::numbers::pi},
        {6, 4, 65535.0 * 180 / std::numbers::pi}, {1, 5, 6553.5}, {0, 5, 6553.5},
        {0, 2, 0.0},               {7, 4, 0.0},
    };
    for (const Case& c : cases) {
        bode.coordinate = c.coordinate;
        double out[2] = {-1, -1};
        ASSERT_EQ(face.ConvertFromRaw(c.type, 2, raw16, sizeof raw16, out, sizeof out), S_OK_) << c.type;
        EXPECT_NEAR(out[0], c.expected, 1e-8) << c.coordinate << " " << c.type;
    }
    bode.coordinate = 4;
    double out[2];
    ASSERT_EQ(face.ConvertFromRaw(2, 1, raw16, 2, out, 8), S_OK_);
    EXPECT_NEAR(out[0], 3754878.91038985, 1e-7);

    // 32-bit raw elements read unsigned; coordinates 0 and 7 scale by 0.
    for (uint32_t coordinate : {0u, 7u}) {
        bode.coordinate = coordinate;
        ASSERT_EQ(face.ConvertFromRaw(1, 2, raw32, sizeof raw32, out, sizeof out), S_OK_);
        EXPECT_EQ(out[0], 0.0);
    }
    bode.coordinate = 2;
    ASSERT_EQ(face.ConvertFromRaw(3, 2, raw32, sizeof raw32, out, sizeof out), S_OK_);
    EXPECT_EQ(out[0], 4294967295.0);
    const double rawDoubles[2] = {1.5, -2};
    ASSERT_EQ(face.ConvertFromRaw(8, 2, rawDoubles, sizeof rawDoubles, out, sizeof out), S_OK_);
    EXPECT_DOUBLE_EQ(out[1], -0.2);

    EXPECT_EQ(face.ConvertFromRaw(9, 1, raw16, sizeof raw16, out, sizeof out), Hr(0x9811070Bu));
    EXPECT_EQ(face.ConvertFromRaw(0, 1, raw16, sizeof raw16, out, sizeof out), Hr(0x9811070Bu));
    EXPECT_EQ(face.ConvertFromRaw(2, 2, raw16, sizeof raw16 - 2, out, sizeof out), Hr(0x98110705u));
    EXPECT_EQ(face.ConvertFromRaw(1, 2, raw32, sizeof raw32 - 4, out, sizeof out), Hr(0x98110705u));
    EXPECT_EQ(face.ConvertFromRaw(2, 2, raw16, sizeof raw16, out, 8), Hr(0x98110705u));
}

TEST(BodeChannel, NcToRawIsTheInverseScaleAndTheChannelFace) {
    BodeChannel bode;
    IBodeNcToRaw& face = bode;
    bode.coordinate = 5;
    const double degrees[2] = {90.0, -45.0};
    int32_t raw32[2];
    ASSERT_EQ(face.ConvertToRaw(1, 2, degrees, sizeof degrees, raw32, sizeof raw32), S_OK_);
    EXPECT_EQ(raw32[0], 1);  // 90 deg -> pi/2 rad, truncated
    double rawD[2];
    ASSERT_EQ(face.ConvertToRaw(7, 2, degrees, sizeof degrees, rawD, sizeof rawD), S_OK_);
    double back[2];
    ASSERT_EQ(bode.ConvertFromRaw(7, 2, rawD, sizeof rawD, back, sizeof back), S_OK_);
    EXPECT_NEAR(back[0], 90.0, 1e-12);
    EXPECT_NEAR(back[1], -45.0, 1e-12);
    EXPECT_EQ(face.ConvertToRaw(9, 2, degrees, sizeof degrees, rawD, sizeof rawD), Hr(0x9811070Bu));
    EXPECT_EQ(face.ConvertToRaw(7, 2, degrees, sizeof degrees, rawD, 15), Hr(0x98110705u));

    EXPECT_EQ(face.QuerySignal(0), S_OK_);
    EXPECT_EQ(face.QuerySignal(4), S_OK_);
    EXPECT_EQ(face.QuerySignal(1), Hr(0x80004001u));
    EXPECT_EQ(face.SetChannelValue1(1), Hr(0x9811070Bu));
    EXPECT_EQ(face.SetChannelValue2(0), S_OK_);
    uint32_t v = 9;
    EXPECT_EQ(face.GetChannelValue2(&v), S_OK_);
    EXPECT_EQ(v, 0u);

    bode.hardwareObjectId = 0x01020304;
    uint32_t id = 0, length = 4;
    EXPECT_EQ(face.ReadParameter(0x05093003, &length, &id), S_OK_);
    EXPECT_EQ(id, 0x01020304u);
    int16_t zero = 5;
    length = 1;
    EXPECT_EQ(static_cast<IBodeRawToNc&>(bode).ReadParameter(0x05093002, &length, &zero), Hr(0x98110705u));
    EXPECT_EQ(length, 2u);
    length = 2;
    EXPECT_EQ(face.ReadParameter(0x05093004, &length, &zero), S_OK_);
    EXPECT_EQ(zero, 0);
    length = 3;
    EXPECT_EQ(face.ReadParameter(0x05093005, &length, &id), Hr(0x98110703u));
    EXPECT_EQ(length, 3u);
}

TEST(FeedbackChannel, NotAvailableBeforeTheFirstWriteThenTheRecords) {
    FeedbackChannel channel;
    CoordinateStateSource& source = channel;
    EXPECT_EQ(source.GetPushState().time, -1234567890);
    EXPECT_EQ(channel.state.time, -1234567890);
    channel.WriteState(2.5, 10.0, 1000);
    channel.WriteForce(3.0, -1.0, 1000);
    const MotionState1D s = source.GetCoordinateState();
    EXPECT_EQ(s.velocity, 2.5);
    EXPECT_EQ(s.acceleration, 0.0);
    EXPECT_EQ(s.position, 10.0);
    const RampState f = source.GetPushState();
    EXPECT_EQ(f.value, 3.0);
    EXPECT_EQ(f.rate, -1.0);
    EXPECT_EQ(f.time, 1000);
}

}  // namespace
