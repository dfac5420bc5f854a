// The track motion planner on real track objects: a line, a half circle and
// a line linked into one network, enabled by their parameters; a move from
// the first to the last rests on its target and follows the geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "ortelia/ortelia.h"
#include "planar/common/track_connection.h"
#include "planar/environment/floor/track_membership.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/mover_transition.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"
#include "planar/support/side_by_side_parts.h"
#include "planar/track/linked_track_objects.h"
#include "planar/track/planar_track_part.h"
#include "planar/track/track_object.h"

namespace {
namespace planner_on_track_objects_test {

// Drives the track motion planner over real track objects and checks where it comes to rest, what
// its command reports and which registrations stay behind on tracks, connections and parts.
// Fixtures link and enable the tracks and add a planner with its clock. A test reserves a use of
// the start track, activates the planner there, posts a command and then advances the clock by
// kCycle for each planner cycle. Planning accepts or refuses at once, so the command's state and
// error are read right after posting, before a cycle runs.
constexpr int64_t kCycle = 1'000'000;
// A cycle is 1e-3 s, so at V 400 the pose may advance by at most 0.4 per cycle; the step checks
// below rest on this.
constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};
constexpr double kPi = 3.14159265358979323846;

using Tracks = LinkedTrackObjects;

// A planner of mover 7 and its clock.
struct Mover {
    // The id is set before the planner joins a track; a connection's arrival report is later
    // compared with this 7.
    Mover() { planner->SetMoverId(7); }
    // Direction, turns and modulo tolerance keep their defaults; a test that needs others sets
    // them on the returned command before posting it.
    static MoveOnTrackCommand MoveTo(const RtSharedPtr<IRouteTrack>& track, double x, const CountedCommand& cmd) {
        MoveOnTrackCommand m;
        m.status = cmd.Ref();
        m.limits = kDyn;
        m.targetTrack = track;
        m.targetPosition = x;
        return m;
    }
    LineLogger logger;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    int64_t now = 1'000'000'000;
};

// The planner on the tracks; `Plan` posts a MoveOnTrack to x on C.
struct OnTracks : Mover {
    // Takes no use of A itself: without an earlier ReserveUse the activation is refused and
    // returns false.
    bool Join(double s) { return planner->ActivateOnTrack(n.a->RouteTrack(), s, now, 1, 0.0); }
    void Plan(const CountedCommand& cmd, double x) {
        MoveOnTrackCommand m = MoveTo(n.c->RouteTrack(), x, cmd);
        planner->PlanMoveOnTrack(m);
    }
    Tracks n;
};

TEST(PlannerOnTrackObjects, TheFaceReadsTheTrack) {
    Tracks n;
    const RtSharedPtr<IRouteTrack> a = n.a->RouteTrack(), b = n.b->RouteTrack(), c = n.c->RouteTrack();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->Id(), 2);
    // Half the circumference of a circle of radius 100: 100 times pi.
    EXPECT_NEAR(b->Length(), 100.0 * kPi, 1e-6);
    EXPECT_FALSE(b->IsLoop());
    EXPECT_EQ(b->State(), kRouteTrackIdle);
    EXPECT_EQ(b->Queue().Get(), n.b->CaDomain().Get());
    EXPECT_TRUE(a->EndJunction() && a->EndJunction().Get() == b->StartJunction().Get()) << "shared point";
    EXPECT_TRUE(a->IsContinuedBy(*b));
    EXPECT_FALSE(b->IsContinuedBy(*a));
    // With room for four faces, a result of 1 means that B is the only track starting there, not
    // that the array was full.
    RtSharedPtr<IRouteTrack> starting[4];
    ASSERT_EQ(a->TracksStartingAt(*a->EndJunction(), starting, 4), 1u);
    EXPECT_EQ(starting[0].Get(), b.Get()) << "one face per track";
    // 50 pi of the 100 pi is a quarter turn from (300, 0) around the centre (300, 100), which
    // gives (400, 100).
    const Pose2D p = b->PoseAt(50.0 * kPi);
    EXPECT_NEAR(p.x, 400.0, 1e-6);
    EXPECT_NEAR(p.y, 100.0, 1e-6);
    // The half circle is one span of radius 100 between straight neighbours.
    ASSERT_GE(b->CurveSpanCount(), 1u);
    for (uint32_t i = 0; i < b->CurveSpanCount(); ++i) EXPECT_NEAR(b->CurveSpan(i).radius, 100.0, 1.0) << i;
    // A straight span reports an infinite radius, so code that divides by the radius gets a
    // curvature of 0.
    EXPECT_TRUE(std::isinf(a->CurveSpan(0).radius));
    RtVector<RtSharedPtr<IRouteTrack>> route;
    // The route leaves out the track it starts from: from A to C it lists B and C.
    ASSERT_TRUE(a->RouteTo(*c, false, route));
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_EQ(route[0].Get(), b.Get());
    EXPECT_EQ(route[1].Get(), c.Get());
    // An empty route with a true result means already on the target track. The array still holds
    // two entries from the call before, so this also shows that it is cleared.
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
    // Kept once true: B has to be in the moving mode in some cycle of the run, whatever its mode
    // is at the end.
    bool seenMoving = false;
    double worstOffPath = 0.0;
    // The cap ends the loop if the command never finishes; the state check after it then fails
    // instead of the test hanging.
    for (int k = 0; k < 20000 && cmd.State() != kCommandDone && cmd.State() != kCommandAborted; ++k) {
        planner->TrackPlannerCycle(f.now += kCycle);
        seenMoving = seenMoving || n.b->OperationMode() == kTrackMoving;
        const MotionSummary s = planner->Summary();
        const Pose2D pose = planner->MotionState().pose;
        // Distance of the pose from the track it names.
        double off = 0.0;
        // A lies on y 0, B on the circle of radius 100 around (300, 100) and C on y 200. At (400,
        // 100) on B the distance from the centre is 100, so off is 0.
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
    // C runs back along -x from x 300, so position 200 on it is x 300 - 200 = 100.
    EXPECT_NEAR(planner->MotionState().pose.x, 100.0, 1e-6);
    EXPECT_NEAR(planner->MotionState().pose.y, 200.0, 1e-6);
    // Registrations move along with the mover: the track it started on ends with none and the
    // target track with one.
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
    // The other mover has to be let in before the abort, since B then refuses newcomers, as the
    // planner's own join shows below.
    ASSERT_EQ(n.b->AcquireForMover(RtWeakPtr<ITrackMember>(other)).accepted, 1);
    n.b->AbortMovingMovers();
    // Taken as a baseline instead of a fixed number, because the planner already stands on A and
    // may count there itself.
    const int32_t movingOnA = n.a->MovingMoverCount();
    CountedCommand cmd;
    f.Plan(cmd, 200.0);
    // A refused command ends as done with an error, not as aborted, so the done state alone does
    // not mean success; the error has to be read too.
    EXPECT_EQ(cmd.State(), kCommandDone);
    EXPECT_EQ(cmd.Error(), kErrTrackNotEditable);
    EXPECT_EQ(cmd.Detail(), FailedDetail());
    EXPECT_FALSE(f.planner->Pending());
    EXPECT_EQ(n.b->MovingMoverCount(), 1) << "only the other mover";
    EXPECT_EQ(n.a->MovingMoverCount(), movingOnA) << "the registrations undone";
    ASSERT_TRUE(n.b->ReleaseMovingMover(RtWeakPtr<ITrackMember>(other)));
}

// A: (0,0)-(300,0), then C: (300,0)-(300,300) ending at the out connection
// X at (300,300); D: (300,300)-(300,600) starts at X's point and ends at the
// out connection Y. All along +x or +y; the connections' lines run on
// along +y.
struct ConnectedTracks : Mover {
    static TrackPosition At(double x, double y) { return {x, y, 0.0, 0}; }
    static RtSharedPtr<TrackConnection> Out(uint32_t id, double x, double y) {
        RtSharedPtr<TrackConnection> c = MakeSharedInPlace<TrackConnection>();
        c->id = id;
        c->poseX = x;
        c->poseY = y;
        // Together with the pose this makes the connection's line run on along +y: for X, 40 past
        // the point (300, 300) is (300, 340).
        c->tangentY = 1;
        EXPECT_EQ(c->PlaceEnd(), 0);
        return c;
    }
    ConnectedTracks() {
        // The order matters: C starts at A's end and D at C's end, so each track needs the one
        // before it in place. Enabling comes last, when the whole chain is linked.
        EXPECT_EQ(a->AppendLine(At(0, 0), At(300, 0)), 0);
        EXPECT_EQ(c->StartFromTrack(a, 0, 0, false), 0);
        EXPECT_EQ(c->EndAtConnectionOut(x->end), 0);
        EXPECT_EQ(d->StartFromTrack(c, 0, 0, false), 0);
        EXPECT_EQ(d->EndAtConnectionOut(y->end), 0);
        for (const auto& t : {a, c, d}) EXPECT_EQ(t->Enable(1e-4), 0) << t->TrackId();
    }
    // Unlike Join of OnTracks this one reserves the use itself, and the activation is not tried if
    // that fails. Each call takes a further use.
    bool Join(double s) { return a->ReserveUse() == 0 && planner->ActivateOnTrack(a->RouteTrack(), s, now, 1, 0.0); }
    // Joined on A at s, left onto X and at rest there.
    bool JoinAndLeaveOntoX(double s) {
        CountedCommand leave;
        if (!Join(s)) return false;
        Leave(x, leave);
        RunUntilDone(leave);
        // RunUntilDone also returns on an abort or when its cycles run out, so the state is
        // checked. On a connection the summary's trackId carries the connection's id, here X's.
        return leave.State() == kCommandDone && planner->Summary().trackId == 0x701;
    }
    // The target is D in each case, and the velocity replaces a target position, so such a command
    // has no point at which it ends.
    void MoveWithVelocity(double v, const CountedCommand& cmd) {
        MoveOnTrackVelocityCommand m;
        m.status = cmd.Ref();
        m.limits = kDyn;
        m.targetTrack = d->RouteTrack();
        m.targetVelocity = v;
        planner->PlanMoveOnTrackVelocity(m);
    }
    // There is no position to give: the move ends on the connection's own point, which the summary
    // reports as position 0.
    void Leave(const RtSharedPtr<IRouteContinuation>& to, const CountedCommand& cmd) {
        LeaveSystemAtCommand m;
        m.status = cmd.Ref();
        m.limits = kDyn;
        m.targetTrackConnection = to;
        planner->PlanLeaveSystemAt(m);
    }
    // Cycles until the command ends; the largest step of the pose and of
    // the velocity between two cycles.
    struct Run {
        double poseStep = 0.0;
        double fastest = 0.0;
    };
    Run RunUntilDone(const CountedCommand& cmd) {
        Run r;
        // Read before the first cycle, so a jump in that cycle is measured as well.
        Pose2D last = planner->MotionState().pose;
        for (int k = 0; k < 20000 && cmd.State() != kCommandDone && cmd.State() != kCommandAborted; ++k) {
            planner->TrackPlannerCycle(now += kCycle);
            const Pose2D p = planner->MotionState().pose;
            r.poseStep = std::fmax(r.poseStep, std::hypot(p.x - last.x, p.y - last.y));
            // The magnitude is taken, so running backwards too fast would show up too.
            r.fastest = std::fmax(r.fastest, std::fabs(planner->Summary().velocity));
            last = p;
        }
        // At rest where it ended.
        for (int k = 0; k < 5; ++k) planner->TrackPlannerCycle(now += kCycle);
        return r;
    }
    RtSharedPtr<TrackConnection> x = Out(0x701, 300, 300), y = Out(0x702, 300, 600);
    // C has id 2 and D has id 3 here. A summary with trackId 3 therefore means D, while with the
    // tracks of OnTracks it means C.
    RtSharedPtr<TrackObject> a = MakeTrackObject(1), c = MakeTrackObject(2), d = MakeTrackObject(3);
};

TEST(PlannerOnTrackObjects, RoutesToAndFromATrackConnection) {
    ConnectedTracks n;
    const RtSharedPtr<IRouteTrack> a = n.a->RouteTrack(), c = n.c->RouteTrack(), d = n.d->RouteTrack();
    RtVector<RtSharedPtr<IRouteTrack>> route;
    // The route ends with the track that runs into the connection, and again leaves out the
    // starting track, so from A to X it is C alone.
    ASSERT_TRUE(a->RouteToConnection(*n.x, route));
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_EQ(route[0].Get(), c.Get());
    EXPECT_TRUE(c->RouteToConnection(*n.x, route) && route.Empty()) << "the track ending at it";
    // X lies on the way to Y but does not end the route: it passes X's point and goes on over D.
    ASSERT_TRUE(a->RouteToConnection(*n.y, route));
    ASSERT_EQ(route.Count(), 2u);
    EXPECT_EQ(route[1].Get(), d.Get());
    EXPECT_FALSE(d->RouteToConnection(*n.x, route)) << "behind it";
    const RtSharedPtr<TrackConnection> elsewhere = ConnectedTracks::Out(0x703, 900, 900);
    EXPECT_FALSE(a->RouteToConnection(*elsewhere, route)) << "in no network";

    // From a connection the mover stands on no track, so the first track ahead is part of the
    // route; between tracks the starting one is left out.
    ASSERT_TRUE(n.x->RouteToTrack(*d, route));
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_EQ(route[0].Get(), d.Get());
    // Three ways to find no route: A lies behind X, D ends at Y instead of starting there, and the
    // last connection touches no track.
    EXPECT_FALSE(n.x->RouteToTrack(*a, route));
    EXPECT_FALSE(n.y->RouteToTrack(*d, route));
    EXPECT_FALSE(elsewhere->RouteToTrack(*d, route));
    ASSERT_TRUE(n.x->RouteToConnection(*n.y, route));
    ASSERT_EQ(route.Count(), 1u);
    EXPECT_EQ(route[0].Get(), d.Get());
    EXPECT_FALSE(n.y->RouteToConnection(*n.x, route));

    // The line on from the end's pose, in the junction's queue.
    const Pose2D p = n.x->PoseAt(40.0);
    EXPECT_NEAR(p.x, 300.0, 1e-12);
    EXPECT_NEAR(p.y, 340.0, 1e-12);
    // The pointers are compared: one queue object serves C's end, X itself and D's start, not
    // three with equal contents.
    EXPECT_EQ(n.x->Queue().Get(), c->EndJunction().Get());
    EXPECT_EQ(n.x->Queue().Get(), d->StartJunction().Get());
}

TEST(PlannerOnTrackObjects, ALeaveEndsOnTheConnectionAndAMoveGoesOnFromIt) {
    ConnectedTracks n;
    ASSERT_TRUE(n.Join(100.0));
    CountedCommand leave;
    n.Leave(n.x, leave);
    ASSERT_EQ(leave.State(), kCommandReady);
    const ConnectedTracks::Run out = n.RunUntilDone(leave);
    ASSERT_EQ(leave.State(), kCommandDone);
    EXPECT_EQ(leave.Error(), 0);
    EXPECT_LE(out.fastest, kDyn.V + 1e-9);
    // 400 * 1e-3 * 1.01 is 0.404 per cycle, 1 % over what full speed allows. A wrong pose at a
    // change of track or connection would exceed it.
    EXPECT_LT(out.poseStep, kDyn.V * 1e-3 * 1.01) << "no jump";
    const MotionSummary s = n.planner->Summary();
    EXPECT_EQ(s.trackId, 0x701);
    // Positions restart at the connection's point; the 300 travelled on C does not carry over.
    EXPECT_NEAR(s.position, 0.0, 1e-9);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_NEAR(n.planner->MotionState().pose.x, 300.0, 1e-6);
    EXPECT_NEAR(n.planner->MotionState().pose.y, 300.0, 1e-6);
    // The current track and the last connection exclude each other here: on X the track is null,
    // and after the move onto D the connection is null.
    EXPECT_FALSE(n.planner->CurrentTrack());
    EXPECT_EQ(n.planner->LastConnection().Get(), static_cast<IRouteContinuation*>(n.x.Get()));
    EXPECT_EQ(n.c->RegisteredMoverCount(), 0) << "off the last track";
    EXPECT_EQ(n.x->Arrival().moverId, 7) << "the arrival reported to the connection";
    // The distance left that the planner reports to the connection has come down to zero on
    // arrival.
    EXPECT_NEAR(n.x->SmallestRemaining(), 0.0, 1e-9);

    // From behind the route: no loop, no direction to take; only forward.
    struct Refusal {
        const char* name;
        // Only selects which track to post: null posts a command without a target, and a or d is
        // turned back into a shared pointer in the loop.
        IRouteTrack* target;
        double position;
        uint16_t direction;
        uint32_t turns;
        double modTol;
        DynamicsLimits limits;
        // The error expected from planning, before a cycle runs.
        int32_t code;
    };
    IRouteTrack* a = n.a->RouteTrack().Get();
    IRouteTrack* d = n.d->RouteTrack().Get();
    // Each row spoils one thing in a move to D that would otherwise be accepted. Position 301 lies
    // 1 beyond D's length of 300. The positive direction alone is allowed, as the move after the
    // loop shows, so the rows using it fail for their turns or tolerance.
    const Refusal refusals[] = {
        {"no target track", nullptr, 10.0, kDirectionNonModulo, 0, 0.0, kDyn, kErrBadTrackTarget},
        {"NaN target", d, std::nan(""), kDirectionNonModulo, 0, 0.0, kDyn, kErrBadTrackTarget},
        {"beyond the track", d, 301.0, kDirectionNonModulo, 0, 0.0, kDyn, kErrTargetOffTrack},
        {"Negative", d, 10.0, kDirectionNegative, 0, 0.0, kDyn, kErrTurnsWithoutModulo},
        {"turns", d, 10.0, kDirectionPositive, 1, 0.0, kDyn, kErrTurnsWithoutModulo},
        {"a modulo tolerance", d, 10.0, kDirectionPositive, 0, 0.5, kDyn, kErrTurnsWithoutModulo},
        {"a NaN modulo tolerance", d, 10.0, kDirectionNonModulo, 0, std::nan(""), kDyn, kErrTurnsWithoutModulo},
        {"a track behind", a, 10.0, kDirectionNonModulo, 0, 0.0, kDyn, kErrNoRoute},
        {"V 0", d, 10.0, kDirectionNonModulo, 0, 0.0, {0.0, 2000.0, 2000.0, 20000.0}, kErrBadDynamics},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        CountedCommand cmd;
        MoveOnTrackCommand m = ConnectedTracks::MoveTo(
            r.target ? (r.target == a ? n.a->RouteTrack() : n.d->RouteTrack()) : RtSharedPtr<IRouteTrack>(), r.position,
            cmd);
        m.limits = r.limits;
        m.direction = r.direction;
        m.turns = r.turns;
        m.modTol = r.modTol;
        n.planner->PlanMoveOnTrack(m);
        EXPECT_EQ(cmd.State(), kCommandDone);
        EXPECT_EQ(cmd.Error(), r.code);
        // The rows share one planner, so a command left pending by one row would disturb the next.
        EXPECT_FALSE(n.planner->Pending());
        EXPECT_EQ(n.d->MovingMoverCount(), 0) << "nothing registered";
    }

    CountedCommand move;
    MoveOnTrackCommand m = ConnectedTracks::MoveTo(n.d->RouteTrack(), 150.0, move);
    m.direction = kDirectionPositive;
    // Accepted after all the refusals above, which shows that they left the planner standing on X
    // and ready to plan.
    n.planner->PlanMoveOnTrack(m);
    ASSERT_EQ(move.State(), kCommandReady);
    const ConnectedTracks::Run on = n.RunUntilDone(move);
    ASSERT_EQ(move.State(), kCommandDone);
    EXPECT_EQ(move.Error(), 0);
    EXPECT_LE(on.fastest, kDyn.V + 1e-9);
    EXPECT_LT(on.poseStep, kDyn.V * 1e-3 * 1.01) << "off the connection onto D without a jump";
    EXPECT_EQ(n.planner->Summary().trackId, 3);
    EXPECT_NEAR(n.planner->Summary().position, 150.0, 1e-9);
    EXPECT_NEAR(n.planner->MotionState().pose.x, 300.0, 1e-6);
    // D begins at y 300, so position 150 on it is y 450.
    EXPECT_NEAR(n.planner->MotionState().pose.y, 450.0, 1e-6);
    EXPECT_EQ(n.planner->CurrentTrack().Get(), n.d->RouteTrack().Get());
    EXPECT_FALSE(n.planner->LastConnection());
    EXPECT_EQ(n.d->RegisteredMoverCount(), 1);
}

TEST(PlannerOnTrackObjects, ALeaveFromAConnectionRunsOverTheTracksToTheNext) {
    ConnectedTracks n;
    ASSERT_TRUE(n.JoinAndLeaveOntoX(250.0));
    CountedCommand second;
    // To X itself: a route of no tracks; done where it stands.
    CountedCommand self;
    // The command still becomes ready and is finished by the cycles, although there is no distance
    // to travel. An empty route is a success, unlike having no route.
    n.Leave(n.x, self);
    ASSERT_EQ(self.State(), kCommandReady);
    n.RunUntilDone(self);
    EXPECT_EQ(self.State(), kCommandDone);
    EXPECT_EQ(self.Error(), 0);
    EXPECT_EQ(n.planner->Summary().trackId, 0x701);
    EXPECT_NEAR(n.planner->Summary().position, 0.0, 1e-9);
    // Planned from X, not from a track: the route is D alone, from its start to its end at Y.
    n.Leave(n.y, second);
    ASSERT_EQ(second.State(), kCommandReady);
    n.RunUntilDone(second);
    ASSERT_EQ(second.State(), kCommandDone);
    EXPECT_EQ(second.Error(), 0);
    EXPECT_EQ(n.planner->Summary().trackId, 0x702);
    EXPECT_NEAR(n.planner->MotionState().pose.y, 600.0, 1e-6);
    // D was crossed on the way; arriving on Y has to take the mover off it again.
    EXPECT_EQ(n.d->RegisteredMoverCount(), 0);
    EXPECT_EQ(n.y->Arrival().moverId, 7);
    // A velocity move from Y finds no track ahead.
    CountedCommand velocity;
    n.MoveWithVelocity(100.0, velocity);
    EXPECT_EQ(velocity.Error(), kErrNoRoute);
}

TEST(PlannerOnTrackObjects, AVelocityMoveFromTheConnectionRunsOntoTheTrackAhead) {
    ConnectedTracks n;
    ASSERT_TRUE(n.JoinAndLeaveOntoX(250.0));
    CountedCommand velocity;
    n.MoveWithVelocity(100.0, velocity);
    ASSERT_EQ(velocity.State(), kCommandReady);
    // 1000 cycles are 1 s. At 100 per second the mover covers at most 100 of D's 300, so the end
    // of the track does not affect the result.
    for (int k = 0; k < 1000; ++k) n.planner->TrackPlannerCycle(n.now += kCycle);
    // Reaching the velocity does not complete the command; it stays active while the mover runs,
    // unlike a move to a position.
    EXPECT_EQ(velocity.State(), kCommandActive);
    const MotionSummary s = n.planner->Summary();
    EXPECT_EQ(s.trackId, 3);
    EXPECT_NEAR(s.velocity, 100.0, 1e-9);
    EXPECT_NEAR(n.planner->MotionState().pose.x, 300.0, 1e-6);
    // D starts at y 300 and runs along +y, so the pose has to agree with the summary's position in
    // the same cycle.
    EXPECT_NEAR(n.planner->MotionState().pose.y, 300.0 + s.position, 1e-6);
    EXPECT_EQ(n.planner->CurrentTrack().Get(), n.d->RouteTrack().Get());
}

// The mover's hand-over leaves through the connection itself: it routes
// through the connection's network point, and on from it.
TEST(PlannerOnTrackObjects, ALeaveThroughAConnectionRoutesOnFromItsPoint) {
    ConnectedTracks n;
    ASSERT_TRUE(n.Join(100.0));
    const RtSharedPtr<IRouteContinuation> x(n.x);
    CountedCommand leave;
    n.Leave(x, leave);
    n.RunUntilDone(leave);
    ASSERT_EQ(leave.State(), kCommandDone);
    EXPECT_EQ(leave.Error(), 0);
    EXPECT_EQ(n.planner->Summary().trackId, 0x701);
    EXPECT_EQ(n.planner->LastConnection().Get(), x.Get());
    CountedCommand move;
    MoveOnTrackCommand m = ConnectedTracks::MoveTo(n.d->RouteTrack(), 150.0, move);
    // The direction is left at its default, which is accepted from a connection as well as the
    // positive one used before.
    n.planner->PlanMoveOnTrack(m);
    n.RunUntilDone(move);
    ASSERT_EQ(move.State(), kCommandDone);
    EXPECT_EQ(move.Error(), 0);
    EXPECT_EQ(n.planner->Summary().trackId, 3);
    EXPECT_NEAR(n.planner->MotionState().pose.y, 450.0, 1e-6);
    // A connection of no network routes nowhere.
    TrackConnection loose;
    // Without an end the connection has no point in a network; the search has to return false, not
    // read through the null pointer.
    loose.end.Reset();
    RtVector<RtSharedPtr<IRouteTrack>> route;
    EXPECT_FALSE(loose.RouteToTrack(*n.d->RouteTrack(), route));
}

// Home and other side by side, other with a second place away from home. A
// runs on home from x 100 to its border, B on other from there to x 200,
// linked only in the first places of both parts (the pair between them).
struct TracksOnTwoParts : Mover, SideBySideParts {
    // Wraps a part in the interface that a track takes. Each call makes a new wrapper around the
    // same part.
    static RtSharedPtr<ITrackPart> TrackPart(const RtSharedPtr<PlanarPart>& p) {
        return RtSharedPtr<ITrackPart>(MakeSharedInPlace<PlanarTrackPart>(p));
    }
    TracksOnTwoParts() : SideBySideParts(true) {
        a->SetPart(TrackPart(home));
        b->SetPart(TrackPart(other));
        // Coordinates are those of each part: A ends at x 480 on home's border, and B begins at x
        // 0 on other, the same border seen from there. A is 380 long and B 200.
        EXPECT_EQ(a->AppendLine({100, 120, 0, kHome}, {480, 120, 0, kHome}), 0);
        EXPECT_EQ(b->StartFromTrack(a, 1, 1, true), 0);
        EXPECT_EQ(b->AppendLine({0, 120, 0, kOther}, {200, 120, 0, kOther}), 0);
        for (const auto& t : {a, b}) EXPECT_EQ(t->Enable(1e-4), 0) << t->TrackId();
        // Null if home's place has no pair, so a test can assert on it and the constructor does
        // not index an empty list.
        pair = home->Entries()[1].pairs.Count() ? home->Entries()[1].pairs[0] : RtSharedPtr<PartPositionPair>();
    }
    RtSharedPtr<TrackObject> a = MakeTrackObject(1), b = MakeTrackObject(2);
    RtSharedPtr<PartPositionPair> pair;
};

TEST(PlannerOnTrackObjects, AMoveOntoATrackOfAnotherPartLeasesTheirPair) {
    TracksOnTwoParts f;
    ASSERT_TRUE(f.pair);
    const RtSharedPtr<IRouteTrack> a = f.a->RouteTrack(), b = f.b->RouteTrack();
    // The pair belongs to the two parts and not to a direction: asked from either track it is the
    // same object, and within one part it is null.
    EXPECT_EQ(a->PairTo(*b).Get(), f.pair.Get()) << "the open pair of home's place joining the two parts";
    EXPECT_EQ(b->PairTo(*a).Get(), f.pair.Get());
    EXPECT_FALSE(a->PairTo(*a)) << "one part";

    ASSERT_EQ(f.a->ReserveUse(), 0);
    ASSERT_TRUE(f.planner->ActivateOnTrack(a, 300.0, f.now, 1, 0.0));
    EXPECT_TRUE(f.home->HoldsMover(f.planner.Block())) << "in the mover set of the track's part";
    CountedCommand cmd;
    MoveOnTrackCommand m = Mover::MoveTo(b, 100.0, cmd);
    f.planner->PlanMoveOnTrack(m);
    ASSERT_EQ(cmd.State(), kCommandReady) << std::hex << cmd.Error();
    // Taken when the move is planned, before the first cycle, so the crossing is assured before
    // the mover starts towards it.
    EXPECT_EQ(f.pair->useCount, 1) << "the lease of the crossing";
    // While the mover holds it the other part may not leave its place.
    EXPECT_FALSE(f.model->ActivatePosition(2, TracksOnTwoParts::kOther).ok);
    EXPECT_EQ(f.other->ActiveIndex(), 1u);

    for (int k = 0; k < 20000 && cmd.State() != kCommandDone && cmd.State() != kCommandAborted; ++k)
        f.planner->TrackPlannerCycle(f.now += kCycle);
    ASSERT_EQ(cmd.State(), kCommandDone);
    ASSERT_EQ(cmd.Error(), 0);
    EXPECT_EQ(f.planner->Summary().trackId, 2);
    // The mover is in one part's set at a time: entered in the new one and removed from the old.
    EXPECT_TRUE(f.other->HoldsMover(f.planner.Block())) << "passed into the other part's set";
    EXPECT_FALSE(f.home->HoldsMover(f.planner.Block()));
    // Read from the track itself, so the check holds in whichever coordinates the track gives its
    // poses.
    const Pose2D end = b->PoseAt(100.0);
    EXPECT_NEAR(f.planner->MotionState().pose.x, end.x, 1e-9);
    EXPECT_NEAR(f.planner->MotionState().pose.y, end.y, 1e-9);
}

// The cycles of the run from home's track onto other's, the switch of parts
// (and of their mover sets) among them.
TEST(PlannerOnTrackObjects, PassingOntoATrackOfAnotherPartAllocatesNothing) {
    TracksOnTwoParts f;
    ASSERT_EQ(f.a->ReserveUse(), 0);
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.a->RouteTrack(), 300.0, f.now, 1, 0.0));
    CountedCommand cmd;
    MoveOnTrackCommand m = Mover::MoveTo(f.b->RouteTrack(), 150.0, cmd);
    f.planner->PlanMoveOnTrack(m);
    ASSERT_EQ(cmd.State(), kCommandReady) << std::hex << cmd.Error();
    // Work done only in the first cycles stays out of the count. Five cycles cover at most 5 * 0.4
    // = 2 of the 80 left on A, so the crossing still lies ahead, as the next check confirms.
    for (int k = 0; k < 5; ++k) f.planner->TrackPlannerCycle(f.now += kCycle);
    ASSERT_EQ(f.planner->Summary().trackId, 1);
    const uint64_t before = OrteliaGetMemStats().allocations;
    int after = 0;
    // Ends after five cycles on B, so the count covers the crossing but not the completion of the
    // command.
    for (int k = 0; k < 20000 && after < 5 && cmd.State() != kCommandDone && cmd.State() != kCommandAborted; ++k) {
        f.planner->TrackPlannerCycle(f.now += kCycle);
        if (f.planner->Summary().trackId == 2) ++after;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // Fails if the loop ended for another reason, in which case the unchanged allocation count
    // would say nothing about the crossing.
    ASSERT_EQ(after, 5) << "on the other part's track, still moving";
    EXPECT_TRUE(f.other->HoldsMover(f.planner.Block()));
    EXPECT_FALSE(f.home->HoldsMover(f.planner.Block()));
}

