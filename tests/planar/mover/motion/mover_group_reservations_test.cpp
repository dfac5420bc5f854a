// Two movers in one group after one of them has been on a track or followed
// absolute external setpoints: both then move towards each other freely and
// their footprints never overlap, judged every cycle; and the single-axis
// box of the XYC group is given up once the path planner takes the mover
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "mover_motion_support.h"
#include "planar/group/group_core.h"
#include "planar/mover/commands/track_object_link.h"
#include "planar/track/linked_track_objects.h"
#include "planar/track/track_object.h"

namespace {
namespace mover_group_reservations_test {

using namespace motion_test;

constexpr double kSide = 155.0;  // the default mover's square

struct TwoInAGroup {
    TwoInAGroup(double ax, double ay, double bx, double by) : a(ax, ay, 0.0), b(bx, by, 0.0) {
        a.m->SetOwnerId(7);
        b.m->SetOwnerId(8);
        a.m->SetTrackResolver(&MoverTrackOfRoute);
        for (Mover* mv : {&a, &b}) {
            CountedCommand add;
            EXPECT_TRUE(mv->m->AddToGroup(table, add.Ref()));
            EXPECT_EQ(add.State(), kCommandDone);
        }
    }
    ~TwoInAGroup() {
        for (Mover* mv : {&a, &b}) {
            CountedCommand remove;
            mv->m->RemoveFromGroup(remove.Ref());
        }
    }
    bool Overlap() const {
        const double* p = a.m->SetState().position;
        const double* q = b.m->SetState().position;
        return std::fabs(p[0] - q[0]) < kSide && std::fabs(p[1] - q[1]) < kSide;
    }
    // Cycles both until every command is final; false when the squares met.
    bool CycleApart(std::initializer_list<const CountedCommand*> commands, int n = 20000) {
        for (int k = 0; k < n; ++k) {
            a.Cycle();
            b.Cycle();
            if (Overlap()) return false;
            bool open = false;
            for (const CountedCommand* c : commands)
                open |= c->State() != kCommandDone && c->State() != kCommandAborted;
            if (!open) return true;
        }
        return true;
    }
    // A to (x, ya), B to (x, yb) in the same cycle, head-on.
    void MeetHeadOn(double x, double ya, double yb) {
        CountedCommand toA, toB;
        a.m->MoveToPosition(toA.Ref(), FreeTarget(x, ya));
        b.m->MoveToPosition(toB.Ref(), FreeTarget(x, yb));
        EXPECT_TRUE(CycleApart({&toA, &toB})) << "the footprints overlapped";
        EXPECT_EQ(toA.Error(), 0) << std::hex << toA.Error();
        EXPECT_EQ(toB.Error(), Code(0x98118186)) << "planned through the other mover";
    }

