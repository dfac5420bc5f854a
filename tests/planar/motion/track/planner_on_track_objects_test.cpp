// The track motion planner on real track objects: a line, a half circle and
// a line linked into one network, enabled by their parameters; a move from
// the first to the last rests on its target and follows the geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "planar/environment/floor/track_membership.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"
#include "planar/track/linked_track_objects.h"
#include "planar/track/track_object.h"

namespace {
namespace planner_on_track_objects_test {

constexpr int64_t kCycle = 1'000'000;
constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};
constexpr double kPi = 3.14159265358979323846;

using Tracks = LinkedTrackObjects;

// A planner (mover 7) on the tracks; `Plan` posts a MoveOnTrack to x on C.
struct OnTracks {
    OnTracks() { planner->SetMoverId(7); }
    bool Join(double s) { return planner->ActivateOnTrack(n.a->RouteTrack(), s, now, 1, 0.0); }
    void Plan(const CountedCommand& cmd, double x) {
        MoveOnTrackCommand m;
        m.status = cmd.Ref();
        m.limits = kDyn;
        m.targetTrack = n.c->RouteTrack();
        m.targetPosition = x;
        planner->PlanMoveOnTrack(m);
    }
    Tracks n;
    LineLogger logger;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    int64_t now = 1'000'000'000;
};

TEST(PlannerOnTrackObjects, TheFaceReadsTheTrack) {
    Tracks n;
    const RtSharedPtr<IRouteTrack> a = n.a->RouteTrack(), b = n.b->RouteTrack(), c = n.c->RouteTrack();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->Id(), 2);
    EXPECT_NEAR(b->Length(), 100.0 * kPi, 1e-6);
    EXPECT_FALSE(b->IsLoop());
    EXPECT_EQ(b->State(), kRouteTrackIdle);
    EXPECT_EQ(b->Queue().Get(), n.b->CaDomain().Get());
    EXPECT_TRUE(a->EndJunction() && a->EndJunction().Get() == b->StartJunction().Get()) << "shared point";
    EXPECT_TRUE(a->IsContinuedBy(*b));
    EXPECT_FALSE(b->IsContinuedBy(*a));
    RtSharedPtr<IRouteTrack> starting[4];
    ASSERT_EQ(a->TracksStartingAt(*a->EndJunction(), starting, 4), 1u);
    EXPECT_EQ(starting[0].Get(), b.Get()) << "one face per track";
    const Pose2D p = b->PoseAt(50.0 * kPi);
    EXPECT_NEAR(p.x, 400.0, 1e-6);
    EXPECT_NEAR(p.y, 100.0, 1e-6);
    // The half circle is one span of radius 100 between straight neighbours.
    ASSERT_GE(b->CurveSpanCount(), 1u);
    for (uint32_t i = 0; i < b->CurveSpanCount(); ++i) EXPECT_NEAR(b->CurveSpan(i).radius, 100.0, 1.0) << i;
    EXPECT_TRUE(std::isinf(a->CurveSpan(0).radius));
    RtVector<RtSharedPtr<IRouteTrack>> route;
    ASSERT_TRUE(a->RouteTo(*c, false, route));
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_EQ(route[0].Get(), b.Get());
    EXPECT_EQ(route[1].Get(), c.Get());
    EXPECT_TRUE(a->RouteTo(*a, false, route) && route.Empty());
    EXPECT_FALSE(c->RouteTo(*a, false, route)) << "against the direction";
}

