/*
 * Checks a single track: its modes, its numbered parameters, its path geometry and the zones
 * worked out from its speed limits. Parameters pass through ReadParameter and WriteParameter as
 * raw bytes with a size, which the Read and Write templates wrap in typed calls. Geometry is built
 * while the track is disabled; Enable freezes it and makes the effective length finite. The
 * speed-limit tests compare the computed zones with a written-out expectation and with an
 * independent sampled one.
 */
#include "planar/track/track_object.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "planar/support/planar_test_support.h"

namespace {
namespace track_object_test {

constexpr double kPi = 3.14159265358979323846;
// Returned when a parameter has an acceptable size but a value outside what the track allows.
constexpr int32_t kRange = int32_t(0x9811070Bu);

TrackPosition At(double x, double y, double c = 0.0) { return {x, y, c, 0}; }

// An enabled straight track of the given length.
RtSharedPtr<TrackObject> EnabledLine(int32_t id, double length) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(id);
    EXPECT_EQ(t->AppendLine(At(0, 0), At(length, 0)), 0);
    EXPECT_EQ(t->Enable(1e-4), 0);
    return t;
}

// The size goes in as the buffer's capacity and comes back as the bytes written, so a T of the
// wrong width fails here and does not yield a half-filled value.
template <class T>
T Read(const TrackObject& t, uint32_t id) {
    T v{};
    uint32_t size = sizeof(T);
    EXPECT_EQ(t.ReadParameter(id, &v, size), 0);
    EXPECT_EQ(size, sizeof(T));
    return v;
}

// The size sent is that of T, so callers name T explicitly: a plain 2 would be deduced as int and
// sent as four bytes where a uint16_t was meant.
template <class T>
int32_t Write(TrackObject& t, uint32_t id, T v) {
    return t.WriteParameter(id, &v, sizeof(T));
}

TEST(TrackObject, ModesAndTheEditableCheck) {
    RtSharedPtr<TrackObject> noId = MakeTrackObject(-1);
    // The missing id is reported ahead of the empty path, and it blocks appending as well as
    // enabling.
    EXPECT_EQ(noId->Enable(1e-4), kErrTrackWithoutId);
    EXPECT_EQ(noId->AppendLine(At(0, 0), At(1, 0)), kErrTrackWithoutId);

    RtSharedPtr<TrackObject> t = EnabledLine(5, 500);
    EXPECT_EQ(Read<uint16_t>(*t, 0x050300C4), kTrackStanding);
    EXPECT_NEAR(t->GetEffectiveLength(), 500, 1e-9);
    EXPECT_EQ(t->AppendLine(At(500, 0), At(600, 0)), kErrTrackNotEditable);
    RtSharedPtr<ITrackMember> mover = MakeSharedInPlace<ITrackMember>();
    ASSERT_TRUE(t->RegisterMover(RtWeakPtr<ITrackMember>(mover)));
    // One registered mover is enough to refuse Disable, and the refusal leaves the mode as it was.
    EXPECT_EQ(t->Disable(), kErrTrackNotEditable);
    EXPECT_EQ(t->OperationMode(), kTrackStanding);
    ASSERT_TRUE(t->UnregisterMover(RtWeakPtr<ITrackMember>(mover)));
    EXPECT_EQ(t->Disable(), 0);
    EXPECT_EQ(t->OperationMode(), kTrackUninitialized);
    // A disabled track reports an infinite effective length, so code that reads it has to handle
    // infinity before calculating with it.
    EXPECT_EQ(t->GetEffectiveLength(), std::numeric_limits<double>::infinity());
}

TEST(TrackObject, ParameterChecks) {
    TestLog log;
    RtSharedPtr<TrackObject> t = MakeTrackObject(3);
    t->logger = &log.adapter;
    EXPECT_EQ(Write<uint16_t>(*t, 0x050300D1, 2), kRange);
    EXPECT_EQ(Write<uint16_t>(*t, 0x050300D1, 1), 0);
    const double backwards[3] = {1.0, 5.0, 4.0};
    // Three doubles make the 24 bytes, so the size is right; the values are refused because the
    // second, 5, lies above the third, 4.
    EXPECT_EQ(t->WriteParameter(0x050301D5, backwards, 24), kRange);
    uint32_t size = 24;
    double record[3];
    // With nothing stored the read still succeeds and reports the absence by setting the size to
    // 0, so the return code alone does not show that the record was filled.
    EXPECT_EQ(t->ReadParameter(0x050301D5, record, size), 0);
    EXPECT_EQ(size, 0u);
    // The override is ignored while disabled; the length reads +inf.
    EXPECT_EQ(Write<double>(*t, 0x050301E4, 10.0), 0);
    EXPECT_EQ(Read<double>(*t, 0x050301E4), std::numeric_limits<double>::infinity());
    EXPECT_EQ(Write<double>(*t, 0x050300B2, 0.0), kRange);
    // Four bytes are only half a double, so the size check fails.
    EXPECT_EQ(t->WriteParameter(0x050300B2, backwards, 4), kErrTrackParamSize);

    ASSERT_EQ(t->AppendLine(At(0, 0), At(100, 0)), 0);
    ASSERT_EQ(t->Enable(1e-4), 0);
    EXPECT_EQ(Write<double>(*t, 0x050300B2, 100.0), kErrTrackParamState);
    // A count of one also shows that the range and size refusals above wrote nothing to the log.
    ASSERT_EQ(log.logger.lines.size(), 1u);
    EXPECT_NE(log.logger.lines[0].find("Writing parameter only possible in state disabled."), std::string::npos);
    EXPECT_EQ(Write<double>(*t, 0x050301E4, -1.0), kRange);
    EXPECT_EQ(Write<double>(*t, 0x050301E4, 40.0), 0);
    EXPECT_EQ(Read<double>(*t, 0x050301E4), 40.0);
    // A null pointer with size 0 removes the override of 40, after which the effective length
    // equals the path length of 100 again.
    EXPECT_EQ(t->WriteParameter(0x050301E4, nullptr, 0), 0);
    EXPECT_EQ(Read<double>(*t, 0x050301E4), Read<double>(*t, 0x05030060));
    EXPECT_NEAR(Read<double>(*t, 0x05030060), 100, 1e-9);
    // An id the track does not know has a code of its own, different from a wrong size or a wrong
    // state.
    EXPECT_EQ(t->ReadParameter(0x05030999, record, size), kErrTrackParamUnknown);
}

// A line into a tangent arc and back: the joints need no transition piece.
TEST(TrackObject, GeometryOfLinesAndArcsAndTheClosedLoop) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(4);
    ASSERT_EQ(t->CloseLoop(), kErrTrackNoElements);
    ASSERT_EQ(t->AppendLine(At(0, 0), At(100, 0)), 0);
    ASSERT_EQ(t->AppendCircle(At(100, 0), At(100, 100), At(100, 50), false), 0);
    ASSERT_EQ(t->AppendLine(At(100, 100), At(0, 100)), 0);
    ASSERT_EQ(t->AppendCircle(At(0, 100), At(0, 0), At(0, 50), false), 0);
    EXPECT_EQ(t->Path().geometry->SegmentCount(), 4u);
    // Two straights of 100 and two half circles of radius 50: 200 + 100 * pi, about 514.16.
    const double length = 200 + 2 * kPi * 50;
    EXPECT_NEAR(Read<double>(*t, 0x05030060), length, 1e-9);
    EXPECT_EQ(Read<double>(*t, 0x050300BC), 300.0);
    EXPECT_EQ(t->CloseLoop(), 0);
    // Closing a closed loop again is harmless and also answers 0.
    EXPECT_EQ(t->CloseLoop(), 0);
    EXPECT_EQ(Read<uint8_t>(*t, 0x050300E1), 1);
    EXPECT_EQ(Read<double>(*t, 0x050300BC), 0.0);
    EXPECT_EQ(Read<double>(*t, 0x050300BD), 0.0);
    ASSERT_EQ(t->Enable(1e-4), 0);
    // The first arc starts at 100 and is 50 * pi long, so 25 * pi further on is its middle. With
    // the centre at (100, 50) and radius 50, that point is (150, 50).
    const Pose2D top = t->GetPoseAtPosition(100 + 25 * kPi);
    EXPECT_NEAR(top.x, 150, 1e-9);
    EXPECT_NEAR(top.y, 50, 1e-9);
    ASSERT_EQ(t->Disable(), 0);
    // Clear resets the closed flag together with the length, so the track can be built anew as an
    // open path.
    EXPECT_EQ(t->Clear(), 0);
    EXPECT_EQ(Read<double>(*t, 0x05030060), 0.0);
    EXPECT_EQ(Read<uint8_t>(*t, 0x050300E1), 0);
}