// Told through its entry in the part's set: the footprint goes with the part.
TEST(PlannerOnTrackObjects, TheFootprintFollowsThePartItStandsOn) {
    TracksOnTwoParts f;
    ASSERT_EQ(f.planner->SetReservationTable(MakeReservationTable(0)), 0);
    ASSERT_EQ(f.b->ReserveUse(), 0);
    ASSERT_TRUE(f.planner->ActivateOnTrack(f.b->RouteTrack(), 100.0, f.now, 1, 0.0));
    // The same geometry object is read before and after the part moves, with no planner cycle
    // between, so its box has to be updated in place by the change of the part.
    const OccupiedGeometries held = f.planner->GetOccupiedGeometries();
    ASSERT_FALSE(held.Empty());
    const Vec2 before = held[0]->GetBoxMin();
    ASSERT_TRUE(f.model->ActivatePosition(2, TracksOnTwoParts::kOther).ok);
    const Vec2 after = held[0]->GetBoxMin();
    EXPECT_NEAR(after.x - before.x, 0.0, 1e-9);
    // The newly activated place lies 480 further along y, and the footprint moves by exactly that.
    EXPECT_NEAR(after.y - before.y, 480.0, 1e-9);
}

TEST(PlannerOnTrackObjects, ATransitionOverAClosedPairIsRefused) {
    TracksOnTwoParts f;
    ASSERT_TRUE(f.pair);
    RouteEntry last, next;
    last.track = f.a->RouteTrack();
    next.track = f.b->RouteTrack();
    // Another mover's lease: the pair stays shared, the crossing is granted.
    CrossingLease held;
    // First use of the pair; the granted transition below adds its own and stores it in
    // next.lease, which makes two.
    ASSERT_TRUE(AcquireLease(held, f.pair));
    EXPECT_EQ(CheckTrackTransition(&last, next), 0);
    EXPECT_EQ(next.lease.pair.Get(), f.pair.Get());
    EXPECT_EQ(f.pair->useCount, 2);
    EXPECT_FALSE(f.model->ActivatePosition(2, TracksOnTwoParts::kOther).ok) << "blocked while leases are held";
    // Both leases have to go before the part may leave: the pair counts its uses, and one left
    // would still block the activation.
    ReleaseLease(next.lease);
    ReleaseLease(held);
    // The other part leaves: no open pair joins the parts, the tracks do
    // not meet at a junction, and a lease taken while it was open is no
    // longer granted.
    ASSERT_TRUE(f.model->ActivatePosition(2, TracksOnTwoParts::kOther).ok);
    EXPECT_FALSE(f.a->RouteTrack()->PairTo(*next.track));
    // The pair object still exists, since the fixture holds it, but once closed it gives no lease,
    // so holding a pointer to it grants nothing.
    EXPECT_FALSE(AcquireLease(next.lease, f.pair));
    const RtSharedPtr<IRouteTrack> a = f.a->RouteTrack();
    ASSERT_EQ(f.a->ReserveUse(), 0);
    ASSERT_TRUE(f.planner->ActivateOnTrack(a, 300.0, f.now, 1, 0.0));
    CountedCommand cmd;
    MoveOnTrackCommand m = Mover::MoveTo(next.track, 100.0, cmd);
    // The planner asks for the crossing again when planning, so the move is refused at once, with
    // the error readable without a cycle.
    f.planner->PlanMoveOnTrack(m);
    EXPECT_EQ(cmd.Error(), int32_t(0x98118183u));
}

