#include "planar/common/track_connection.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace track_connection_test {

TEST(TrackConnection, SavedMessagesKeepTheirOrderWhileTheRingGrows) {
    TestLog log;
    TrackConnection c;
    c.logger = &log.adapter;
    for (uint32_t i = 0; i < 64; ++i) c.SaveMessage({uint64_t(i) * 3, uint16_t(2), 0, 0x100 + i});
    EXPECT_EQ(c.Messages().Capacity(), 128u);
    EXPECT_EQ(c.MessageCount(), 64u);
    ASSERT_EQ(log.logger.lines.size(), 64u);
    EXPECT_NE(log.logger.lines[0].find("Saved Message: id 1, type 2, value 0, sending mover 0x00000100."),
              std::string::npos);
    SavedMessageRecord r;
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_TRUE(c.Messages().Pop(r));
        EXPECT_EQ(r.sequence, i + 1);
        EXPECT_EQ(r.message.value, uint64_t(i) * 3);
        EXPECT_EQ(r.message.sendingMover, 0x100 + i);
    }
    EXPECT_FALSE(c.Messages().Pop(r));
    // The pool grew by half its size (at least 5) up to the 64 records; all
    // are free again once sent.
    uint64_t size = 0;
    while (size < 64) size += size / 2 < 5 ? 5 : size / 2;
    EXPECT_EQ(c.Messages().Pool().Size(), size);
    EXPECT_EQ(c.Messages().Pool().FreeCount(), size);
    // The value is printed as a signed 64-bit decimal.
    c.SaveMessage({~uint64_t(0), 1, 0, 1});
    EXPECT_NE(log.logger.lines.back().find("id 65, type 1, value -1,"), std::string::npos);
}

// As a route's continuation: the line from the configured pose until the
// end is placed, then from the end; the neighbour's announcement and the
// leaving mover's reports.
TEST(TrackConnection, TheContinuationFaceReadsTheLineAndTheHandOverData) {
    TrackConnection c;
    c.id = 0x0702;
    c.poseX = 10.0;
    c.poseY = 20.0;
    c.poseC = 90.0;
    c.tangentX = 0.0;
    c.tangentY = 0.0;
    EXPECT_EQ(c.Id(), 0x0702);
    // No planar tangent: along c.
    Pose2D p = c.PoseAt(5.0);
    EXPECT_NEAR(p.x, 10.0, 1e-12);
    EXPECT_NEAR(p.y, 25.0, 1e-12);
    EXPECT_NEAR(p.s, 1.0, 1e-12);
    c.tangentX = 3.0;
    c.tangentY = -4.0;
    ASSERT_EQ(c.PlaceEnd(), 0);
    p = c.PoseAt(10.0);
    EXPECT_NEAR(p.x, 16.0, 1e-12);
    EXPECT_NEAR(p.y, 12.0, 1e-12);
    const PathTangent t = c.TangentAt(0.0);
    EXPECT_NEAR(t.tx, 0.6, 1e-12);
    EXPECT_NEAR(t.ty, -0.8, 1e-12);
    EXPECT_EQ(t.kx, 0.0);
    EXPECT_FALSE(c.Queue()) << "no junction before a track uses it";
    EXPECT_EQ(c.PartId(), 0);

    HandoverAnnouncement a;
    EXPECT_FALSE(c.ReadAnnouncement(a));
    a.moverId = 9;
    a.velocity = 150.0;
    a.time = 5'000'000;
    c.Announce(a);
    HandoverAnnouncement read;
    ASSERT_TRUE(c.ReadAnnouncement(read));
    EXPECT_EQ(read.moverId, 9);
    EXPECT_EQ(read.velocity, 150.0);
    c.Announce(HandoverAnnouncement());
    EXPECT_FALSE(c.ReadAnnouncement(read)) << "withdrawn";

    EXPECT_EQ(c.SmallestRemaining(), 1.7976931348623157e308);
    c.StoreArrival(12.5, {7, 100.0, 0.0, 3'000'000, false});
    EXPECT_EQ(c.SmallestRemaining(), 12.5);
    EXPECT_EQ(c.Arrival().moverId, 7);
    EXPECT_EQ(c.Arrival().time, 3'000'000);
    c.ResetArrival();
    EXPECT_EQ(c.SmallestRemaining(), 1.7976931348623157e308);
    EXPECT_EQ(c.Arrival().moverId, -1);
}

TEST(TrackConnection, LeaveReservations) {
    TestLog log;
    TrackConnection c;
    c.logger = &log.adapter;
    EXPECT_FALSE(c.ReserveLeave(5, 9, CommandRef(), false));
    int dummy = 0;
    c.outConnection = &dummy;
    EXPECT_FALSE(c.ReserveLeave(5, 9, CommandRef(), false));
    EXPECT_NE(log.logger.lines.back().find("no valid cyclic data"), std::string::npos);
    uint8_t data[16] = {};
    data[0] = 4;
    const uint32_t mover = 5;
    std::memcpy(data + 4, &mover, 4);
    c.WriteInConnectionData(data);
    // No free mover on the other side: only a hand-over under way passes.
    EXPECT_FALSE(c.ReserveLeave(5, 9, CommandRef(), false));
    EXPECT_TRUE(c.ReserveLeave(5, 9, CommandRef(), true));
    EXPECT_FALSE(c.ReserveLeave(5, 9, CommandRef(), true));
    EXPECT_EQ(c.MessageCount(), 1u);
    EXPECT_TRUE(c.IsLeaveConfirmed(5));
    EXPECT_FALSE(c.IsLeaveConfirmed(6));
    EXPECT_TRUE(c.ReleaseLeaveReservation(5));
    EXPECT_TRUE(c.LeaveReservations().Empty());
}

TEST(ConnectionEnd, SetPoseConvertsIntoThePartFrameAndNormalisesTheTangent) {
    using tracks_test::FakePart;
    ConnectionEnd end;
    end.part = RtSharedPtr<ITrackPart>(MakeSharedInPlace<FakePart>(0x0318u, Vec2{100, 50}, 7u));
    struct Case {
        ConnectionPosition in;
        ConnectionTangent tangent;
        double x, y;
        ConnectionTangent unit;
    };
    const Case cases[] = {
        // Already in the part's frame: unchanged.
        {{10, 20, 0x0318, 0, 0.5}, {3, 4, 0}, 10, 20, {0.6, 0.8, 0}},
        {{110, 70, 7, 0, 0.5}, {0, 0, 1}, 10, 20, {0, 0, 1 / std::sqrt(2.0)}},
    };
    for (const Case& k : cases) {
        ConnectionPosition p = k.in;
        ConnectionTangent t = k.tangent;
        ASSERT_EQ(end.SetPose(p, t), 0);
        EXPECT_DOUBLE_EQ(p.x, k.x);
        EXPECT_DOUBLE_EQ(p.y, k.y);
        EXPECT_EQ(p.frameId, 0x0318u);
        EXPECT_DOUBLE_EQ(t.dx, k.unit.dx);
        EXPECT_DOUBLE_EQ(t.dy, k.unit.dy);
        EXPECT_DOUBLE_EQ(t.dc, k.unit.dc);
        EXPECT_EQ(end.valid, 1);
        EXPECT_DOUBLE_EQ(end.pose.position[0], k.x);
        EXPECT_DOUBLE_EQ(end.pose.velocity[0], k.unit.dx);
    }
}

}  // namespace track_connection_test
}  // namespace
