/*
 * Exercises conversions between an axis and the spaces its positions may be given in. A track
 * space is bound from the axis, reads the track's description, and maps part positions to track
 * positions and on to the axis by a fixed offset; a transform space hands the work to a user
 * transform instead. Space id 0 stands for the axis itself, the track's object id for the whole
 * track, and small ids for its parts. The tests use three parts of 100, 200 and 150, mostly with a
 * start offset of 10.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "axis/commands/companions/position_spaces.h"
#include "axis/support/test_axis.h"
#include "axis/support/track_fixtures.h"
#include "ortelia/ortelia.h"

namespace {
namespace position_spaces_test_detail {

constexpr uint32_t kTrackOid = 0x01010010;

// An axis on a track: the axis answers the track object's face.
struct AxisOnTrack {
    AxisOnTrack(double startOffset, int32_t direction, bool closed)
        : track(kTrackOid, {100.0, 200.0, 150.0}, startOffset, direction, closed), axis(kTrackOid) {
        axis.Answer(kIidComponentObject, static_cast<IComponentObject*>(&track));
    }
    TestTrackObject track;
    TestAxis axis;
};

// A space bound with the axis at track position `at` (offset 0).
RtSharedPtr<TrackSpace> BindAt(AxisOnTrack& a, double at) {
    TrackSpaceResult r = CreateTrackSpace(&a.axis, nullptr, {}, {0.0, 0.0, at, 0}, 0.0);
    EXPECT_EQ(r.result, S_OK_);
    return r.space;
}

}  // namespace position_spaces_test_detail
}  // namespace

using position_spaces_test_detail::AxisOnTrack;
using position_spaces_test_detail::BindAt;
using position_spaces_test_detail::kTrackOid;

TEST(PositionSpacesTrack, ReadDescription) {
    AxisOnTrack a(10.0, -1, true);
    TrackDescriptionResult r = ReadTrackDescription(&a.track);
    ASSERT_EQ(r.result, S_OK_);
    EXPECT_EQ(a.track.partReads, 2);  // the size probe, then the list
    ASSERT_EQ(r.track->parts.Count(), 3u);
    EXPECT_EQ(r.track->parts[0].length, 150.0);  // reversed against the direction
    EXPECT_EQ(r.track->parts[2].id, 1u);
    // The sum of the parts, 100 + 200 + 150; the start offset is not part of it.
    EXPECT_EQ(r.track->totalLength, 450.0);
    EXPECT_EQ(r.track->trackId, int32_t(kTrackOid));
    EXPECT_TRUE(r.track->closed);
    // A failed parameter read ends the description, and its code reaches the caller unchanged.
    a.track.failPid = kPidTrackDirection;
    EXPECT_EQ(ReadTrackDescription(&a.track).result, E_FAIL_);
    a.track.failPid = 0;
    a.track.claimedPartBytes = 25;  // not whole records
    EXPECT_EQ(ReadTrackDescription(&a.track).result, kHrWrongSize);
    // A whole number of 24-byte records this time, but one more than the limit allows.
    a.track.claimedPartBytes = (kMaxTrackParts + 1) * 24;
    EXPECT_EQ(ReadTrackDescription(&a.track).result, kHrWrongSize);
    a.track.claimedPartBytes = 0;
    a.track.parts[1].length = NAN;
    EXPECT_EQ(ReadTrackDescription(&a.track).result, kHrSpaceBadTrack);
}

TEST(PositionSpacesTrack, PartAndTrackCases) {
    AxisOnTrack forward(10.0, 1, false);
    RtSharedPtr<TrackSpace> s = BindAt(forward, 20.0);
    SpaceState out{};
    ASSERT_TRUE(s->PartToTrack({1.5, 0.5, 50.0, 2}, out));
    // Start offset 10, plus 100 for part 1, plus 50 within part 2.
    EXPECT_EQ(out.position, 160.0);
    EXPECT_EQ(out.velocity, 1.5);
    EXPECT_EQ(out.spaceId, int32_t(kTrackOid));
    EXPECT_FALSE(s->PartToTrack({0.0, 0.0, 200.0, 2}, out));  // past the part's end
    EXPECT_FALSE(s->PartToTrack({0.0, 0.0, 5.0, 9}, out));
    // The track covers 10 up to 460, and the end itself is excluded on an open track.
    EXPECT_FALSE(s->TrackToPart({0.0, 0.0, 460.0, int32_t(kTrackOid)}, out));
    ASSERT_TRUE(s->TrackToPart({0.0, 0.0, 459.0, int32_t(kTrackOid)}, out));  // the last part's end
    EXPECT_EQ(out.spaceId, 3);
    // 459 less the offset of 10 and the 300 of parts 1 and 2.
    EXPECT_NEAR(out.position, 149.0, 1e-12);
    EXPECT_FALSE(s->TrackToPart({0.0, 0.0, 5.0, int32_t(kTrackOid)}, out));  // before the start offset

    AxisOnTrack backward(10.0, -1, false);
    RtSharedPtr<TrackSpace> b = BindAt(backward, 20.0);
    ASSERT_TRUE(b->PartToTrack({1.5, 0.5, 50.0, 2}, out));
    // Against the direction the parts lie as 3, 2, 1 and each is run from its end: 10 + 150 + (200
    // - 50). Velocity and acceleration change sign with it.
    EXPECT_EQ(out.position, 310.0);
    EXPECT_EQ(out.velocity, -1.5);
    EXPECT_EQ(out.acceleration, -0.5);

    AxisOnTrack closed(10.0, 1, true);
    RtSharedPtr<TrackSpace> c = BindAt(closed, 20.0);
    ASSERT_TRUE(c->TrackToPart({0.0, 0.0, 470.0, int32_t(kTrackOid)}, out));
    EXPECT_EQ(out.spaceId, 1);
    // 470 - 10 is 460, which is 10 past the closed length of 450 and so lands in part 1.
    EXPECT_NEAR(out.position, 10.0, 1e-12);
    ASSERT_TRUE(c->TrackToPart({0.0, 0.0, 5.0, int32_t(kTrackOid)}, out));  // wraps onto the last part
    EXPECT_EQ(out.spaceId, 3);
    // 5 - 10 gives -5, which wraps to 445; less the 300 of the first two parts, that is 145.
    EXPECT_NEAR(out.position, 145.0, 1e-12);
}

TEST(PositionSpacesTrack, RoundTripsOverEveryPart) {
    for (const bool closed : {false, true}) {
        for (const int32_t direction : {1, -1}) {
            for (const double offset : {0.0, 10.0}) {
                AxisOnTrack a(offset, direction, closed);
                // One unit past the start offset lies on the track in all combinations, so binding
                // cannot fail here.
                RtSharedPtr<TrackSpace> s = BindAt(a, offset + 1.0);
                const double lengths[] = {100.0, 200.0, 150.0};
                for (int32_t part = 1; part <= 3; ++part) {
                    for (const double f : {0.0, 0.25, 0.5, 0.999}) {
                        // Against the direction a part's first point is the next part's end.
                        const double p = direction < 0 && f == 0.0 ? 0.5 : f * lengths[part - 1];
                        const SpaceState in{2.0, -3.0, p, part};
                        SpaceState onTrack{}, back{};
                        ASSERT_TRUE(s->PartToTrack(in, onTrack)) << closed << direction << offset << part << f;
                        ASSERT_TRUE(s->TrackToPart(onTrack, back)) << closed << direction << offset << part << f;
                        EXPECT_EQ(back.spaceId, part);
                        EXPECT_NEAR(back.position, p, 1e-9);
                        // Unchanged in both directions, since a sign flipped on the way to the
                        // track is flipped again on the way back.
                        EXPECT_EQ(back.velocity, 2.0);
                        EXPECT_EQ(back.acceleration, -3.0);
                    }
                }
            }
        }
    }
}

TEST(PositionSpacesTrack, BindingAndConversions) {
    AxisOnTrack a(10.0, 1, false);
    TrackSpace unbound({});
    SpaceState s{0.0, 0.0, 5.0, 2};
    EXPECT_EQ(unbound.ToAxisSpace(s), kHrSpaceNotBound);
    SpaceState out{};
    EXPECT_EQ(unbound.FromAxisSpace({0.0, 0.0, 1.0, 0}, out), kHrSpaceNotBound);
    EXPECT_EQ(unbound.ValidateState({0.0, 0.0, 1.0, 0}), kHrSpaceNotBound);
    EXPECT_EQ(unbound.BindTrackSpace(nullptr, {0.0, 0.0, 0.0, 0}, 0.0), kHrInterfaceMissing);
    // Binding wants the position in the axis space, id 0; a state already given in part 2 is
    // refused.
    EXPECT_EQ(unbound.BindTrackSpace(&a.axis, {0.0, 0.0, 20.0, 2}, 0.0), kHrSpaceNotBound);
    a.axis.idResult = 7;
    // The axis's own answer of 7 is kept in the low bits of the resulting code.
    EXPECT_EQ(unbound.BindTrackSpace(&a.axis, {0.0, 0.0, 20.0, 0}, 0.0), Hr(0x98110007u));
    a.axis.idResult = 0;
    EXPECT_EQ(unbound.BindTrackSpace(&a.axis, {0.0, 0.0, 5.0, 0}, 0.0), kHrSpaceOffTrack);  // before the start

    RtSharedPtr<TrackSpace> space = BindAt(a, 160.0);
    EXPECT_EQ(space->GetSpaceId(), int32_t(kTrackOid));
    // Track position 160 less the offset of 10 and part 1's 100 leaves 50 in part 2.
    EXPECT_EQ(space->reference.spaceId, 2);
    EXPECT_EQ(space->reference.position, 50.0);
    EXPECT_EQ(space->offset, 0.0);
    s = {1.0, 0.0, 50.0, 2};
    ASSERT_EQ(space->ToAxisSpace(s), S_OK_);
    EXPECT_EQ(s.position, 160.0);
    EXPECT_EQ(s.spaceId, 0);
    s = {0.0, 0.0, 5.0, 7};
    EXPECT_EQ(space->ValidateState(s), kHrSpaceUnknown);
    // The same unknown id gives a different code here than in ValidateState, so callers cannot
    // treat the two alike.
    EXPECT_EQ(space->ToAxisSpace(s), kHrSpaceNotBound);
    EXPECT_FALSE(space->IsKnownSpace(7));
    EXPECT_TRUE(space->IsKnownSpace(3));
    EXPECT_EQ(space->ValidateState({0.0, 0.0, 460.0, int32_t(kTrackOid)}), kHrSpaceOffTrack);
    EXPECT_EQ(space->ValidateState({0.0, 0.0, DBL_MAX, int32_t(kTrackOid)}), S_OK_);  // no position
    int32_t record[2] = {0, 0};
    s = {1.0, 0.0, 10.0, 3};
    ASSERT_EQ(space->ConvertForTarget(s, record), S_OK_);
    EXPECT_EQ(record[0], int32_t(kTrackOid));
    // Part 3 begins at 10 + 300, and 10 more makes 320.
    EXPECT_EQ(s.position, 320.0);
    ASSERT_EQ(space->FromAxisSpace({1.0, 0.0, 170.0, 0}, out), S_OK_);
    EXPECT_EQ(out.spaceId, int32_t(kTrackOid));
    // Checked: own or the reference's part only.
    EXPECT_EQ(space->ToAxisSpaceChecked({0.0, 0.0, 10.0, 3}, out), kHrSpaceUnknown);
    ASSERT_EQ(space->ToAxisSpaceChecked({0.0, 0.0, 10.0, 2}, out), S_OK_);
    EXPECT_EQ(out.position, 120.0);
    ASSERT_EQ(space->SetReference({0.0, 0.0, 400.0, 0}), S_OK_);
    // 400 - 10 is 390, which lies beyond the first 300 and so in part 3.
    EXPECT_EQ(space->reference.spaceId, 3);
    EXPECT_EQ(space->ConvertValue(3.5, 0.0).value, 3.5);
}

TEST(PositionSpacesTrack, ReferenceFromTheParameterSourceAndCopies) {
    AxisOnTrack a(10.0, 1, false);
    RtSharedPtr<TestSpaceParameterSource> source = MakeShared<TestSpaceParameterSource>();
    source->record.state = {0.0, 0.0, 40.0, 2};
    TrackSpaceResult r = CreateTrackSpace(&a.axis, nullptr, source, {0.0, 0.0, 1000.0, 0}, 10.0);
    ASSERT_EQ(r.result, S_OK_);
    // 40 from the source plus the 10 passed in the call.
    EXPECT_EQ(r.space->reference.position, 50.0);  // shifted by the start offset
    // The reference sits at track position 10 + 100 + 50 = 160 while the axis reads 1000, so the
    // offset is 840.
    EXPECT_EQ(r.space->offset, 1000.0 - 160.0);
    // A copy keeps the track and reads nothing again.
    const int reads = a.track.partReads;
    // Only the offset is worked out anew, from the kept reference and the new axis position: 900 -
    // 160 = 740.
    TrackSpaceResult copy = CreateTrackSpace(&a.axis, r.space.Get(), {}, {0.0, 0.0, 900.0, 0}, 0.0);
    ASSERT_EQ(copy.result, S_OK_);
    EXPECT_EQ(a.track.partReads, reads);
    EXPECT_EQ(copy.space->offset, 900.0 - 160.0);
    source->record.state = {0.0, 0.0, 250.0, 2};  // off its part
    EXPECT_EQ(CreateTrackSpace(&a.axis, nullptr, source, {0.0, 0.0, 0.0, 0}, 0.0).result, kHrSpaceOffTrack);
    OrteliaInjectAllocFailure(0, 1);
    // The source still holds the off-part position, yet the failed allocation is what gets
    // reported.
    EXPECT_EQ(CreateTrackSpace(&a.axis, nullptr, source, {0.0, 0.0, 0.0, 0}, 0.0).result, kHrCreationFailed);
    // Clears the injected failure, which would otherwise reach into later tests.
    OrteliaInjectAllocFailure(0, 0);
}

TEST(PositionSpacesTransform, Conversions) {
    TestPositionTransform transform;
    TransformSpace space(12, &transform);
    SpaceState s{1.0, 2.0, 3.0, 12};
    ASSERT_EQ(space.ToAxisSpace(s), S_OK_);
    EXPECT_EQ(s.position, 1.0);
    EXPECT_EQ(s.velocity, 0.5);
    EXPECT_EQ(s.spaceId, 0);
    ASSERT_EQ(space.ToAxisSpace(s), S_OK_);  // already there
    EXPECT_EQ(s.position, 1.0);
    SpaceState out{};
    ASSERT_EQ(space.FromAxisSpace(s, out), S_OK_);
    EXPECT_EQ(out.position, 3.0);
    EXPECT_EQ(out.spaceId, 12);
    EXPECT_EQ(space.ValidateState({0.0, 0.0, 0.0, 5}), kHrSpaceUnknown);
    s = {0.0, 0.0, 0.0, 5};
    EXPECT_EQ(space.ToAxisSpace(s), kHrSpaceUnknown);
    const int calls = transform.calls;
    ASSERT_EQ(space.FromAxisSpace({0.0, 0.0, DBL_MAX, 0}, out), S_OK_);
    EXPECT_EQ(out.position, DBL_MAX);
    // DBL_MAX means that there is no position, so it passes through without a call to the
    // transform.
    EXPECT_EQ(transform.calls, calls);
    transform.forwardAnswer = 0x705;
    // The transform's own code is carried in the low 16 bits of the result.
    EXPECT_EQ(space.FromAxisSpace({0.0, 0.0, 1.0, 0}, out), Hr(0x98110705u));
    EXPECT_EQ(space.ConvertValue(1.0, 0.0).result, Hr(0x98110705u));
    transform.forwardAnswer = 1;  // success too
    EXPECT_EQ(space.ConvertValue(1.5, 0.0).value, 3.0);
    // The first entry names a space this one does not know and the second names its own, so the
    // two target calls can be told apart.
    int32_t record[2] = {99, 12};
    s = {0.0, 0.0, 1.0, 0};
    EXPECT_EQ(space.ConvertForTarget(s, record), kHrSpaceUnknown);
    ASSERT_EQ(space.ConvertForTargetSecond(s, record), S_OK_);
    EXPECT_EQ(s.position, 3.0);
    TransformSpace bare(12, nullptr);
    EXPECT_EQ(bare.ConvertValueBack(1.0, 0.0).result, kHrSpaceNoTransform);
    EXPECT_EQ(bare.FromAxisSpace({0.0, 0.0, 1.0, 0}, out), kHrSpaceNoTransform);
}

TEST(PositionSpacesFmod, PositiveRemainder) {
    EXPECT_EQ(FmodPositive(-1.0, 360.0), 359.0);
    // The sign of the period does not matter: 725 less two turns of 360 is 5.
    EXPECT_EQ(FmodPositive(725.0, -360.0), 5.0);
    // Adding the period to -1e-18 rounds to exactly 1.0 in a double, so that result has to be
    // folded back to 0.
    EXPECT_EQ(FmodPositive(-1e-18, 1.0), 0.0);  // never the period itself
}