TEST(PlannerOnTrackObjects, TheRangeRecordIsTheStopWindowOfTheTrack) {
    const RtSharedPtr<TrackObject> t = MakeTrackObject(9);
    ASSERT_EQ(t->AppendLine(LinkedTrackObjects::At(0, 0), LinkedTrackObjects::At(100, 0)), 0);
    EXPECT_FALSE(t->RouteTrack()->StopWindow().engaged);
    // The order is stop gap, window start, window end; the size of 24 passed below is three
    // doubles of 8 bytes.
    const double record[3] = {80.0, 20.0, 60.0};
    ASSERT_EQ(t->WriteParameter(0x050301D5, record, 24), 0);
    ASSERT_EQ(t->Enable(1e-4), 0);
    const TrackStopWindow w = t->RouteTrack()->StopWindow();
    EXPECT_TRUE(w.engaged);
    EXPECT_EQ(w.stopGap, 80.0);
    EXPECT_EQ(w.windowStart, 20.0);
    EXPECT_EQ(w.windowEnd, 60.0);
    ASSERT_EQ(t->Disable(), 0);
    // A size of 0 removes the record, whatever the pointer holds. The window is gone at once,
    // without enabling the track again.
    ASSERT_EQ(t->WriteParameter(0x050301D5, record, 0), 0);
    EXPECT_FALSE(t->RouteTrack()->StopWindow().engaged);
}

