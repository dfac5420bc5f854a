// A track's corridor in its group's table: claimed by the first moving
// member against other holders, freed by the last; the holders it lets pass.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "planar/environment/floor_test_objects.h"
#include "planar/group/group_core.h"
#include "planar/track/linked_track_objects.h"
#include "planar/track/track_corridor_holder.h"
#include "planar/track/track_object.h"

namespace {
namespace track_corridor_holder_test {

// Counts only entries with an occupant. A released entry may still lie below size, so size alone
// would not tell how many are in use.
int TakenEntries(const ReservationTable& table) {
    int n = 0;
    for (uint64_t i = 0; i < table.size.load(); ++i) n += table.entries[i].occupant ? 1 : 0;
    return n;
}

// Half the diagonal of the default 155 x 155 mover: the corridor's half width.
const double kHalfWidth = 0.5 * std::hypot(155.0, 155.0);

TEST(TrackCorridorHolder, TheFirstMovingMemberClaimsTheCorridorTheLastFreesIt) {
    LinkedTrackObjects n;
    const RtSharedPtr<GroupEntry> entry = MakeGroupEntry(0, true);
    // The entry is what connects A to the group's table. It is set directly here, without a join
    // through the group.
    n.a->groupEntry = entry;
    ReservationTable& table = *entry->table;
    IReservationHolder& corridor = *n.a->movementHandle;
    EXPECT_EQ(corridor.GetReservationId(), (ReservationId{kReservationKindTrack, 0, 1}));
    // The probe is a circle of radius 1 whose centre is 200 away from A's line. While nothing is
    // claimed there is no shape to measure against, so the distance is DBL_MAX; after the claim
    // the same probe gives a finite value.
    EXPECT_EQ(corridor.DistanceTo(*floor_test::Circle(1.0, 150.0, 200.0)), DBL_MAX) << "nothing claimed";
    EXPECT_TRUE(corridor.GetOccupiedGeometries().Empty());

    // A mover standing on the track's path blocks the first member.
    const RtSharedPtr<IReservationHolder> mover = floor_test::MakeHolder(9);
    SlotHandle standing;
    // The circle's centre is 50 from A's line, well within the half width of about 109.6. Reserve
    // answers with a grant or with the id of the holder in the way, which the refusal further down
    // relies on.
    ASSERT_TRUE(IsReservationGranted(Reserve(table, floor_test::Circle(10.0, 150.0, -50.0), mover, standing, 0)));
    const RtSharedPtr<ITrackMember> member = MakeSharedInPlace<floor_test::Member>();
    const TrackAcquisition refused = n.a->AcquireForMover(member);
    EXPECT_EQ(refused.accepted, 0);
    EXPECT_EQ(refused.error, int32_t(0x98118186u));
    // The low 32 bits hold 4 and the high 32 bits hold 9, the id the blocking mover was made with.
    // Its kind is reported separately in detailValue.
    EXPECT_EQ(refused.detailWord, 4u | (uint64_t(9) << 32));
    EXPECT_EQ(refused.detailValue, kReservationKindMover);
    // A refused claim changes nothing: the track keeps standing, and the one entry in the table is
    // the mover's.
    EXPECT_EQ(n.a->OperationMode(), kTrackStanding);
    EXPECT_EQ(TakenEntries(table), 1);

    // With the mover's entry gone, the same member can claim the corridor.
    ReleaseSlotHandle(standing);
    ASSERT_EQ(n.a->AcquireForMover(member).accepted, 1);
    EXPECT_EQ(n.a->OperationMode(), kTrackMoving);
    EXPECT_TRUE(IsSlotActive(n.a->CollisionSlot()));
    // The band reaches its margin beyond the half width.
    EXPECT_NEAR(corridor.DistanceTo(*floor_test::Circle(1.0, 150.0, 200.0)),
                200.0 - kHalfWidth - TrackPath::kCorridorMargin - 1.0, 1e-9);
    EXPECT_EQ(corridor.GetOccupiedGeometries().Count(), 1u);
    // Now the corridor refuses the mover.
    EXPECT_EQ(Reserve(table, floor_test::Circle(10.0, 150.0, -50.0), mover, standing, 0),
              corridor.GetReservationId().Value());

    // The member is the only one, so its release is also the last: the corridor's entry is freed
    // and the mode goes back to standing. The mover's second attempt was refused and left no
    // entry, hence the 0 below.
    EXPECT_TRUE(n.a->ReleaseMovingMover(member));
    EXPECT_EQ(n.a->OperationMode(), kTrackStanding);
    EXPECT_EQ(TakenEntries(table), 0);
    EXPECT_EQ(corridor.DistanceTo(*floor_test::Circle(1.0, 150.0, 200.0)), DBL_MAX);
}

TEST(TrackCorridorHolder, TheHoldersItLetsPass) {
    LinkedTrackObjects n;
    // This track is linked to no other, so it belongs to a different network than A, B and C.
    const RtSharedPtr<TrackObject> lone = MakeTrackObject(9);
    ASSERT_EQ(lone->AppendLine(LinkedTrackObjects::At(0, 500), LinkedTrackObjects::At(300, 500)), 0);
    ASSERT_EQ(lone->Enable(1e-4), 0);
    const RtSharedPtr<floor_test::Holder> mover = MakeShared<floor_test::Holder>(floor_test::MoverId(5));
    const RtSharedPtr<floor_test::Holder> region =
        MakeShared<floor_test::Holder>(ReservationId{kReservationKindPart, 0, 3});
    // Not a corridor, though it names track 1.
    const RtSharedPtr<floor_test::Holder> impostor = MakeShared<floor_test::Holder>(ReservationId{kReservationKindTrack, 0, 1});
    IReservationHolder& a = *n.a->movementHandle;
    // Flag 0 lets part regions and the corridors of other networks pass, and flag 1 does not.
    // Tracks of the same network pass even with flag 1, and for a mover it is the mover's own
    // answer that counts.
    struct Case {
        const char* name;
        uint8_t flag;
        IReservationHolder* other;
        bool moverIgnores;
        bool ignores;
    } cases[] = {
        {"a track of its network", 1, n.b->movementHandle.Get(), false, true},
        {"a track of another network, flag 0", 0, lone->movementHandle.Get(), false, true},
        {"a track of another network, flag 1", 1, lone->movementHandle.Get(), false, false},
        {"a part region, flag 0", 0, region.Get(), false, true},
        {"a part region, flag 1", 1, region.Get(), false, false},
        {"a mover that lets it pass", 1, mover.Get(), true, true},
        {"a mover that does not", 0, mover.Get(), false, false},
        {"a holder of kind 303 that is no corridor", 0, impostor.Get(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tracks get the flag, so a case does not depend on which side's flag is read.
        n.a->flag = c.flag;
        lone->flag = c.flag;
        mover->ignores = c.moverIgnores;
        EXPECT_EQ(a.IgnoresConflictWith(*c.other), c.ignores);
    }
    // What a mover on track A lets pass: its track's corridor and those of
    // the tracks of its network.
    const RtSharedPtr<IRouteTrack> face = n.a->RouteTrack();
    EXPECT_TRUE(face->RelatesToHolder(*n.a->movementHandle));
    // A and C are not linked directly; they share a network through B.
    EXPECT_TRUE(face->RelatesToHolder(*n.c->movementHandle));
    EXPECT_FALSE(face->RelatesToHolder(*lone->movementHandle));
    // The impostor has the same reservation id as A's own corridor, so a comparison by id alone
    // would let it pass.
    EXPECT_FALSE(face->RelatesToHolder(*impostor));
    EXPECT_FALSE(face->RelatesToHolder(*mover));
}

}  // namespace track_corridor_holder_test
}  // namespace
