/*
 * Runs tracks in and out of groups and checks the command's answer, the track's group id and the
 * group's member count. Each request is reported through a CountedCommand, so refusals show as an
 * error and a detail, not as a return value. A second test joins a track to a part through its
 * listener list and calls that listener directly to simulate a move. Both tests build on Groups,
 * which supplies two group cores with ids 71 and 72.
 */
#include <gtest/gtest.h>

#include "planar/common/planar_state_link.h"
#include "planar/environment/parts/coordinate_system.h"
#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/group/group_core.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"
#include "planar/track/track_object.h"

namespace {
namespace track_group_test {

using tracks_test::FakePart;

constexpr int32_t kNoGroup = int32_t(0x98118148u);

// The member order matters: log comes first because the initialisers of first and second call
// Make, which hands the address of log.logger to Create. Members are destroyed in reverse, so the
// logger also outlives this struct's references to the groups.
struct Groups {
    TestLog log;
    RtSharedPtr<PlanarGroupCore> first = Make(71), second = Make(72);
    RtSharedPtr<PlanarGroupCore> Make(uint32_t id) {
        RtSharedPtr<PlanarGroupCore> g = PlanarGroupCore::Create(&log.logger);
        g->SetGroupId(id);
        return g;
    }
    static RtSharedPtr<ITrackGroup> Face(const RtSharedPtr<PlanarGroupCore>& g) { return RtSharedPtr<ITrackGroup>(g); }
};

RtSharedPtr<TrackObject> EnabledLine(int32_t id) {
    RtSharedPtr<TrackObject> t = MakeTrackObject(id);
    EXPECT_EQ(t->AppendLine({0, 0, 0, 0}, {100, 0, 0, 0}), 0);
    EXPECT_EQ(t->Enable(1e-4), 0);
    return t;
}

TEST(TrackGroup, JoinOnceLeaveAndRefusals) {
    Groups g;
    RtSharedPtr<TrackObject> t = EnabledLine(9);
    // The track's node decides first: Disabled refuses with its state.
    RtSharedPtr<PlanarDeviceAdapter> adapter = MakePlanarDeviceAdapter();
    PlanarStateNode node(RtSharedPtr<IPlanarStateSupplier>(adapter), true);
    // The track holds a plain pointer to this local node. It is set back to null below, which lets
    // the later joins get past the mode check and leaves no pointer to a node that dies before the
    // track.
    t->node = &node;
    CountedCommand refused;
    t->AddToGroup(refused.Ref(), Groups::Face(g.first));
    EXPECT_EQ(refused.Error(), kErrTrackNotEditable);
    EXPECT_EQ(refused.Detail(), RejectedDetail(kPlanarDisabled));
    t->node = nullptr;

    CountedCommand missing, once, twice, other;
    t->AddToGroup(missing.Ref(), nullptr);
    EXPECT_EQ(missing.Error(), kNoGroup);
    t->AddToGroup(once.Ref(), Groups::Face(g.first));
    // Joining the same group again reports success but adds nothing: the member count stays at 1.
    t->AddToGroup(twice.Ref(), Groups::Face(g.first));
    EXPECT_EQ(once.State(), kCommandDone);
    EXPECT_EQ(once.Error(), 0);
    EXPECT_EQ(twice.Error(), 0);
    EXPECT_EQ(g.first->MemberCount(), 1u);
    EXPECT_EQ(t->GetGroupId(), 71u);
    // Membership of group 71 blocks a join to 72. The error code equals that of the disabled node,
    // so the detail is what tells the two refusals apart.
    t->AddToGroup(other.Ref(), Groups::Face(g.second));
    EXPECT_EQ(other.Error(), kErrTrackNotEditable);
    EXPECT_EQ(other.Detail(), FailedDetail());
    EXPECT_EQ(g.second->MemberCount(), 0u);

    // Leaving is refused while movers move on the track.
    RtSharedPtr<ITrackMember> mover = MakeSharedInPlace<ITrackMember>();
    ASSERT_EQ(t->AcquireForMover(RtWeakPtr<ITrackMember>(mover)).accepted, 1);
    CountedCommand busy, left;
    t->RemoveFromGroup(busy.Ref());
    EXPECT_EQ(busy.Error(), kErrTrackNotEditable);
    EXPECT_EQ(t->GetGroupId(), 71u);
    ASSERT_TRUE(t->ReleaseMovingMover(RtWeakPtr<ITrackMember>(mover)));
    t->RemoveFromGroup(left.Ref());
    EXPECT_EQ(left.Error(), 0);
    EXPECT_EQ(left.State(), kCommandDone);
    EXPECT_EQ(t->GetGroupId(), 0u);
    EXPECT_EQ(g.first->MemberCount(), 0u);
    // Again without a group: done, the count stays.
    t->RemoveFromGroup(CommandRef());
    EXPECT_EQ(g.first->MemberCount(), 0u);

    // A registered mover keeps the track out of groups.
    ASSERT_TRUE(t->RegisterMover(RtWeakPtr<ITrackMember>(mover)));
    CountedCommand registered;
    t->AddToGroup(registered.Ref(), Groups::Face(g.second));
    EXPECT_EQ(registered.Error(), kErrTrackNotEditable);
}

// The track listens to its part; a move shifts the path and hands the
// track the target's group entry.
TEST(TrackGroup, FollowsItsPart) {
    Groups g;
    RtSharedPtr<FakePart> first = MakeSharedInPlace<FakePart>(0x0318u, Vec2{0, 0}, 7u);
    RtSharedPtr<FakePart> second = MakeSharedInPlace<FakePart>(0x0319u, Vec2{0, 0}, 7u);
    second->tiles.push_back({{-10, -10}, {200, 10}});
    RtSharedPtr<TrackObject> t = MakeTrackObject(12);
    t->SetPart(RtSharedPtr<ITrackPart>(first));
    ASSERT_EQ(first->listeners.size(), 1u);
    // Changing the part must also take the listener off the old part, or moves of a part the track
    // has left would still shift its path.
    t->SetPart(RtSharedPtr<ITrackPart>(second));
    EXPECT_EQ(first->listeners.size(), 0u);
    ASSERT_EQ(second->listeners.size(), 1u);
    // The fourth value of both points, 0x0319, is the number the second part was built with.
    ASSERT_EQ(t->AppendLine({0, 0, 0, 0x0319u}, {100, 0, 0, 0x0319u}), 0);
    ASSERT_EQ(t->Enable(1e-4), 0);
    CountedCommand joined;
    t->AddToGroup(joined.Ref(), Groups::Face(g.first));
    ASSERT_EQ(joined.Error(), 0);
    // Taken before the move so that the check below measures the shift of 240 and not an absolute
    // coordinate.
    const double x0 = t->Path().samples[0].x;
    RtSharedPtr<CoordinateSystem> target = MakeSharedInPlace<CoordinateSystem>();
    target->groupEntry = MakeGroupEntry(5, true);
    // The part's list entry must be locked to get a usable listener; the test then calls it in the
    // part's place.
    RtSharedPtr<IPartListener> listener = second->listeners[0].Lock();
    ASSERT_TRUE(listener);
    listener->OnPartMoved(target, 240, 0);
    EXPECT_EQ(t->groupEntry.Get(), target->groupEntry.Get());
    EXPECT_DOUBLE_EQ(t->Path().samples[0].x, x0 + 240);
}

}  // namespace track_group_test
}  // namespace
