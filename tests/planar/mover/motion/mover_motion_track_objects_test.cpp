// The motion object on real track objects: a mover joins the first of three
// linked tracks (a line, a half circle, a line), runs to a point on the last
// and leaves; on track its set state lies on the tracks' geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "mover_motion_support.h"
#include "ortelia/ortelia.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/commands/track_object_link.h"
#include "planar/track/linked_track_objects.h"
#include "planar/environment/model/environment_model.h"
#include "planar/group/group_core.h"
#include "planar/mover/motion/mover_environment.h"
#include "planar/track/planar_track_part.h"
#include "planar/track/track_object.h"

namespace {
namespace mover_motion_track_objects_test {

using namespace motion_test;

using Tracks = LinkedTrackObjects;

// Distance of a point from the tracks' geometry.
double OffPath(double x, double y) {
    if (x >= 300.0) return std::fabs(std::hypot(x - 300.0, y - 100.0) - 100.0);
    return std::fmin(std::fabs(y), std::fabs(y - 200.0));
}

void MoveOnTrack(Mover& mv, const RtSharedPtr<TrackObject>& track, double position, const DynamicsLimits& limits,
                 CountedCommand& status) {
    MoveOnTrackCommand move;
    move.status = status.Ref();
    move.limits = limits;
    move.targetTrack = track->RouteTrack();
    move.targetPosition = position;
    mv.m->MoveOnTrack(move);
}

TEST(MoverMotionOnTrackObjects, JoinRunAlongTheTracksAndLeave) {
    Tracks n;
    Mover mv(100.0, -30.0, 0.0);
    mv.m->SetOwnerId(7);
    mv.m->SetTrackResolver(&MoverTrackOfRoute);
    const RtSharedPtr<IMoverTrack> a = MoverTrackOfRoute(n.a->RouteTrack());
    ASSERT_TRUE(a);
    CountedCommand join;
    mv.m->JoinTrack(join.Ref(), a, {}, 1);
    ASSERT_GT(mv.RunUntilFinal(join), 0);
    ASSERT_EQ(join.Error(), 0) << std::hex << join.Error();
    EXPECT_EQ(mv.Mode().mode, kModeOnTrack);
    EXPECT_NEAR(mv.m->SetState().position[0], 100.0, 1e-6) << "the nearest point";
    EXPECT_NEAR(mv.m->SetState().position[1], 0.0, 1e-9);
    EXPECT_EQ(n.a->UserCount(), 0);

    CountedCommand run;
    MoveOnTrack(mv, n.c, 150.0, {1e300, 1e300, 1e300, 1e300}, run);
    double worst = 0.0;
    // Past the first cycles (the job is made) the run allocates nothing, also
    // where it registers on the next track and the last member leaves one.
    int64_t before = 0;
    for (int k = 0; k < 60000 && run.State() != kCommandDone; ++k) {
        if (k == 5) before = OrteliaGetMemStats().allocations;
        mv.Cycle();
        worst = std::fmax(worst, OffPath(mv.m->SetState().position[0], mv.m->SetState().position[1]));
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    ASSERT_EQ(run.State(), kCommandDone);
    ASSERT_EQ(run.Error(), 0) << std::hex << run.Error();
    EXPECT_LT(worst, 1e-9) << "on the tracks' geometry";
    mv.Cycle();
    EXPECT_NEAR(mv.m->SetState().position[0], 150.0, 1e-9);
    EXPECT_NEAR(mv.m->SetState().position[1], 200.0, 1e-9);
    EXPECT_EQ(mv.m->ReadTrackPositionState().trackId, 3);

    // Off the last track, not the joined one: its object through the resolver.
    CountedCommand leave;
    mv.m->LeaveTrack(leave.Ref(), FreeTarget(150.0, 260.0, 1));
    ASSERT_GT(mv.RunUntilFinal(leave), 0);
    EXPECT_EQ(leave.Error(), 0) << std::hex << leave.Error();
    mv.Cycle();
    EXPECT_EQ(mv.Mode().mode, kModeFree);
    EXPECT_FALSE(mv.m->TrackPlanner().OnTrack());
    EXPECT_NEAR(mv.m->SetState().position[1], 260.0, 1e-9);
    for (const auto& tr : {n.a, n.b, n.c}) {
        EXPECT_EQ(tr->UserCount(), 0) << tr->TrackId();
        EXPECT_EQ(tr->OperationMode(), kTrackStanding) << tr->TrackId();
    }
}


// The entries taken in a table.
int TakenEntries(const ReservationTable& table) {
    int n = 0;
    for (uint64_t i = 0; i < table.size.load(); ++i) n += table.entries[i].occupant ? 1 : 0;
    return n;
}

// The blocking holder a refusal names (kind, object id).
ReservationId Blocker(const CountedCommand& c) {
    return {uint16_t(c.Detail().value), 0, uint32_t(c.Detail().word >> 32)};
}

// Mover A on track A and a free mover B in one group: B's move into A's
// footprint is refused while A stands, into track A's corridor while A
// moves on it; the table is empty again once both have left.
TEST(MoverMotionOnTrackObjects, FreeMovesMeetOnTrackMoversInTheGroupsTable) {
    Tracks n;
    const RtSharedPtr<GroupEntry> entry = MakeGroupEntry(0, true);
    for (const auto& tr : {n.a, n.b, n.c}) tr->groupEntry = entry;
    const RtSharedPtr<ReservationTable>& table = entry->table;
    Mover a(100.0, -30.0, 0.0), b(100.0, -500.0, 0.0);
    a.m->SetOwnerId(7);
    b.m->SetOwnerId(8);
    a.m->SetTrackResolver(&MoverTrackOfRoute);
    for (Mover* mv : {&a, &b}) {
        CountedCommand add;
        ASSERT_TRUE(mv->m->AddToGroup(table, add.Ref()));
        ASSERT_EQ(add.State(), kCommandDone);
    }
    CountedCommand join;
    a.m->JoinTrack(join.Ref(), MoverTrackOfRoute(n.a->RouteTrack()), {}, 1);
    ASSERT_GT(a.RunUntilFinal(join), 0);
    ASSERT_EQ(join.Error(), 0) << std::hex << join.Error();
    ASSERT_TRUE(IsSlotActive(a.m->TrackPlanner().Reservation()));
    EXPECT_EQ(a.m->TrackPlanner().Reservation().table.Lock().Get(), table.Get());

    const ReservationId moverA{kReservationKindMover, 0, 7}, trackA{kReservationKindTrack, 0, 1};
    auto cycleBoth = [&] {
        a.Cycle();
        b.Cycle();
    };
    auto moveB = [&](double x, double y, CountedCommand& c) {
        b.m->MoveToPosition(c.Ref(), {x, y, 0, 0, {}, 0, kDirectionShortestWay, 0});
        for (int k = 0; k < 20000 && c.State() != kCommandDone && c.State() != kCommandAborted; ++k) cycleBoth();
    };
    {
        // B's square (half side 109.6 off track) would reach y -10.4, A's
        // rectangle y -77.5.
        CountedCommand into;
        moveB(100.0, -120.0, into);
        EXPECT_EQ(into.Error(), Code(0x98118186));
        EXPECT_EQ(into.Detail().word & 0xFFFFFFFFu, 4u);
        EXPECT_EQ(Blocker(into), moverA);
    }
    {
        CountedCommand beside;
        moveB(420.0, -250.0, beside);
        EXPECT_EQ(beside.Error(), 0) << std::hex << beside.Error();
    }

    CountedCommand run;
    MoveOnTrack(a, n.a, 290.0, {20.0, 1000.0, 1000.0, 10000.0}, run);
    for (int k = 0; k < 100; ++k) cycleBoth();
    ASSERT_EQ(n.a->OperationMode(), kTrackMoving);
    EXPECT_FALSE(IsSlotActive(a.m->TrackPlanner().Reservation())) << "under the corridor";
    {
        // Clear of A's footprint, into the corridor along track A (half
        // width 109.6).
        CountedCommand corridor;
        moveB(300.0, -150.0, corridor);
        EXPECT_EQ(corridor.Error(), Code(0x98118186));
        EXPECT_EQ(Blocker(corridor), trackA);
    }
    CountedCommand halt;
    a.m->HaltOnTrack(halt.Ref(), {1e300, 1e300, 1e300, 1e300});
    for (int k = 0; k < 20000 && halt.State() != kCommandDone; ++k) cycleBoth();
    ASSERT_EQ(halt.Error(), 0);
    for (int k = 0; k < 10; ++k) cycleBoth();
    EXPECT_EQ(n.a->OperationMode(), kTrackStanding);
    EXPECT_TRUE(IsSlotActive(a.m->TrackPlanner().Reservation())) << "the footprint again";
    {
        // The same move: the corridor is free again.
        CountedCommand near;
        moveB(300.0, -150.0, near);
        EXPECT_EQ(near.Error(), 0) << std::hex << near.Error();
    }

    // Off the track A reserves in the group's table again: its circle
    // (radius 109.6) would reach B's square, its rectangle does not.
    CountedCommand blocked;
    a.m->LeaveTrack(blocked.Ref(), FreeTarget(a.m->SetState().position[0], -30.0));
    for (int k = 0; k < 20000 && blocked.State() != kCommandDone && blocked.State() != kCommandAborted; ++k)
        cycleBoth();
    EXPECT_EQ(blocked.Error(), Code(0x98118186));
    EXPECT_EQ(a.Mode().mode, kModeOnTrack);
    CountedCommand leave;
    a.m->LeaveTrack(leave.Ref(), FreeTarget(a.m->SetState().position[0], -30.0, 1));
    for (int k = 0; k < 20000 && leave.State() != kCommandDone && leave.State() != kCommandAborted; ++k) cycleBoth();
    ASSERT_EQ(leave.Error(), 0) << std::hex << leave.Error();
    cycleBoth();
    EXPECT_FALSE(a.m->TrackPlanner().Reservation().table.Lock()) << "the footprint's entry left with the track";
    for (Mover* mv : {&a, &b}) {
        CountedCommand remove;
        ASSERT_TRUE(mv->m->RemoveFromGroup(remove.Ref()));
        ASSERT_EQ(remove.State(), kCommandDone);
    }
    EXPECT_EQ(TakenEntries(*table), 0);
}

// On a track the mover keeps its group: no other group, no removal.
TEST(MoverMotionOnTrackObjects, TheTrackPlannerHoldsTheGroupWhileOnTrack) {
    Tracks n;
    Mover a(100.0, -30.0, 0.0);
    a.m->SetOwnerId(7);
    const RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    CountedCommand add;
    ASSERT_TRUE(a.m->AddToGroup(table, add.Ref()));
    EXPECT_TRUE(a.m->TrackPlanner().HoldsReservationTable(table.Get()));
    EXPECT_EQ(a.m->TrackPlanner().SetReservationTable(MakeReservationTable(1)), Code(0x98118151));
    CountedCommand join;
    a.m->JoinTrack(join.Ref(), MoverTrackOfRoute(n.a->RouteTrack()), {}, 1);
    ASSERT_GT(a.RunUntilFinal(join), 0);
    EXPECT_EQ(a.m->TrackPlanner().DropReservationTable(), Code(0x98118151));
    EXPECT_TRUE(IsSlotActive(a.m->TrackPlanner().Reservation()));
}

// Two parts side by side in one coordinate system: home (0..480) and other
// (480..720, its own frame starting there); a line on the other part at
// y 120 from its x 20 to 220.
struct TwoParts {
    static constexpr uint32_t kHome = 0x03180100, kOther = 0x03180200, kFrame = 0x0A000001;
    static CommandRef Plain() {
        return CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0);
    }
    // Joined: the tiles come before the places, so the two parts meet in a
    // pair; otherwise they stand side by side without one.
    explicit TwoParts(bool joined = false) {
        const struct {
            uint32_t id;
            double x;
            int tiles;
        } parts[] = {{kHome, 0.0, 2}, {kOther, 480.0, 1}};
        for (const auto& p : parts) {
            model->AddPart(p.id, Plain());
            if (joined)
                for (int i = 0; i < p.tiles; ++i) model->AddStator(240.0 * i, 0, p.id, 240, 240, Plain());
            model->AddPosition(p.x, 0, kFrame, p.id, Plain());
            model->ActivatePosition(1, p.id);
            if (!joined)
                for (int i = 0; i < p.tiles; ++i) model->AddStator(240.0 * i, 0, p.id, 240, 240, Plain());
        }
        track->SetPart(RtSharedPtr<ITrackPart>(MakeSharedInPlace<PlanarTrackPart>(model->FindPart(kOther).part)));
        EXPECT_EQ(track->AppendLine({20, 120, 0, kOther}, {220, 120, 0, kOther}), 0);
        EXPECT_EQ(track->Enable(1e-4), 0);
        const RtSharedPtr<MoverEnvironment> link = MakeSharedInPlace<MoverEnvironment>(model);
        mv.m->SetOwnerId(7);
        mv.m->AttachEnvironment(RtSharedPtr<IMoverMotionEnvironment>(link), RtSharedPtr<IFreeMoveEnvironment>(link));
        const MotionResult set = mv.m->SetPositionCommand({400, 120, kHome, 0.0});
        EXPECT_TRUE(set.accepted) << std::hex << set.code;
    }
    RtSharedPtr<PlanarEnvironmentModel> model = PlanarEnvironmentModel::Create(nullptr);
    RtSharedPtr<TrackObject> track = MakeTrackObject(4);
    Mover mv;
};

// Without a pair between the parts there is no passage onto the other
// part: the free move to the track's point is refused and the mover stays
// where it was, on its own part.
TEST(MoverMotionOnTrackObjects, AJoinOntoATrackOfAnotherPartWithoutAPassageIsRefused) {
    TwoParts w;
    ASSERT_TRUE(w.model->FindPart(TwoParts::kHome).part->ActivePairs().Empty());
    CountedCommand join;
    w.mv.m->JoinTrack(join.Ref(), MoverTrackOfRoute(w.track->RouteTrack()), {}, 1);
    ASSERT_GT(w.mv.RunUntilFinal(join), 0);
    EXPECT_EQ(join.State(), kCommandDone);
    EXPECT_EQ(join.Error(), Code(0x98118183)) << std::hex << join.Error();
    EXPECT_NE(w.mv.Mode().mode, kModeOnTrack);
    EXPECT_FALSE(w.mv.m->TrackPlanner().OnTrack());
    w.mv.Cycle();
    const MoverSetState& set = w.mv.m->SetState();
    EXPECT_EQ(set.partId, TwoParts::kHome);
    EXPECT_NEAR(set.position[0], 400.0, 1e-9);
    EXPECT_NEAR(set.position[1], 120.0, 1e-9);
}

// Over the pair between the parts the free move passes into the other
// part's frame on the way, and the join ends on the track's point there.
TEST(MoverMotionOnTrackObjects, AJoinOverAPairEndsAtTheTracksPointOnItsPart) {
    TwoParts w(true);
    ASSERT_FALSE(w.model->FindPart(TwoParts::kHome).part->ActivePairs().Empty());
    CountedCommand join;
    w.mv.m->JoinTrack(join.Ref(), MoverTrackOfRoute(w.track->RouteTrack()), {}, 1);
    ASSERT_GT(w.mv.RunUntilFinal(join), 0);
    ASSERT_EQ(join.Error(), 0) << std::hex << join.Error();
    EXPECT_EQ(w.mv.Mode().mode, kModeOnTrack);
    EXPECT_EQ(w.mv.m->XyPlanner().FrameId(), TwoParts::kOther) << "the crossing took the free planner over";
    w.mv.Cycle();
    const MoverSetState& set = w.mv.m->SetState();
    EXPECT_EQ(set.partId, TwoParts::kOther);
    const TrackPositionState on = w.mv.m->ReadTrackPositionState();
    ASSERT_EQ(on.trackId, 4);
    const Pose2D point = w.track->GetPoseAtPosition(on.position);
    EXPECT_NEAR(set.position[0], point.x, 1e-9);
    EXPECT_NEAR(set.position[1], point.y, 1e-9);
    EXPECT_NEAR(set.position[0], 20.0, 1e-6);
}

// The free move onto the other part holds the passage's lease until it has
// crossed: the part cannot move away under the mover on its way to the
// track's point, and the join ends there.
TEST(MoverMotionOnTrackObjects, APartBeingCrossedOntoForAJoinCannotMove) {
    TwoParts w(true);
    // The other part's second place, 0.01 further on.
    w.model->AddPosition(480.01, 0, TwoParts::kFrame, TwoParts::kOther, TwoParts::Plain());
    CountedCommand join;
    w.mv.m->JoinTrack(join.Ref(), MoverTrackOfRoute(w.track->RouteTrack()), {}, 1);
    w.mv.Cycle();
    ASSERT_EQ(join.State(), kCommandActive);
    EXPECT_FALSE(w.model->ActivatePosition(2, TwoParts::kOther).ok);
    ASSERT_GT(w.mv.RunUntilFinal(join), 0);
    EXPECT_EQ(join.Error(), 0) << std::hex << join.Error();
    EXPECT_EQ(w.mv.Mode().mode, kModeOnTrack);
    EXPECT_TRUE(w.mv.m->TrackPlanner().OnTrack());
}

}  // namespace mover_motion_track_objects_test
}  // namespace