TEST(TrackObject, RelationTestDoesNotRecurse) {
    RtSharedPtr<TrackObject> a = MakeTrackObject(1), b = MakeTrackObject(2);
    EXPECT_TRUE(a->IsRelated(*b));
    // Two different tracks are unrelated only when both carry the flag; clearing it on either
    // side, as done with b below, relates them again. A track stays related to itself whatever its
    // flag.
    a->flag = 1;
    b->flag = 1;
    EXPECT_FALSE(a->IsRelated(*b));
    EXPECT_FALSE(b->IsRelated(*a));
    EXPECT_TRUE(a->IsRelated(*a));
    b->flag = 0;
    EXPECT_TRUE(a->IsRelated(*b));
    // The track id, 1, fills the upper 32 bits and 303 the lower ones, so tracks with different
    // ids have different identities.
    EXPECT_EQ(a->GetSlotOwnerIdentity(), (uint64_t(1) << 32) | 303u);
}

// ---- Speed limits ------------------------------------------------------------------------------

std::vector<SpeedLimitZone> Effective(const TrackObject& t) {
    return std::vector<SpeedLimitZone>(t.EffectiveSpeedLimits().begin(), t.EffectiveSpeedLimits().end());
}

// Every interior sample's limit from the effective zones equals the lowest
// configured limit covering it; every zero-length zone stands on its own.
void ExpectLowerEnvelope(const std::vector<SpeedLimitZone>& configured, const std::vector<SpeedLimitZone>& eff) {
    // The samples run 0.125, 0.375 and so on up to 499.875 and never fall on a whole number. The
    // cases use whole-number borders, so the strict comparisons leave no doubt about which zone a
    // sample is in.
    for (double x = 0.125; x < 500; x += 0.25) {
        // Infinity means no limit on both sides, so a stretch without zones compares equal too.
        double want = INFINITY, got = INFINITY;
        for (const SpeedLimitZone& z : configured)
            if (z.start < x && x < z.end) want = std::min(want, z.velocity);
        int covering = 0;
        for (const SpeedLimitZone& z : eff)
            if (z.start < x && x < z.end) got = z.velocity, ++covering;
        // Effective zones may touch but not overlap; with two covering one sample, got would
        // depend on their order.
        EXPECT_LE(covering, 1) << x;
        EXPECT_EQ(got, want) << x;
    }
    // A zone of zero length can never contain a sample, so it is looked up by its position and id.
    for (const SpeedLimitZone& z : configured)
        if (z.start == z.end) {
            bool found = false;
            for (const SpeedLimitZone& e : eff) found |= e.start == z.start && e.end == z.start && e.id == z.id;
            EXPECT_TRUE(found) << z.id;
        }
}