// Mover 7 runs from 100 towards 950 behind mover 8 standing at 900 on one
// line. With the track's stop window at [500, 510] and a stop gap of 600 it
// keeps 600 from mover 8 whenever its stop would reach the window, so it
// never runs into the window; without the window it closes up to mover 8.
TEST(PlannerOnTrackObjects, AStopWindowKeepsAFollowerOutOfTheWindow) {
    // Runs the same scene with or without the window and returns the furthest position the
    // follower reaches.
    auto farthest = [](bool window) {
        const RtSharedPtr<TrackObject> t = MakeTrackObject(5);
        EXPECT_EQ(t->AppendLine(LinkedTrackObjects::At(0, 0), LinkedTrackObjects::At(1000, 0)), 0);
        const double record[3] = {600.0, 500.0, 510.0};
        // With size 0 no record is stored, so the two runs differ in the window alone.
        EXPECT_EQ(t->WriteParameter(0x050301D5, record, window ? 24 : 0), 0);
        EXPECT_EQ(t->Enable(1e-4), 0);
        Mover follower, leader;
        // A Mover starts as 7, so the leader needs its own id to be told apart from the follower
        // on the same track.
        leader.planner->SetMoverId(8);
        const RtSharedPtr<IRouteTrack> face = t->RouteTrack();
        EXPECT_EQ(t->ReserveUse(), 0);
        EXPECT_TRUE(leader.planner->ActivateOnTrack(face, 900.0, follower.now, 1, 0.0));
        EXPECT_TRUE(follower.planner->ActivateOnTrack(face, 100.0, follower.now, 1, 0.0));
        CountedCommand cmd;
        MoveOnTrackCommand m = Mover::MoveTo(face, 950.0, cmd);
        follower.planner->PlanMoveOnTrack(m);
        EXPECT_EQ(cmd.State(), kCommandReady) << std::hex << cmd.Error();
        double most = 0.0;
        // A fixed count, because the command cannot end: its target 950 lies beyond the leader at
        // 900. 6000 cycles are 6 s, while 800 at full speed takes 2 s, so the follower has time to
        // settle.
        for (int k = 0; k < 6000; ++k) {
            follower.now += kCycle;
            // Both planners run on the follower's clock, with the same time in each cycle; the
            // leader's own clock is not used.
            leader.planner->TrackPlannerCycle(follower.now);
            follower.planner->TrackPlannerCycle(follower.now);
            // The largest position is kept, not the last, so running into the window and coming
            // back out would also be seen.
            most = std::fmax(most, follower.planner->Summary().position);
        }
        return most;
    };
    // Keeping 600 from the leader at 900 holds the follower near 300, between the bounds 250 and
    // 500. Without the window it passes 600.
    const double without = farthest(false), with = farthest(true);
    EXPECT_GT(without, 600.0) << "closes up to the leader";
    EXPECT_LT(with, 500.0) << "held before the window";
    EXPECT_GT(with, 250.0) << "but it moves on up to it";
}

TEST(ReportJoinResult, CompletesARefusalWithItsCodeAndDetail) {
    struct Case {
        const char* name;
        TrackJoinResult result;
        int32_t code;  // 0: the status stays untouched
        StatusDetail detail;
    };
    // The owner goes into the upper 32 bits, so the kind in the lower half, 4 in the case below,
    // stays readable beside it.
    const uint64_t owner = uint64_t(304) << 32;
    // The last field of the result becomes the first part of the detail when it is set, else the
    // third field does; the fourth becomes the second part. So {.., 4, 12, 4 | owner} gives {4 |
    // owner, 12}, and with a last field of 0 it gives {4, 12}.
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
            // Still in its initial state: an accepted join leaves the command to the planner,
            // which completes it later.
            EXPECT_EQ(cmd.State(), kCommandInit);
            continue;
        }
        EXPECT_EQ(cmd.State(), kCommandDone);
        // A refusal that brings no code is given one, because a command done with error 0 would
        // read as a success.
        EXPECT_EQ(cmd.Error(), c.code);
        EXPECT_EQ(cmd.Detail(), c.detail);
    }
}

}  // namespace planner_on_track_objects_test
}  // namespace
