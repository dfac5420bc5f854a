// The track planner as a reservation holder: its footprint entered at the
// join, refused joins undone, the orientation switch against other holders,
// footprint sizes and the holder's answers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "planar/environment/floor_test_objects.h"
#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

struct Fixture {
    Fixture() {
        planner->SetMoverId(7);
        planner->SetReservationTable(table);
    }
    LineLogger logger;
    RtSharedPtr<ReservationTable> table = MakeReservationTable(1);
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    RtSharedPtr<FakeTrack> track = MakeFakeTrack(3, 1000.0);
};

TEST(TrackPlannerFootprint, TheJoinEntersTheRectangleAndTheLeaveFreesIt) {
    Fixture f;
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 1, 0.0));
    ASSERT_TRUE(IsSlotActive(f.planner->Reservation()));
    const OccupiedGeometries g = f.planner->GetOccupiedGeometries();
    ASSERT_EQ(g.Count(), 1u);
    EXPECT_EQ(static_cast<const CGeometry2D&>(*g[0]).GetLocalPose().x, 400.0);
    const ReservationId id = f.planner->GetReservationId();
    EXPECT_EQ(id.kind, kReservationKindMover);
    EXPECT_EQ(id.objectId, 7u);
    // A disc 100 beyond the rectangle's edge (half width 77.5).
    EXPECT_NEAR(f.planner->DistanceTo(*floor_test::Circle(10.0, 400.0 + 77.5 + 100.0 + 10.0, 0.0)), 100.0, 1e-9);
    CountedCommand leave;
    f.planner->RequestLeaveTrack(leave.Ref());
    f.planner->TrackPlannerCycle(2'000'000);
    EXPECT_EQ(leave.State(), kCommandDone);
    EXPECT_FALSE(IsSlotActive(f.planner->Reservation()) && f.planner->Reservation().table.Lock());
    EXPECT_EQ(f.planner->DistanceTo(*floor_test::Circle(1.0, 400.0, 0.0)), DBL_MAX);
    EXPECT_TRUE(f.planner->GetOccupiedGeometries().Empty());
}

TEST(TrackPlannerFootprint, ARefusedReservationLeavesTrackAndPlannerAsBefore) {
    Fixture f;
    // A full table refuses every entry.
    const RtSharedPtr<IReservationHolder> other = floor_test::MakeHolder(9);
    std::vector<SlotHandle> handles(kReservationTableCapacity);
    for (SlotHandle& h : handles)
        ASSERT_TRUE(PlaceReservation(*f.table, floor_test::Circle(1.0, -1e6, 0.0), other, h, 0));
    f.track->RegisterMover(RtSharedPtr<ITrackJobMover>(MakeSharedInPlace<FakeMover>(2)));
    const RtSharedPtr<tracks_test::FakePart> part = MakeSharedInPlace<tracks_test::FakePart>(0x318u, Vec2{0, 0}, 7u);
    f.track->part = RtSharedPtr<ITrackPart>(part);
    EXPECT_FALSE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 1, 0.0));
    EXPECT_EQ(f.track->attachedMovers.Count(), 1u) << "only the other mover";
    EXPECT_TRUE(part->listeners.empty()) << "out of the part's set again";
    EXPECT_FALSE(f.planner->Part());
    EXPECT_EQ(f.planner->PartId(), 0);
    EXPECT_FALSE(f.planner->OnTrack());
    EXPECT_FALSE(f.planner->CurrentTrack());
    EXPECT_TRUE(std::isnan(f.planner->Summary().position));
    EXPECT_EQ(QueueCount(f.track->queue), 0u);
    // With room again the join passes.
    ReleaseSlotHandle(handles[0]);
    EXPECT_TRUE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 1, 0.0));
}

