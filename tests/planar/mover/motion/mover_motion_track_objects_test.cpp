// The motion object on real track objects: a mover joins the first of three
// linked tracks (a line, a half circle, a line), runs to a point on the last
// and leaves; on track its set state lies on the tracks' geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "mover_motion_support.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/commands/track_object_link.h"
#include "planar/track/linked_track_objects.h"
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

    MoveOnTrackCommand move;
    CountedCommand run;
    move.status = run.Ref();
    move.limits = {1e300, 1e300, 1e300, 1e300};
    move.targetTrack = n.c->RouteTrack();
    move.targetPosition = 150.0;
    mv.m->MoveOnTrack(move);
    double worst = 0.0;
    for (int k = 0; k < 60000 && run.State() != kCommandDone; ++k) {
        mv.Cycle();
        worst = std::fmax(worst, OffPath(mv.m->SetState().position[0], mv.m->SetState().position[1]));
    }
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

}  // namespace mover_motion_track_objects_test
}  // namespace