void ExpectZones(const std::vector<SpeedLimitZone>& got, const std::vector<SpeedLimitZone>& want) {
    // The sizes must match before the loop indexes want with got's positions. ASSERT returns from
    // this helper only, so the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].velocity, want[i].velocity) << i;
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
        EXPECT_EQ(got[i].id, want[i].id) << i;
    }
}

TEST(TrackSpeedLimits, EffectiveZonesAreTheLowerEnvelope) {
    struct Case {
        std::vector<SpeedLimitZone> configured, effective;
    };
    // In the first case zone 1 is cut at 200, where the lower limit begins. In the second the
    // point at 150 splits zone 1 into two pieces that keep its id. In the third, zone 4 keeps only
    // 50 to 100: 0.5 applies up to 300, then zone 7 with 1.0 is lower than 2.0. Zones 5 and 6
    // share a velocity but stay separate.
    const Case cases[] = {
        {{{1.0, 100, 300, 1, 0}, {0.5, 200, 400, 2, 0}}, {{1.0, 100, 200, 1, 0}, {0.5, 200, 400, 2, 0}}},
        {{{1.0, 100, 300, 1, 0}, {0.2, 150, 150, 3, 0}},
         {{1.0, 100, 150, 1, 0}, {0.2, 150, 150, 3, 0}, {1.0, 150, 300, 1, 0}}},
        {{{2.0, 50, 450, 4, 0}, {0.5, 100, 200, 5, 0}, {0.5, 200, 300, 6, 0}, {1.0, 250, 480, 7, 0}},
         {{2.0, 50, 100, 4, 0}, {0.5, 100, 200, 5, 0}, {0.5, 200, 300, 6, 0}, {1.0, 300, 480, 7, 0}}},
    };
    for (const Case& c : cases) {
        RtSharedPtr<TrackObject> t = EnabledLine(9, 500);
        // The whole list goes in one write of 32 bytes per zone, so the first case sends 64 bytes.
        ASSERT_EQ(t->WriteParameter(0x05030192, c.configured.data(), uint32_t(32 * c.configured.size())), 0);
        ExpectZones(Effective(*t), c.effective);
        ExpectLowerEnvelope(c.configured, Effective(*t));
    }
}