TEST(TrackPlannerFootprint, ReleasingTheOrientationNextToAnotherMoverIsRefused) {
    Fixture f;
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 1, 0.0));
    // Another mover's disc crossing the circle (radius 109.6) but not the
    // rectangle's corners.
    const RtSharedPtr<IReservationHolder> other = floor_test::MakeHolder(9);
    SlotHandle h;
    ASSERT_TRUE(PlaceReservation(*f.table, floor_test::Circle(5.0, 400.0 + 100.0, 45.0), other, h, 0));
    const FootprintRefusal r = f.planner->ReleaseTrackOrientation();
    EXPECT_EQ(r.code, kErrFootprintBlocked);
    EXPECT_EQ(r.detailKind, 4u);
    EXPECT_EQ(ReservationId::FromValue(r.detailValue).objectId, 9u);
    EXPECT_TRUE(f.planner->UsesOrientation()) << "the rectangle stays";
    ReleaseSlotHandle(h);
    EXPECT_EQ(f.planner->ReleaseTrackOrientation().code, 0);
    EXPECT_FALSE(f.planner->UsesOrientation());
    // Adopting never fails on a reservation.
    ASSERT_TRUE(PlaceReservation(*f.table, floor_test::Circle(5.0, 400.0 + 100.0, 45.0), other, h, 0));
    EXPECT_EQ(f.planner->AdoptTrackOrientation(0.3), 0);
    EXPECT_TRUE(f.planner->UsesOrientation());
    EXPECT_NEAR(f.planner->COffset(), 0.3, 1e-12);
    EXPECT_NEAR(std::atan2(f.planner->MotionState().pose.s, f.planner->MotionState().pose.c), 0.3, 1e-12)
        << "the mover's c is the track's plus the offset";
    // Busy: refused.
    CountedCommand move;
    MoveOnTrackCommand m;
    m.status = move.Ref();
    m.limits = {100.0, 1000.0, 1000.0, 10000.0};
    m.targetPosition = 900.0;
    f.planner->PlanMoveOnTrack(m);
    f.planner->TrackPlannerCycle(2'000'000);
    ASSERT_TRUE(f.planner->Busy());
    EXPECT_EQ(f.planner->ReleaseTrackOrientation().code, kErrPlannerBusy);
}

TEST(TrackPlannerFootprint, SizesAndTheHolderMovingToAnotherTable) {
    Fixture f;
    f.planner->SetFootprintWidth(0.0);
    f.planner->SetFootprintHeight(0.0);
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 0, 0.0));
    EXPECT_FALSE(f.planner->UsesOrientation());
    EXPECT_NEAR(f.planner->DistanceTo(*floor_test::Circle(1.0, 410.0, 0.0)), 9.0, 1e-9) << "radius 0";
    f.planner->SetFootprintWidth(-30.0);
    f.planner->SetFootprintHeight(40.0);
    EXPECT_NEAR(f.planner->DistanceTo(*floor_test::Circle(1.0, 400.0 + 25.0 + 10.0, 0.0)), 9.0, 1e-9)
        << "the circle from the squares: radius 25";
    // To another table, shifted, with the entry's active flag kept.
    RtSharedPtr<ReservationTable> next = MakeReservationTable(2);
    DeactivateSlot(const_cast<SlotHandle&>(f.planner->Reservation()));
    f.planner->MoveToReservationTable(next, 1000.0, 0.0);
    EXPECT_EQ(f.planner->Reservation().table.Lock().Get(), next.Get());
    EXPECT_FALSE(IsSlotActive(f.planner->Reservation()));
    ActivateSlot(const_cast<SlotHandle&>(f.planner->Reservation()));
    EXPECT_EQ(static_cast<const CGeometry2D&>(*f.planner->GetOccupiedGeometries()[0]).GetLocalPose().x, 1400.0);
}

