#include <gtest/gtest.h>

#include "planar/common/planar_state_link.h"
#include "planar/group/group_core.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"
#include "planar/track/track_object.h"

namespace {
namespace track_group_test {

constexpr int32_t kNoGroup = int32_t(0x98118148u);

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
    t->AddToGroup(twice.Ref(), Groups::Face(g.first));
    EXPECT_EQ(once.State(), kCommandDone);
    EXPECT_EQ(once.Error(), 0);
    EXPECT_EQ(twice.Error(), 0);
    EXPECT_EQ(g.first->MemberCount(), 1u);
    EXPECT_EQ(t->GetGroupId(), 71u);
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

}  // namespace track_group_test
}  // namespace