TEST(TrackSpeedLimits, RefusedWrites) {
    TestLog log;
    RtSharedPtr<TrackObject> t = EnabledLine(9, 500);
    t->logger = &log.adapter;
    const SpeedLimitZone good{1.0, 100, 200, 1, 0};
    ASSERT_EQ(t->WriteParameter(0x05030192, &good, 32), 0);
    const SpeedLimitZone atZero{1.0, 0, 100, 1, 0};
    EXPECT_EQ(t->WriteParameter(0x05030192, &atZero, 32), kRange);
    const SpeedLimitZone twins[2] = {{1.0, 10, 20, 7, 0}, {1.0, 30, 40, 7, 0}};
    EXPECT_EQ(t->WriteParameter(0x05030192, twins, 64), kRange);
    // Both lines come from the twins, one for each zone with id 7; the zone starting at 0 was
    // refused without a log line.
    ASSERT_EQ(log.logger.lines.size(), 2u);
    for (const std::string& line : log.logger.lines)
        EXPECT_NE(line.find("Duplicate track_speed_limit ID detected: 7"), std::string::npos);
    const SpeedLimitZone tooLong{1.0, 100, 501, 2, 0};
    EXPECT_EQ(t->WriteParameter(0x05030192, &tooLong, 32), kRange);
    // The size has to be a whole number of 32-byte records.
    EXPECT_EQ(t->WriteParameter(0x05030192, &good, 31), kErrTrackParamSize);
    // The refused writes kept the first list.
    SpeedLimitZone back[2];
    uint32_t size = sizeof back;
    ASSERT_EQ(t->ReadParameter(0x05030192, back, size), 0);
    ASSERT_EQ(size, 32u);
    EXPECT_EQ(back[0].end, 200);
    // A buffer that is too small gives an error and the size needed, so a caller can retry with 32
    // bytes.
    size = 16;
    EXPECT_EQ(t->ReadParameter(0x05030192, back, size), kErrTrackParamSize);
    EXPECT_EQ(size, 32u);
    // Within rounding of the length: accepted and cut, with the warning.
    log.logger.lines.clear();
    // Doubles near 500 lie about 5.7e-14 apart, so adding 1e-13 really gives an end beyond the
    // track. It counts as rounding, unlike the end at 501 above.
    const SpeedLimitZone rounding{1.0, 100, Read<double>(*t, 0x05030060) + 1e-13, 2, 0};
    EXPECT_EQ(t->WriteParameter(0x05030192, &rounding, 32), 0);
    EXPECT_EQ(Effective(*t)[0].end, Read<double>(*t, 0x05030060));
    ASSERT_EQ(log.logger.lines.size(), 1u);
    EXPECT_NE(log.logger.lines[0].find("track_speed_limit is to long and cut to tracklength. ID: 2 "),
              std::string::npos);
}

}  // namespace track_object_test
}  // namespace