// Holders placed relative to a disc's centre on the +x side: the planner's
// circle footprint (mover at 400) and the end cap at the end of a straight
// track (beyond the band). The circle and the caps are areas: a holder wholly
// inside conflicts as one across their line does.
TEST(TrackPlannerFootprint, TheCircleFootprintAndTheEndCapsAreDiscs) {
    const double u = 0.5 * std::hypot(155.0, 155.0);
    struct Case {
        const char* name;
        bool rectangle;
        double size, dx, dy;    // rectangle side or disc radius; offset from the centre
        bool conflicts;
    };
    const Case cases[] = {
        {"a smaller rectangle inside", true, 10.0, 95.0, 0.0, true},
        {"a small disc inside", false, 5.0, 90.0, 30.0, true},
        {"a disc across the line", false, 5.0, u, 0.0, true},
        {"a disc outside", false, 5.0, u + 20.0, 0.0, false},
    };
    auto Holder = [](const Case& c, double x, double y) -> RtSharedPtr<CEntity2D> {
        if (!c.rectangle) return floor_test::Circle(c.size, x + c.dx, y + c.dy);
        RtSharedPtr<CRectangle2D> r = MakeSharedInPlace<CRectangle2D>(c.size, c.size);
        r->SetLocalPose(Pose2D{0.0, 1.0, x + c.dx, y + c.dy});
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The planner's circle footprint.
        Fixture f;
        ASSERT_TRUE(f.planner->ActivateOnTrack(f.track, 400.0, 1'000'000, 1, 0.0));
        const RtSharedPtr<IReservationHolder> other = floor_test::MakeHolder(9);
        SlotHandle h;
        ASSERT_TRUE(PlaceReservation(*f.table, Holder(c, 400.0, 0.0), other, h, 0));
        const FootprintRefusal r = f.planner->ReleaseTrackOrientation();
        EXPECT_EQ(r.code, c.conflicts ? kErrFootprintBlocked : 0);
        EXPECT_EQ(r.detailKind, c.conflicts ? 4u : 0u);
        EXPECT_EQ(ReservationId::FromValue(r.detailValue).objectId, c.conflicts ? 9u : 0u);
        EXPECT_EQ(f.planner->UsesOrientation(), c.conflicts);

        // The end cap of a straight track 0..1000.
        RtSharedPtr<TrackPath> t = tracks_test::MakeTrackPath(tracks_test::Curve{{0, 0}, 0.0, {{1000.0, 0.0}}});
        ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
        RtSharedPtr<ReservationTable> table = MakeReservationTable(2);
        const RtSharedPtr<IReservationHolder> track = floor_test::MakeHolder(4, kReservationKindTrack);
        SlotHandle corridor, mover;
        ASSERT_TRUE(PlaceReservation(*table, RtSharedPtr<CEntity2D>(t->footprint), track, corridor, 0));
        const uint64_t answer = Reserve(*table, Holder(c, 1000.0, 0.0), other, mover, 0);
        if (c.conflicts)
            EXPECT_EQ(answer, track->GetReservationId().Value());
        else
            EXPECT_TRUE(IsReservationGranted(answer));
    }
}

// In a group a join point that a mover on the lane cannot stop a gap before
// (its braking distance at its limits plus the gap) is refused with the
// blocker's reservation id, and nothing is registered; ahead of its stop and
// the gap, or behind a mover moving away, the join passes.
TEST(TrackPlannerFootprint, AJoinInFrontOfAnApproachingMoverIsRefused) {
    Fixture f;
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.track, 100.0, 1'000'000, 1, 0.0));
    CountedCommand move;
    MoveOnTrackCommand m;
    m.status = move.Ref();
    m.limits = {100.0, 1000.0, 1000.0, 10000.0};
    m.targetPosition = 950.0;
    f.planner->PlanMoveOnTrack(m);
    int64_t t = 1'000'000;
    for (int i = 0; i < 1000; ++i) f.planner->TrackPlannerCycle(t += 1'000'000);
    const double p = f.planner->Summary().position, v = f.planner->Summary().velocity;
    ASSERT_NEAR(v, 100.0, 1e-9);
    // Braking from 100 at 1000 and 10000: 5.5 (v^2 / 2D + v a / 2J at a = 0
    // ... with the jerk phases: v^2 / 2D + v D / 2J).
    const double stop = 100.0 * 100.0 / 2000.0 + 100.0 * 1000.0 / 20000.0;
    struct Case {
        const char* name;
        double at;
        bool refused;
    };
    const Case cases[] = {
        {"in front, within its stop and the gap", p + stop + 200.0 - 1.0, true},
        {"in front, beyond its stop and the gap", p + stop + 200.0 + 10.0, false},
        {"behind it, moving away", p - 300.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineLogger logger;
        RtSharedPtr<TrackMotionPlanner> other = MakeTrackMotionPlanner(logger);
        other->SetMoverId(8);
        other->SetReservationTable(f.table);
        const uint64_t before = QueueCount(f.track->queue), attached = f.track->attachedMovers.Count();
        const bool joined = other->ActivateOnTrack(f.track, c.at, t, 1, 0.0);
        EXPECT_EQ(joined, !c.refused);
        const FootprintRefusal r = other->JoinRefusal();
        EXPECT_EQ(r.code, c.refused ? kErrFootprintBlocked : 0);
        EXPECT_EQ(r.detailKind, c.refused ? 4u : 0u);
        EXPECT_EQ(r.detailValue, c.refused ? (ReservationId{kReservationKindMover, 0, 7}.Value()) : 0u);
        EXPECT_EQ(QueueCount(f.track->queue), before + (joined ? 1 : 0)) << "nothing registered when refused";
        EXPECT_EQ(f.track->attachedMovers.Count(), attached + (joined ? 1 : 0));
    }
}

}  // namespace