    const RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    Mover a, b;
};

TEST(MoverGroupReservations, AfterATrackTheMoverReservesAgain) {
    LinkedTrackObjects n;
    TwoInAGroup w(100.0, -30.0, 100.0, -500.0);
    CountedCommand join;
    w.a.m->JoinTrack(join.Ref(), MoverTrackOfRoute(n.a->RouteTrack()), {}, 1);
    ASSERT_TRUE(w.CycleApart({&join}));
    ASSERT_EQ(join.Error(), 0) << std::hex << join.Error();
    ASSERT_EQ(w.a.Mode().mode, kModeOnTrack);
    CountedCommand leave;
    w.a.m->LeaveTrack(leave.Ref(), FreeTarget(100.0, -30.0));
    ASSERT_TRUE(w.CycleApart({&leave}));
    ASSERT_EQ(leave.Error(), 0) << std::hex << leave.Error();
    w.a.Cycle();
    ASSERT_EQ(w.a.Mode().mode, kModeFree);
    EXPECT_TRUE(w.a.m->XyPlanner().CurrentReserved());
    w.MeetHeadOn(100.0, -200.0, -330.0);
}

TEST(MoverGroupReservations, AfterAbsoluteExternalSetpointsTheMoverReservesAgain) {
    TwoInAGroup w(100.0, -30.0, 100.0, -500.0);
    w.a.Cycle();
    CountedCommand start, source;
    w.a.m->StartExternalSetpointGeneration(start.Ref(), 1, w.a.now, source.Ref());
    ASSERT_EQ(start.State(), kCommandDone);
    MoverSetState s{};
    for (int k = 1; k <= 10; ++k) {
        s.time = w.a.now + k * kMs;
        s.position[0] = 100.0 + 0.01 * k;
        s.velocity[0] = 10.0;
        s.position[1] = -30.0;
        w.a.m->PushExternalSetpoint(s);
    }
    for (int k = 0; k < 5; ++k) w.a.Cycle();
    CountedCommand stop;
    w.a.m->StopExternalSetpointGeneration(stop.Ref(), w.a.now);
    for (int k = 0; k < 2000 && w.a.m->CurrentModeRecord().mode == kModeExternalSetpoints; ++k) w.a.Cycle();
    ASSERT_EQ(w.a.m->CurrentModeRecord().mode, kModeFree);
    EXPECT_TRUE(w.a.m->XyPlanner().CurrentReserved());
    w.MeetHeadOn(100.0, -200.0, -330.0);

    // The XYC group is still in the table: a single-axis move reserves.
    CountedCommand x;
    SingleCoordinateCommand move;
    move.value = 120.0;
    move.kind = kSingleAbsolute;
    w.a.m->MoveX(x.Ref(), move);
    ASSERT_TRUE(w.CycleApart({&x}));
    EXPECT_EQ(x.Error(), 0) << std::hex << x.Error();
    EXPECT_TRUE(w.a.m->XycGroup().SlotBound());
}

// A's single-axis move leaves a box in the XYC group's slot; once the path
// planner takes A away the box is free for B.
TEST(MoverGroupReservations, ThePathPlannerTakingOverFreesTheSingleAxisBox) {
    TwoInAGroup w(0.0, 0.0, 500.0, 0.0);
    CountedCommand x;
    SingleCoordinateCommand move;
    move.value = 100.0;
    move.kind = kSingleAbsolute;
    w.a.m->MoveX(x.Ref(), move);
    ASSERT_TRUE(w.CycleApart({&x}));
    ASSERT_EQ(x.Error(), 0) << std::hex << x.Error();
    ASSERT_TRUE(w.a.m->XycGroup().SlotBound());
    CountedCommand away;
    w.a.m->MoveToPosition(away.Ref(), FreeTarget(100.0, -450.0));
    ASSERT_TRUE(w.CycleApart({&away}));
    ASSERT_EQ(away.Error(), 0) << std::hex << away.Error();
    EXPECT_FALSE(w.a.m->XycGroup().SlotBound());
    CountedCommand into;
    w.b.m->MoveToPosition(into.Ref(), FreeTarget(40.0, 0.0));
    ASSERT_TRUE(w.CycleApart({&into}));
    EXPECT_EQ(into.Error(), 0) << std::hex << into.Error();
}

// A MoveC the C planner refuses gives C back to the path planner: the XY
// planner reserves again where the mover stands and the XYC group, started
// for the turn, holds no slot.
TEST(MoverGroupReservations, ARefusedMoveCLeavesNoSingleAxisSlot) {
    TwoInAGroup w(0.0, 0.0, 500.0, 0.0);
    w.a.Cycle();
    ASSERT_TRUE(w.a.m->XyPlanner().CurrentReserved());
    CountedCommand turn;
    SingleCoordinateCommand c;
    c.value = 5.0 * kDeg;
    c.kind = kSingleAbsolute;
    c.direction = 0;
    c.limit = free_test::Limits(0.0, 0.0, 0.0);
    w.a.m->MoveC(turn.Ref(), c);
    ASSERT_EQ(turn.State(), kCommandDone);
    EXPECT_NE(turn.Error(), 0);
    EXPECT_FALSE(w.a.m->XycGroup().SlotBound());
    EXPECT_TRUE(w.a.m->XyPlanner().CurrentReserved());
    w.a.Cycle();
    EXPECT_EQ(w.a.Mode().xy, kAssignPath);
}

}  // namespace mover_group_reservations_test
}  // namespace