TEST(PlannerOnTrackObjects, MoveOnTrackEndsAtRestOnTheTargetOnTheGeometry) {
    OnTracks f;
    Tracks& n = f.n;
    const RtSharedPtr<TrackMotionPlanner>& planner = f.planner;
    EXPECT_FALSE(f.Join(50.0)) << "no use held";
    ASSERT_EQ(n.a->ReserveUse(), 0) << "as the join command holds it";
    ASSERT_TRUE(f.Join(50.0));
    EXPECT_EQ(n.a->RegisteredMoverCount(), 1);

    CountedCommand cmd;
    f.Plan(cmd, 200.0);
    ASSERT_EQ(cmd.State(), kCommandReady);
    bool seenMoving = false;
    double worstOffPath = 0.0;
    for (int k = 0; k < 20000 && cmd.State() != kCommandDone && cmd.State() != kCommandAborted; ++k) {
        planner->TrackPlannerCycle(f.now += kCycle);
        seenMoving = seenMoving || n.b->OperationMode() == kTrackMoving;
        const MotionSummary s = planner->Summary();
        const Pose2D pose = planner->MotionState().pose;
        // Distance of the pose from the track it names.
        double off = 0.0;
        if (s.trackId == 1) off = std::fabs(pose.y);
        else if (s.trackId == 2) off = std::fabs(std::hypot(pose.x - 300.0, pose.y - 100.0) - 100.0);
        else off = std::fabs(pose.y - 200.0);
        worstOffPath = std::fmax(worstOffPath, off);
    }
    ASSERT_EQ(cmd.State(), kCommandDone);
    EXPECT_EQ(cmd.Error(), 0);
    EXPECT_TRUE(seenMoving) << "the track passed had the mover as a moving member";
    EXPECT_LT(worstOffPath, 1e-3);
    const MotionSummary s = planner->Summary();
    EXPECT_EQ(s.trackId, 3);
    EXPECT_NEAR(s.position, 200.0, 1e-9);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_NEAR(planner->MotionState().pose.x, 100.0, 1e-6);
    EXPECT_NEAR(planner->MotionState().pose.y, 200.0, 1e-6);
    EXPECT_EQ(n.a->RegisteredMoverCount(), 0) << "handed over";
    EXPECT_EQ(n.c->RegisteredMoverCount(), 1);
}

TEST(PlannerOnTrackObjects, ARefusedJoinOnTheRouteReportsItsCodeAndDetail) {
    OnTracks f;
    Tracks& n = f.n;
    ASSERT_EQ(n.a->ReserveUse(), 0);
    ASSERT_TRUE(f.Join(50.0));
    // Another mover moves on B, which is then closed for newcomers.
    RtSharedPtr<ITrackMember> other = MakeSharedInPlace<ITrackMember>();
    ASSERT_EQ(n.b->AcquireForMover(RtWeakPtr<ITrackMember>(other)).accepted, 1);
    n.b->AbortMovingMovers();
    const int32_t movingOnA = n.a->MovingMoverCount();
    CountedCommand cmd;
    f.Plan(cmd, 200.0);
    EXPECT_EQ(cmd.State(), kCommandDone);
    EXPECT_EQ(cmd.Error(), kErrTrackNotEditable);
    EXPECT_EQ(cmd.Detail(), FailedDetail());
    EXPECT_FALSE(f.planner->Pending());
    EXPECT_EQ(n.b->MovingMoverCount(), 1) << "only the other mover";
    EXPECT_EQ(n.a->MovingMoverCount(), movingOnA) << "the registrations undone";
    ASSERT_TRUE(n.b->ReleaseMovingMover(RtWeakPtr<ITrackMember>(other)));
}

TEST(ReportJoinResult, CompletesARefusalWithItsCodeAndDetail) {
    struct Case {
        const char* name;
        TrackJoinResult result;
        int32_t code;  // 0: the status stays untouched
        StatusDetail detail;
    };
    const uint64_t owner = uint64_t(304) << 32;
    const Case cases[] = {
        {"accepted", {1, 0, 0, 0, 0}, 0, {0, 0}},
        {"failed", {0, kErrTrackNotEditable, 6, 0, 6}, kErrTrackNotEditable, {6, 0}},
        {"reservation keeps the owner's kind", {0, kErrTrackRefusedByGroup, 4, 12, 4 | owner},
         kErrTrackRefusedByGroup, {4 | owner, 12}},
        {"kind only", {0, kErrTrackRefusedByGroup, 4, 12, 0}, kErrTrackRefusedByGroup, {4, 12}},
        {"refusal without a code", {0, 0, 6, 0, 0}, kErrTrackWithoutId, {6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountedCommand cmd;
        ReportJoinResult(cmd.Ref(), c.result);
        if (c.code == 0) {
            EXPECT_EQ(cmd.State(), kCommandInit);
            continue;
        }
        EXPECT_EQ(cmd.State(), kCommandDone);
        EXPECT_EQ(cmd.Error(), c.code);
        EXPECT_EQ(cmd.Detail(), c.detail);
    }
}

}  // namespace planner_on_track_objects_test
}  // namespace
