// The track motion planner: joining, the published record, the checks of
// MoveOnTrack, moves along a route at 1 ms to rest on their targets, halts,
// replaced requests, leaving and error stops.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <cstring>
#include <random>

#include "ortelia/ortelia.h"
#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/motion/track/axis_job_moves.h"
#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/jobs/axis_command_track_job.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/motion/track/track_targets.h"
#include "planar/support/counting_status.h"
#include "planar/support/planar_test_support.h"

namespace {

// One cycle in nanoseconds. The smoothness and jump checks below use the literal 1e-3 s for the
// same span, so a change here has to be carried into those literals.
constexpr int64_t kCycle = 1'000'000;
// The order is V, A, D, J. A and D are equal on purpose of the checks: ExpectSmooth bounds the
// acceleration by one value for both signs, so with a larger D it would reject legal braking.
constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};

// Tracks in a chain (optionally closed into a ring), each placed along x
// after the previous one, all in one network.
struct Network {
    // Ids start at 1 and x0 is the sum of the lengths before, so a pose's x is the track's x0 plus
    // the position on it. For lengths 300, 200 and 400 the tracks start at 0, 300 and 500, and
    // position 250 on track 3 is x 750.
    explicit Network(std::vector<double> lengths, bool ring = false) {
        double x0 = 0.0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            tracks.push_back(MakeFakeTrack(static_cast<int32_t>(i + 1), lengths[i], false, x0));
            x0 += lengths[i];
        }
        LinkChain(tracks);
        if (ring) {
            // The last track's end and the first track's start share this one queue, which is what
            // closes the ring. The geometry does not close: x still jumps between the total length
            // and 0 here, and tests on a ring have to allow for that.
            const LaneQueue j = MakeQueue(false, 0.0, -1);
            tracks.back()->end = j;
            tracks.front()->start = j;
        }
        for (auto& t : tracks) {
            net.tracks.PushBack(t);
            // The tracks are given the address of this object's own member. A copied or moved
            // Network would leave its tracks pointing at the old one, and a Network has to outlive
            // the use of its tracks, so the tests declare it before the Planner.
            t->network = &net;
        }
    }
    FakeNetwork net;
    std::vector<RtSharedPtr<FakeTrack>> tracks;
};

struct Planner {
    // Joining is refused while the mover id is -1, so a usable id is set up front. A test with two
    // planners must give the second one a different id.
    Planner() { planner->SetMoverId(7); }
    bool Join(const RtSharedPtr<FakeTrack>& t, double s) { return planner->ActivateOnTrack(t, s, now, 1, 0.0); }
    // The clock advances before the call, so after a cycle the summary's time equals now. To
    // repeat a cycle at the same time, call TrackPlannerCycle(now) directly.
    void Cycle() { planner->TrackPlannerCycle(now += kCycle); }
    // Builds the command without posting it, so a test can still change the gap, direction, turns
    // or limits before handing it to PlanMoveOnTrack. What is not set here keeps the command's
    // defaults.
    MoveOnTrackCommand Move(const RtSharedPtr<FakeTrack>& target, double x, const CountedCommand& c) const {
        MoveOnTrackCommand m;
        m.status = c.Ref();
        m.limits = kDyn;
        m.targetTrack = target;
        m.targetPosition = x;
        return m;
    }
    // Reads a whole parameter into the buffer and copies one T out at the byte offset; memcpy is
    // used because the offset need not suit T's alignment. The offset plus sizeof(T) must stay
    // within 256. The check is EXPECT because ASSERT cannot be used in a function that returns a
    // value; after a failed read the result comes from whatever the zeroed buffer then holds.
    template <class T>
    T Read(uint32_t id, uint32_t offset = 0) const {
        uint8_t buffer[256] = {};
        uint32_t needed = 0;
        EXPECT_EQ(planner->ReadParameter(id, buffer, sizeof buffer, needed), 0);
        T v;
        std::memcpy(&v, buffer + offset, sizeof v);
        return v;
    }
    // Declared before the planner because members are initialised in this order and the planner is
    // made with the logger. It is also destroyed after the planner's reference is released.
    LineLogger logger;
    RtSharedPtr<TrackMotionPlanner> planner = MakeTrackMotionPlanner(logger);
    int64_t now = 1'000'000'000;
};

TEST(TrackMotionPlanner, JoinPublishesTheIdleRecord) {
    Network n({1000.0});
    Planner p;
    EXPECT_EQ(p.Read<int32_t>(kPidTrackNeighbourBefore), -1) << "off track";
    EXPECT_EQ(p.Read<int32_t>(kPidTrackNeighbourAfter), -1);
    EXPECT_FALSE(p.planner->ActivateOnTrack({}, 1.0, p.now, 1, 0.0)) << "no track";
    {
        // A refused join must leave no trace on the track, so the list of attached movers is
        // checked as well as the result.
        Planner noId;
        noId.planner->SetMoverId(-1);
        EXPECT_FALSE(noId.Join(n.tracks[0], 100.0)) << "no mover id yet";
        EXPECT_TRUE(n.tracks[0]->attachedMovers.Empty());
    }
    ASSERT_TRUE(p.Join(n.tracks[0], 500.0));
    EXPECT_FALSE(p.Join(n.tracks[0], 600.0)) << "already on track";
    // The record is read by byte offset: doubles from 24 to 56, 16-bit values from 64 to 68 and
    // single bytes at 70 and 71, 72 bytes in all. These are the values before any move has been
    // taken; V, at 32, is 100 here and becomes the command's V later.
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 24), 200.0);
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 32), 100.0);
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 40), 100.0);
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 48), 100.0);
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 56), 1000.0);
    EXPECT_EQ(p.Read<uint16_t>(kPidTrackPlannerRecord, 64), 1);
    EXPECT_EQ(p.Read<uint16_t>(kPidTrackPlannerRecord, 66), 1);
    EXPECT_EQ(p.Read<uint16_t>(kPidTrackPlannerRecord, 68), 1);
    EXPECT_EQ(p.Read<uint8_t>(kPidTrackPlannerRecord, 70), 0);
    EXPECT_EQ(p.Read<uint8_t>(kPidTrackPlannerRecord, 71), 0);
    EXPECT_EQ(p.Read<int32_t>(kPidTrackIds), 1);
    // One byte short of the record: the read fails, yet needed still reports the full size, so a
    // caller can retry with a buffer that fits.
    uint8_t small[71];
    uint32_t needed = 0;
    EXPECT_EQ(p.planner->ReadParameter(kPidTrackPlannerRecord, small, sizeof small, needed), kErrParameterSize);
    EXPECT_EQ(needed, 72u);
    EXPECT_TRUE(p.planner->IsAtStandstill());
    EXPECT_EQ(p.planner->Summary().position, 500.0);
    // Idle cycles move the time on but leave the record's dynamics alone.
    p.Cycle();
    p.Cycle();
    EXPECT_EQ(p.planner->Summary().time, p.now);
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 32), 100.0) << "until the first move";
}

// One request made by a mover standing at 500 on a track 1000 long. With closed set, that single
// track is a loop of its own.
struct MoveCheck {
    const char* name;
    bool closed;
    double target;
    double gap;
    uint16_t direction;
    uint32_t turns;
    int32_t code;  // 0: posted
};

TEST(TrackMotionPlanner, MoveOnTrackChecks) {
    // The last accepted target, about 1.1e-9 past the end: 1000 * 1e-12 gives 1e-9, and 1e-10 is
    // added. One case uses this exact double and the next uses its neighbour, so a different
    // rounding of the expression could move the boundary and fail the test.
    const double edge = 1000.0 * 1.000000000001 + 1e-10;
    // Neighbouring cases pin both sides of a rule. A target 0.5e-6 behind counts as reached for a
    // positive move, while 2e-6 behind would need a full lap, which an open track does not have.
    // Direction 4 gives a different error on an open track than on a closed one, so the order of
    // the checks matters too.
    const MoveCheck cases[] = {
        {"end of track within tolerance", false, edge, 200.0, 0, 0, 0},
        {"next double beyond", false, std::nextafter(edge, 2000.0), 200.0, 0, 0, kErrTargetOffTrack},
        {"NaN target", false, std::nan(""), 200.0, 0, 0, kErrBadTrackTarget},
        {"gap -1", false, 700.0, -1.0, 0, 0, kErrBadTrackTarget},
        {"gap 1e300", false, 700.0, 1e300, 0, 0, 0},
        {"gap default marker", false, 700.0, kDefaultMarker, 0, 0, 0},
        {"positive, 0.5e-6 behind", false, 499.9999995, 200.0, kDirectionPositive, 0, 0},
        {"positive, 2e-6 behind, no loop", false, 499.999998, 200.0, kDirectionPositive, 0, kErrNoRoute},
        {"negative ahead", false, 600.0, 200.0, kDirectionNegative, 0, kErrNoRoute},
        {"direction 4 open", false, 600.0, 200.0, 4, 0, kErrBadTrackTarget},
        {"direction 4 closed", true, 600.0, 200.0, 4, 0, kErrUnknownDirection},
        {"non-modulo with turns", true, 600.0, 200.0, kDirectionNonModulo, 1, kErrTurnsWithoutModulo},
        {"turns on an open track", false, 600.0, 200.0, kDirectionPositive, 1, kErrTurnsWithoutModulo},
        {"positive with a turn, closed", true, 600.0, 200.0, kDirectionPositive, 1, 0},
    };
    for (const MoveCheck& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh track and planner for each case: an accepted request stays pending and the mover
        // stays attached, and either would influence the next case.
        auto track = MakeFakeTrack(1, 1000.0, c.closed);
        Planner p;
        ASSERT_TRUE(p.Join(track, 500.0));
        CountedCommand cmd;
        MoveOnTrackCommand m = p.Move(track, c.target, cmd);
        m.gap = c.gap;
        m.direction = c.direction;
        m.turns = c.turns;
        p.planner->PlanMoveOnTrack(m);
        if (c.code == 0) {
            EXPECT_TRUE(p.planner->Pending());
            EXPECT_EQ(cmd.State(), kCommandReady);
            // Exact comparison works because the table holds the same literal. Such a move has
            // length 0: it completes, and the mover keeps 500.0 exactly instead of creeping back
            // to the target.
            if (c.target == 499.9999995) {
                p.Cycle();
                p.Cycle();
                EXPECT_EQ(cmd.State(), kCommandDone) << "a move of length 0";
                EXPECT_EQ(p.planner->Summary().position, 500.0);
            }
        } else {
            // A refused request ends at once as Done with an error code, within the call and
            // before any cycle. Aborted is the state of a command that a newer one replaced.
            EXPECT_FALSE(p.planner->Pending()) << "planner unchanged";
            EXPECT_EQ(cmd.State(), kCommandDone);
            EXPECT_EQ(cmd.Error(), c.code);
            EXPECT_EQ(cmd.Detail().word, kDetailFailed);
        }
    }
    // Bad dynamics.
    for (const double bad : {0.0, -1.0, std::nan(""), 1e-9}) {
        auto track = MakeFakeTrack(1, 1000.0);
        Planner p;
        ASSERT_TRUE(p.Join(track, 500.0));
        CountedCommand cmd;
        MoveOnTrackCommand m = p.Move(track, 600.0, cmd);
        m.limits.D = bad;
        p.planner->PlanMoveOnTrack(m);
        EXPECT_EQ(cmd.Error(), kErrBadDynamics) << bad;
    }
    // Not in track mode.
    Planner off;
    CountedCommand cmd;
    MoveOnTrackCommand m = off.Move(MakeFakeTrack(1, 10.0), 5.0, cmd);
    off.planner->PlanMoveOnTrack(m);
    EXPECT_EQ(cmd.Error(), kErrNotInTrackMode);
}

// One sample per cycle. Depending on who fills it, x is the global pose or the position on the
// track; callers that do not look at remaining and type store 0 there.
struct Trace {
    double x, v, a, remaining;
    uint16_t type;
};

// Cycles until the command is final; each cycle's global x, velocity,
// acceleration and remaining distance.
std::vector<Trace> RunUntilFinal(Planner& p, const CountedCommand& c, int limit = 100000) {
    std::vector<Trace> out;
    // Reaching the limit ends the loop without a failure, so callers have to check the command's
    // state themselves. Done also covers commands that ended with an error. The default limit is
    // 100 s of planner time.
    for (int k = 0; k < limit && c.State() != kCommandDone && c.State() != kCommandAborted; ++k) {
        p.Cycle();
        const MotionSummary s = p.planner->Summary();
        out.push_back({p.planner->MotionState().pose.x, s.velocity, s.acceleration,
                       p.Read<double>(kPidTrackRemaining), p.planner->ActiveJobType()});
    }
    return out;
}

// Compares neighbouring samples, so x must be continuous: a trace that crosses the seam of a ring
// needs its own jump check. The jump bound adds 1e-6 * A because the speed can peak between two
// samples; at 400 with A 2000 a step may be 0.4 + 0.002 = 0.402.
void ExpectSmooth(const std::vector<Trace>& trace, double V, double A, double J) {
    for (size_t k = 1; k < trace.size(); ++k) {
        const Trace &a = trace[k - 1], &b = trace[k];
        EXPECT_LE(std::fabs(b.v), V + 1e-9) << k;
        EXPECT_LE(std::fabs(b.a), A + 1e-9) << k;
        // The jerk is taken as the change of acceleration over one cycle. With J 20000 the
        // acceleration may change by 20 from one sample to the next.
        EXPECT_LE(std::fabs(b.a - a.a) / 1e-3, J * (1.0 + 1e-6)) << "jerk at " << k;
        // No jump: the pose moves by what the velocities allow.
        EXPECT_LE(std::fabs(b.x - a.x), 1e-3 * std::fmax(std::fabs(a.v), std::fabs(b.v)) + 1e-3 * 1e-3 * A)
            << "jump at " << k;
    }
}

TEST(TrackMotionPlanner, MoveOnTrackAlongARouteEndsAtRestOnTheTarget) {
    Network n({300.0, 200.0, 400.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 50.0));
    CountedCommand cmd;
    // The way is 250 to the end of track 1, 200 across track 2 and 250 into track 3, 700 in all.
    MoveOnTrackCommand m = p.Move(n.tracks[2], 250.0, cmd);
    p.planner->PlanMoveOnTrack(m);
    ASSERT_EQ(cmd.State(), kCommandReady);
    const std::vector<Trace> trace = RunUntilFinal(p, cmd);
    ASSERT_EQ(cmd.State(), kCommandDone);
    EXPECT_EQ(cmd.Error(), 0);
    ExpectSmooth(trace, kDyn.V, kDyn.A, kDyn.J);
    // The remaining distance may stay level but not grow, also where the mover passes from one
    // track to the next; 1e-9 covers rounding.
    for (size_t k = 1; k < trace.size(); ++k) EXPECT_LE(trace[k].remaining, trace[k - 1].remaining + 1e-9) << k;
    EXPECT_EQ(trace.front().type, kJobTypeMove);
    const MotionSummary s = p.planner->Summary();
    EXPECT_EQ(s.trackId, 3);
    EXPECT_NEAR(s.position, 250.0, 1e-9);
    EXPECT_EQ(s.velocity, 0.0);
    EXPECT_NEAR(p.planner->MotionState().pose.x, 300.0 + 200.0 + 250.0, 1e-9) << "on the track geometry";
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeIdle);
    EXPECT_FALSE(p.planner->Busy());
    EXPECT_EQ(p.Read<double>(kPidTrackRemaining), 0.0);
    EXPECT_TRUE(n.tracks[0]->attachedMovers.Empty()) << "handed over to the tracks passed";
    EXPECT_EQ(n.tracks[2]->attachedMovers.Count(), 1u);
    // The record names the move while it ran: V at 32.
    EXPECT_EQ(p.Read<double>(kPidTrackPlannerRecord, 32), kDyn.V);
}

TEST(TrackMotionPlanner, ABackwardMoveOnOneTrackAndACurveLimitedMove) {
    Network n({1000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 900.0));
    CountedCommand back;
    // No direction is given and the target lies behind, so the planner has to drive backward by
    // itself. The velocity is negative here, which is why ExpectSmooth works with absolute values.
    MoveOnTrackCommand m = p.Move(n.tracks[0], 100.0, back);
    p.planner->PlanMoveOnTrack(m);
    std::vector<Trace> trace = RunUntilFinal(p, back);
    ASSERT_EQ(back.State(), kCommandDone);
    ExpectSmooth(trace, kDyn.V, kDyn.A, kDyn.J);
    EXPECT_NEAR(p.planner->Summary().position, 100.0, 1e-9);
    // A curve of radius 10 from 400 to 420 with a_c 1000: at most 100 there.
    n.tracks[0]->curves.PushBack({0.0, 400.0, HUGE_VAL});
    n.tracks[0]->curves.PushBack({400.0, 420.0, 10.0});
    n.tracks[0]->curves.PushBack({420.0, 1000.0, HUGE_VAL});
    CountedCommand fwd;
    m = p.Move(n.tracks[0], 900.0, fwd);
    // In this mode the curve radius bounds the speed: sqrt(1000 * 10) = 100, a quarter of kDyn.V.
    // The infinite radii before and after the curve give no such bound.
    m.dynMode = kDynamicsModeCurveLimited;
    p.planner->PlanMoveOnTrack(m);
    trace.clear();
    double fastestInCurve = 0.0;
    while (fwd.State() != kCommandDone) {
        p.Cycle();
        const MotionSummary s = p.planner->Summary();
        if (s.position >= 400.0 && s.position <= 420.0) fastestInCurve = std::fmax(fastestInCurve, s.velocity);
        // Ends the test if the move never completes, since the loop has no other limit. The trace
        // serves here only as a cycle counter.
        ASSERT_LT(trace.size(), 100000u);
        trace.push_back({s.position, s.velocity, s.acceleration, 0.0, 0});
    }
    // Without a lower bound the test would also pass if no sample fell into the curve and the
    // maximum stayed 0. At 100 the 20 long curve takes 0.2 s, about 200 samples.
    EXPECT_GT(fastestInCurve, 50.0);
    EXPECT_LE(fastestInCurve, 100.0 + 1e-9);
    EXPECT_NEAR(p.planner->Summary().position, 900.0, 1e-9);
}

TEST(TrackMotionPlanner, HaltsOnTrack) {
    Network n({2000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 10.0));
    {
        CountedCommand halt;
        p.planner->RequestTrackHalt(kDyn, 0, halt.Ref());
        EXPECT_EQ(halt.State(), kCommandDone) << "idle: done at once";
        EXPECT_FALSE(p.planner->Pending());
        CountedCommand zero;
        // Standing still is decided before the limits are looked at: a V of 0 would be refused
        // during a move, but here the halt succeeds because there is nothing to stop.
        p.planner->RequestTrackHalt({0.0, 1.0, 1.0, 1.0}, 0, zero.Ref());
        EXPECT_EQ(zero.State(), kCommandDone);
        EXPECT_EQ(zero.Error(), 0);
    }
    CountedCommand move;
    MoveOnTrackCommand m = p.Move(n.tracks[0], 1900.0, move);
    p.planner->PlanMoveOnTrack(m);
    // The ramp to full speed lasts V/A + A/J = 0.2 + 0.1 = 0.3 s, so after 300 cycles the mover is
    // at or close to 400 and the halt below has real speed to remove.
    for (int i = 0; i < 300; ++i) p.Cycle();
    ASSERT_EQ(move.State(), kCommandActive);
    // Each set spoils another field: V zero, A not a number, D negative. A refused halt must not
    // disturb the running move, which the extra cycle after the loop confirms.
    for (const DynamicsLimits& bad : {DynamicsLimits{0.0, 1.0, 1.0, 1.0}, DynamicsLimits{kDyn.V, std::nan(""), 1, 1},
                                      DynamicsLimits{kDyn.V, kDyn.A, -1.0, kDyn.J}}) {
        CountedCommand halt;
        p.planner->RequestTrackHalt(bad, 0, halt.Ref());
        EXPECT_EQ(halt.Error(), kErrBadDynamics);
        EXPECT_FALSE(p.planner->Pending()) << "the move goes on";
    }
    p.Cycle();
    EXPECT_EQ(move.State(), kCommandActive);
    // The track closing halts its members through their membership face.
    const RtSharedPtr<ITrackMember> member = p.planner->MembershipOwner().Lock();
    ASSERT_TRUE(member);
    EXPECT_EQ(member->MoverId(), 7u);
    member->AbortMovementJob(kTrackHaltCode);
    // The abort only posts the halt, so the mover still has its speed here; the next cycle takes
    // the halt up. The move then ends as Done with the code passed in, unlike a move replaced by a
    // halt command, which ends as Aborted.
    const double v0 = p.planner->Summary().velocity;
    ASSERT_GT(v0, 0.0);
    p.Cycle();
    EXPECT_EQ(move.State(), kCommandDone);
    EXPECT_EQ(move.Error(), kTrackHaltCode);
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeHalt);
    std::vector<Trace> trace;
    // The cycle that returns to the idle job is recorded before the loop ends, so the trace
    // includes the change from braking to standing.
    while (p.planner->ActiveJobType() == kJobTypeHalt && trace.size() < 100000) {
        p.Cycle();
        const MotionSummary s = p.planner->Summary();
        trace.push_back({s.position, s.velocity, s.acceleration, 0.0, 0});
    }
    ExpectSmooth(trace, kDyn.V, kDyn.A, kDyn.J);
    EXPECT_EQ(p.planner->Summary().velocity, 0.0);
    EXPECT_LT(p.planner->Summary().position, 1900.0);
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeIdle);
}

TEST(TrackMotionPlanner, AHaltCommandCompletesWhenTheMoverStands) {
    Network n({2000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 10.0));
    CountedCommand move, halt;
    MoveOnTrackCommand m = p.Move(n.tracks[0], 1900.0, move);
    p.planner->PlanMoveOnTrack(m);
    for (int i = 0; i < 200; ++i) p.Cycle();
    // The halt brings its own limits, here twice the move's A, D and J, so the deceleration may be
    // harder than the move was allowed. It is only posted; the next cycle takes it up and aborts
    // the move.
    p.planner->RequestTrackHalt({kDyn.V, 4000.0, 4000.0, 40000.0}, 0, halt.Ref());
    EXPECT_EQ(halt.State(), kCommandReady);
    p.Cycle();
    EXPECT_EQ(move.State(), kCommandAborted);
    EXPECT_EQ(halt.State(), kCommandActive);
    RunUntilFinal(p, halt);
    EXPECT_EQ(halt.State(), kCommandDone);
    EXPECT_EQ(halt.Error(), 0);
    EXPECT_EQ(p.planner->Summary().velocity, 0.0);
}

TEST(TrackMotionPlanner, ANewerRequestReplacesThePendingOneAndTheRunningMove) {
    Network n({600.0, 600.0, 600.0}, true);
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    CountedCommand first, second, third;
    MoveOnTrackCommand a = p.Move(n.tracks[1], 300.0, first);
    p.planner->PlanMoveOnTrack(a);
    MoveOnTrackCommand b = p.Move(n.tracks[2], 300.0, second);
    p.planner->PlanMoveOnTrack(b);
    EXPECT_EQ(first.State(), kCommandAborted) << "replaced while pending";
    std::vector<Trace> trace;
    // The trace runs on across the replacement further down, so the jump check also covers the
    // cycle in which the new move takes over from the moving state.
    for (int i = 0; i < 500; ++i) {
        p.Cycle();
        trace.push_back({p.planner->MotionState().pose.x, p.planner->Summary().velocity,
                         p.planner->Summary().acceleration, 0.0, 0});
    }
    ASSERT_EQ(second.State(), kCommandActive);
    // Mid-move: a new target on the second track of the ring.
    MoveOnTrackCommand c = p.Move(n.tracks[1], 500.0, third);
    p.planner->PlanMoveOnTrack(c);
    for (int i = 0; i < 100000 && third.State() != kCommandDone; ++i) {
        p.Cycle();
        trace.push_back({p.planner->MotionState().pose.x, p.planner->Summary().velocity,
                         p.planner->Summary().acceleration, 0.0, 0});
    }
    EXPECT_EQ(second.State(), kCommandAborted);
    ASSERT_EQ(third.State(), kCommandDone);
    EXPECT_EQ(third.Error(), 0);
    EXPECT_EQ(p.planner->Summary().trackId, 2);
    EXPECT_NEAR(p.planner->Summary().position, 500.0, 1e-9);
    // Poses along the ring: x runs 0..1800 and wraps to 0 at track 1.
    for (size_t k = 1; k < trace.size(); ++k) {
        const double dx = std::fabs(trace[k].x - trace[k - 1].x);
        // A step is at most 0.4 at full speed. Crossing the seam shows as nearly the whole ring: a
        // step of 0.4 appears as 1799.6, within 1 of 1800. Absolute values cover both directions.
        EXPECT_TRUE(dx <= 1e-3 * kDyn.V + 1e-9 || std::fabs(dx - 1800.0) < 1.0) << k;
    }
}

TEST(TrackMotionPlanner, LeavingAndErrorStops) {
    Network n({1000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    CountedCommand move;
    MoveOnTrackCommand m = p.Move(n.tracks[0], 900.0, move);
    p.planner->PlanMoveOnTrack(m);
    p.Cycle();
    CountedCommand leave;
    // Leaving needs a mover without a running move. During the move the request fails at once with
    // the busy error; after it, the request is taken and carried out by the next cycle.
    p.planner->RequestLeaveTrack(leave.Ref());
    EXPECT_EQ(leave.Error(), kErrPlannerBusy);
    EXPECT_EQ(leave.Detail().word, kDetailFailed);
    RunUntilFinal(p, move);
    CountedCommand leave2;
    p.planner->RequestLeaveTrack(leave2.Ref());
    p.Cycle();
    EXPECT_EQ(leave2.State(), kCommandDone);
    EXPECT_EQ(leave2.Error(), 0);
    EXPECT_FALSE(p.planner->OnTrack());
    EXPECT_TRUE(n.tracks[0]->attachedMovers.Empty());
    EXPECT_EQ(p.Read<int32_t>(kPidTrackNeighbourBefore), -1);
    // Off track the position is NaN, so any comparison with a stale number is false.
    EXPECT_TRUE(std::isnan(p.planner->Summary().position));
    // Join again, move, and stop with an error: off track at once.
    ASSERT_TRUE(p.Join(n.tracks[0], 500.0));
    CountedCommand move2, stop1, stop2;
    m = p.Move(n.tracks[0], 100.0, move2);
    p.planner->PlanMoveOnTrack(m);
    for (int i = 0; i < 100; ++i) p.Cycle();
    // Both stops are posted before a cycle runs, so the second replaces the first. The replaced
    // stop ends with an error, not as Aborted, and the move later fails with the second code as
    // well.
    p.planner->PostErrorStop(int32_t(0x98118F3Au), stop1.Ref());
    p.planner->PostErrorStop(int32_t(0x98118F3Bu), stop2.Ref());
    EXPECT_EQ(stop1.State(), kCommandDone) << "the first one fails with the second one's code";
    EXPECT_EQ(stop1.Error(), int32_t(0x98118F3Bu));
    // One cycle is enough: although the mover was moving, no halt job runs and the planner is off
    // track and idle. An ordinary halt brakes first and stays on the track.
    p.Cycle();
    EXPECT_EQ(stop2.State(), kCommandDone);
    EXPECT_EQ(move2.State(), kCommandDone);
    EXPECT_EQ(move2.Error(), int32_t(0x98118F3Bu));
    EXPECT_FALSE(p.planner->OnTrack());
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeIdle);
}


// The sign of the velocity gives the direction of travel. There is no target position; the move
// runs until its route ends.
MoveOnTrackVelocityCommand Velocity(const RtSharedPtr<FakeTrack>& target, double v, const CountedCommand& c) {
    MoveOnTrackVelocityCommand m;
    m.status = c.Ref();
    m.limits = kDyn;
    m.targetTrack = target;
    m.targetVelocity = v;
    return m;
}

TEST(TrackMotionPlanner, VelocityMovesStopAtTheRouteEndsAndCircleOnALoop) {
    {
        Network n({300.0, 200.0, 400.0});
        Planner p;
        ASSERT_TRUE(p.Join(n.tracks[0], 50.0));
        CountedCommand tooFast;
        MoveOnTrackVelocityCommand m = Velocity(n.tracks[2], kDyn.V * 1.0001, tooFast);
        p.planner->PlanMoveOnTrackVelocity(m);
        EXPECT_EQ(tooFast.Error(), kErrVelocityAboveV);
        CountedCommand cmd;
        // The target lies below V, so 300 and not 400 bounds the trace. The route ends with track
        // 3, which makes the resting place 400 on that track, x 900.
        m = Velocity(n.tracks[2], 300.0, cmd);
        p.planner->PlanMoveOnTrackVelocity(m);
        const std::vector<Trace> trace = RunUntilFinal(p, cmd);
        ASSERT_EQ(cmd.State(), kCommandDone);
        ExpectSmooth(trace, 300.0, kDyn.A, kDyn.J);
        EXPECT_EQ(p.planner->Summary().trackId, 3);
        EXPECT_NEAR(p.planner->Summary().position, 400.0, 1e-9) << "at the route's end";
        for (const Trace& t : trace) EXPECT_LE(t.x, 900.0 + 1e-9);
        // Backward: stops at the start of the current track.
        CountedCommand back;
        // The mover is already on the target track, so the route holds just that track. It
        // therefore stops at position 0 of track 3, although tracks 1 and 2 lie behind it.
        m = Velocity(n.tracks[2], -200.0, back);
        p.planner->PlanMoveOnTrackVelocity(m);
        RunUntilFinal(p, back);
        ASSERT_EQ(back.State(), kCommandDone);
        EXPECT_NEAR(p.planner->Summary().position, 0.0, 1e-9);
        EXPECT_EQ(p.planner->Summary().trackId, 3);
    }
    auto loop = MakeFakeTrack(1, 1000.0, true);
    Planner p;
    ASSERT_TRUE(p.Join(loop, 0.0));
    CountedCommand cmd;
    MoveOnTrackVelocityCommand m = Velocity(loop, 250.0, cmd);
    p.planner->PlanMoveOnTrackVelocity(m);
    // Six seconds at 250 is a little under 1500 after the ramp, so the mover passes the seam of
    // the 1000 long loop and keeps going. With no end to reach, the remaining distance reads
    // DBL_MAX.
    for (int i = 0; i < 6000; ++i) p.Cycle();
    EXPECT_EQ(cmd.State(), kCommandActive);
    EXPECT_NEAR(p.planner->Summary().velocity, 250.0, 1e-9);
    EXPECT_EQ(p.Read<double>(kPidTrackRemaining), DBL_MAX);
}

TEST(TrackMotionPlanner, AxisSetpointGenerationRunsOnceAndAgainIsDoneAtOnce) {
    Network n({1000.0});
    Planner p;
    CountedCommand off;
    p.planner->PostAxisSetpointRequest(off.Ref(), 3);
    EXPECT_EQ(off.Error(), kErrNotInTrackMode);
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    CountedCommand first, second;
    p.planner->PostAxisSetpointRequest(first.Ref(), 3);
    EXPECT_EQ(first.State(), kCommandReady);
    p.Cycle();
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeAxisCommand);
    EXPECT_EQ(first.State(), kCommandActive);
    // Asking again for what is already running succeeds at once: nothing is posted, and the first
    // command stays active as the owner of the job.
    p.planner->PostAxisSetpointRequest(second.Ref(), 3);
    EXPECT_EQ(second.State(), kCommandDone) << "the running job goes on";
    EXPECT_EQ(second.Error(), 0);
    EXPECT_FALSE(p.planner->Pending());
    EXPECT_EQ(first.State(), kCommandActive);
    // A halt ends it like any move.
    CountedCommand halt;
    p.planner->RequestTrackHalt(kDyn, 0, halt.Ref());
    p.Cycle();
    EXPECT_EQ(first.State(), kCommandAborted);
    RunUntilFinal(p, halt);
    EXPECT_EQ(halt.State(), kCommandDone);
}

// Seeded commands replacing each other on a ring of four tracks: every
// cycle within the box, on the track geometry and without a jump; every
// move that ends does so at rest on its target.
TEST(TrackMotionPlanner, SeededCommandsReplacingEachOtherOnARing) {
    // The fixed seed makes a run repeatable, but the standard does not fix how the distribution
    // turns random bits into doubles, so another library may draw other commands. The generator
    // lives outside the rounds, which makes each round different.
    std::mt19937 rng(101);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int arrived = 0;
    for (int round = 0; round < 4; ++round) {
        Network n({400.0, 250.0, 600.0, 350.0}, true);
        Planner p;
        ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
        std::vector<double> x0;
        for (const auto& t : n.tracks) x0.push_back(t->x0);
        // Sized once and never grown, so the commands stay in place while the planner still refers
        // to them. Slot c of commands and of goals belongs to the same request.
        std::vector<CountedCommand> commands(40);
        struct Goal {
            int track;
            double position;
        };
        // Set only for moves to a position. Velocity moves and halts have no target to check, so
        // their slots stay empty.
        std::vector<std::optional<Goal>> goals(40);
        double lastX = p.planner->MotionState().pose.x, lastA = 0.0;
        int cycles = 0;
        for (int c = 0; c < 40; ++c) {
            const double kind = u(rng);
            const int track = static_cast<int>(u(rng) * 4);
            if (kind < 0.6) {
                MoveOnTrackCommand m = p.Move(n.tracks[track], n.tracks[track]->length * u(rng), commands[c]);
                goals[c] = Goal{track + 1, m.targetPosition};
                p.planner->PlanMoveOnTrack(m);
            } else if (kind < 0.85) {
                MoveOnTrackVelocityCommand m = Velocity(n.tracks[track], kDyn.V * (0.2 + 0.8 * u(rng)), commands[c]);
                p.planner->PlanMoveOnTrackVelocity(m);
            } else {
                p.planner->RequestTrackHalt(kDyn, 0, commands[c].Ref());
            }
            // Between 50 and 3049 cycles, so some commands are replaced in the middle of their
            // motion and others have time to finish.
            const int run = 50 + static_cast<int>(u(rng) * 3000);
            for (int k = 0; k < run; ++k, ++cycles) {
                p.Cycle();
                const MotionSummary s = p.planner->Summary();
                const double x = p.planner->MotionState().pose.x;
                ASSERT_GE(s.trackId, 1);
                EXPECT_NEAR(x, x0[s.trackId - 1] + s.position, 1e-9) << "on the track geometry";
                EXPECT_LE(std::fabs(s.velocity), kDyn.V + 1e-9);
                EXPECT_LE(std::fabs(s.acceleration), kDyn.A + 1e-9);
                EXPECT_LE(std::fabs(s.acceleration - lastA) / 1e-3, kDyn.J * (1.0 + 1e-6)) << cycles;
                const double dx = std::fabs(x - lastX);
                // The ring is 400 + 250 + 600 + 350 = 1600 long, so a step near 1600 is the seam
                // and not a jump.
                EXPECT_TRUE(dx <= 1e-3 * kDyn.V + 1e-9 || std::fabs(dx - 1600.0) < 1.0) << "jump at " << cycles;
                lastX = x;
                // Carried from one command to the next, so the jerk and jump checks also cover the
                // cycle in which one job replaces another.
                lastA = s.acceleration;
                if (goals[c] && commands[c].State() == kCommandDone && commands[c].Error() == 0) {
                    // The cycle the move ends in: at rest on its target.
                    EXPECT_EQ(s.trackId, goals[c]->track);
                    EXPECT_NEAR(s.position, goals[c]->position, 1e-9);
                    EXPECT_EQ(s.velocity, 0.0);
                    // The command stays Done in later cycles, so clearing the goal counts each
                    // arrival once and checks it only in the cycle it happened.
                    goals[c].reset();
                    ++arrived;
                }
            }
        }
    }
    // About 60% of the 160 commands are moves to a position. The low threshold guards against a
    // run in which nearly every move is replaced and the checks on arrival hardly execute.
    EXPECT_GT(arrived, 20) << "most moves run to their end";
}


// Within a track: joining the queues of the next track makes members.
TEST(TrackMotionPlanner, AMoveCyclesWithoutAllocatingWithinATrack) {
    Network n({6000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    CountedCommand cmd;
    MoveOnTrackCommand m = p.Move(n.tracks[0], 5900.0, cmd);
    p.planner->PlanMoveOnTrack(m);
    // These cycles let the planner take up the request and build what the move needs before the
    // counter is read.
    for (int i = 0; i < 20; ++i) p.Cycle();
    ASSERT_EQ(cmd.State(), kCommandActive);
    const int64_t before = OrteliaGetMemStats().allocations;
    // Three seconds at no more than 400 cover at most 1200 of the 5800, so the move cannot end
    // inside the measured span; the velocity check at the end confirms that it was still running.
    for (int i = 0; i < 3000; ++i) p.Cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_GT(p.planner->Summary().velocity, 0.0) << "still moving";
}


TEST(TrackMotionPlanner, RouteQueriesMotionStateAndHaltBoxes) {
    Network n({300.0, 200.0, 400.0});
    Planner p;
    RtVector<RtSharedPtr<IRouteTrack>> tracks;
    p.planner->GetRouteTracks(tracks);
    EXPECT_TRUE(tracks.Empty()) << "no active job";
    EXPECT_FALSE(p.planner->RouteContainsTrack(*n.tracks[0]));
    EXPECT_TRUE(p.planner->GetCouplingNode());
    ASSERT_TRUE(p.Join(n.tracks[0], 50.0));
    CountedCommand cmd;
    MoveOnTrackCommand m = p.Move(n.tracks[2], 100.0, cmd);
    p.planner->PlanMoveOnTrack(m);
    p.Cycle();
    // The route becomes visible only after a cycle has made the move the active job; a request
    // that is merely posted has no active route. It lists the tracks from the mover's own to the
    // target's.
    p.planner->GetRouteTracks(tracks);
    ASSERT_EQ(tracks.Count(), 3u);
    EXPECT_EQ(tracks[0]->Id(), 1);
    EXPECT_EQ(tracks[2]->Id(), 3);
    EXPECT_TRUE(p.planner->RouteContainsTrack(*n.tracks[1]));
    EXPECT_EQ(p.Read<int32_t>(kPidTrackIds, 8), 3);
    // A second cycle at the same time changes nothing.
    const MotionSummary s = p.planner->Summary();
    // Uses the clock as it stands, because Cycle() would advance it. Being called twice for one
    // instant must not move the mover twice.
    p.planner->TrackPlannerCycle(p.now);
    EXPECT_EQ(p.planner->Summary().position, s.position);
    const TrackMotionStateRecord r = p.planner->GetTrackMotionState();
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.position, s.position);
    EXPECT_EQ(r.velocity, s.velocity);
    // Halt boxes: absent without halt limits; the stop override replaces J
    // forward and -J backward.
    EXPECT_FALSE(p.planner->BuildHaltLimitBox(true));
    // With V 100, A 200, D 300 and J 4000, the forward box spans -D to A, -300 to 200. The
    // backward box is mirrored, -A to D, which gives -200 to 300. The result may be dereferenced
    // only once limits are set, as it is empty before.
    p.planner->SetHaltLimits(DynamicsLimits{100.0, 200.0, 300.0, 4000.0});
    LimitBox b = *p.planner->BuildHaltLimitBox(true);
    EXPECT_EQ(b.amin, -300.0);
    EXPECT_EQ(b.amax, 200.0);
    EXPECT_EQ(b.jmax, 4000.0);
    // The override changes one side of the jerk range only: forward jmax becomes 9000 while jmin
    // stays -4000, and backward jmin becomes -9000 while jmax stays 4000.
    p.planner->SetStopOverride(9000.0);
    b = *p.planner->BuildHaltLimitBox(true);
    EXPECT_EQ(b.jmax, 9000.0);
    EXPECT_EQ(b.jmin, -4000.0);
    b = *p.planner->BuildHaltLimitBox(false);
    EXPECT_EQ(b.amin, -200.0);
    EXPECT_EQ(b.amax, 300.0);
    EXPECT_EQ(b.jmin, -9000.0);
    EXPECT_EQ(b.jmax, 4000.0);
}


TEST(TrackMotionPlanner, ARouteOf201EntriesIsAcceptedAndHeldWhole) {
    for (const auto& [count, code] : {std::pair{201, 0}, {202, kErrRouteTooLong}}) {
        // The parentheses matter: they build count tracks of length 2, whereas braces would make a
        // list of two lengths.
        Network n(std::vector<double>(static_cast<size_t>(count), 2.0));
        Planner p;
        ASSERT_TRUE(p.Join(n.tracks[0], 0.5));
        CountedCommand cmd;
        MoveOnTrackCommand m = p.Move(n.tracks.back(), 1.0, cmd);
        p.planner->PlanMoveOnTrack(m);
        if (code != 0) {
            EXPECT_EQ(cmd.Error(), code);
            EXPECT_FALSE(p.planner->Pending());
            continue;
        }
        ASSERT_EQ(cmd.State(), kCommandReady);
        p.Cycle();
        // One id larger than the longest accepted route, so an extra entry would show up in needed
        // instead of failing the read for lack of room. The id of the 201st track lies at byte
        // 800.
        uint8_t ids[4 * 202];
        uint32_t needed = 0;
        ASSERT_EQ(p.planner->ReadParameter(kPidTrackIds, ids, sizeof ids, needed), 0);
        EXPECT_EQ(needed, 4u * 201u) << "no track dropped";
        int32_t last = 0;
        std::memcpy(&last, ids + 4 * 200, 4);
        EXPECT_EQ(last, 201);
    }
}


// An axis command driving past the route's end fails its job: the planner
// halts the mover from the last good state and returns to the idle job.
TEST(TrackMotionPlanner, AFailedJobIsReplacedByAHalt) {
    Network n({1000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 900.0));
    CountedCommand axis;
    p.planner->PostAxisSetpointRequest(axis.Ref(), 0);
    p.Cycle();
    ASSERT_EQ(p.planner->ActiveJobType(), kJobTypeAxisCommand);
    // The cast holds because the active job's type was checked just before. The pointer is good
    // only while this job is the active one, so it must not be used after the halt takes over.
    auto* job = static_cast<AxisCommandTrackJob*>(p.planner->ActiveJob());
    p.Cycle();
    EXPECT_EQ(p.planner->Summary().position, 900.0) << "standing where it was";
    // The target is 500 past the end of the track. The remaining 100 at speed 100 take about 1.1 s
    // including the ramp, so the job fails after some 1100 cycles, well inside the loop's limit of
    // 5000.
    ASSERT_TRUE(EnqueueAbsoluteMove(job->Processor(), 1500.0, {100.0, 1000.0, 1000.0, 10000.0}));
    int cycles = 0;
    while (p.planner->ActiveJobType() == kJobTypeAxisCommand && cycles < 5000) {
        p.Cycle();
        ++cycles;
    }
    ASSERT_EQ(p.planner->ActiveJobType(), kJobTypeHalt)
        << "the failure halt; at " << p.planner->Summary().position << " v " << p.planner->Summary().velocity << " "
        << axis.State() << " " << std::hex << axis.Error() << " " << LastMoveState() << " " << LastMoveError();
    EXPECT_EQ(axis.State(), kCommandDone);
    EXPECT_EQ(axis.Error(), kErrSetpointOffRoute);
    // The failure comes at the track's end with the axis still moving. From here the speed may
    // only fall and the position may not pass 1000, and the mover finally rests on the track; an
    // error stop would have taken it off.
    double last = p.planner->Summary().velocity;
    for (int i = 0; i < 5000 && p.planner->ActiveJobType() == kJobTypeHalt; ++i) {
        p.Cycle();
        const MotionSummary s = p.planner->Summary();
        EXPECT_LE(s.position, 1000.0 + 1e-9) << "held on the track";
        EXPECT_LE(std::fabs(s.velocity), std::fabs(last) + 1e-9) << "braking";
        last = s.velocity;
    }
    EXPECT_EQ(p.planner->ActiveJobType(), kJobTypeIdle);
    EXPECT_EQ(p.planner->Summary().velocity, 0.0);
    EXPECT_TRUE(p.planner->OnTrack());
}


// Two tracks on two parts whose frames stand apart: the planner stands in
// the part of the track it is on, is in that part's set of listening
// movers, and places its footprint in the frame of the part's position.
TEST(TrackMotionPlanner, PassingOntoATrackOfAnotherPartChangesThePart) {
    using tracks_test::FakePart;
    Network n({300.0, 300.0});
    // The first argument pair places the parts: the same track coordinates mean different points
    // on each. Position 100 on the first track gives a footprint at 1000 + 100 = 1100, and the
    // start of the second track lies at 5000 + 300 = 5300.
    const RtSharedPtr<FakePart> first = MakeSharedInPlace<FakePart>(0x318u, Vec2{1000, 0}, 7u);
    const RtSharedPtr<FakePart> second = MakeSharedInPlace<FakePart>(0x319u, Vec2{5000, -300}, 7u);
    n.tracks[0]->part = RtSharedPtr<ITrackPart>(first);
    n.tracks[1]->part = RtSharedPtr<ITrackPart>(second);
    Planner p;
    auto listed = [&](const RtSharedPtr<FakePart>& part) { return part->movers.Holds(p.planner.Block()) ? 1 : 0; };
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    EXPECT_EQ(p.planner->PartId(), 0x318);
    EXPECT_EQ(p.planner->Part().Get(), static_cast<ITrackPart*>(first.Get()));
    EXPECT_EQ(listed(first), 1);
    EXPECT_EQ(p.planner->GetFootprintPose().x, 1100.0);
    EXPECT_EQ(p.planner->GetFootprintPose().y, 0.0);

    CountedCommand move;
    MoveOnTrackCommand m = p.Move(n.tracks[1], 200.0, move);
    p.planner->PlanMoveOnTrack(m);
    bool passed = false;
    for (int i = 0; i < 20000 && move.State() != kCommandDone; ++i) {
        p.Cycle();
        const bool onSecond = p.planner->Summary().trackId == 2;
        EXPECT_EQ(p.planner->PartId(), onSecond ? 0x319 : 0x318);
        // Runs once, in the first cycle on the second track: the part and both sets of movers must
        // already have changed by the end of that cycle.
        if (onSecond && !passed) {
            passed = true;
            EXPECT_EQ(p.planner->Part().Get(), static_cast<ITrackPart*>(second.Get())) << "in the same cycle";
            EXPECT_EQ(listed(first), 0);
            EXPECT_EQ(listed(second), 1);
        }
        const Pose2D pose = p.planner->MotionState().pose;
        const Vec2 origin = onSecond ? Vec2{5000, -300} : Vec2{1000, 0};
        // Exact equality is intended, since the expected value is the same sum of pose and origin
        // and needs no tolerance.
        ASSERT_EQ(p.planner->GetFootprintPose().x, pose.x + origin.x);
        ASSERT_EQ(p.planner->GetFootprintPose().y, pose.y + origin.y);
    }
    ASSERT_TRUE(passed);
    EXPECT_EQ(move.State(), kCommandDone);
    EXPECT_EQ(listed(second), 1) << "once";

    // Off track the planner forgets the part; the mover stays in its set.
    CountedCommand leave;
    p.planner->RequestLeaveTrack(leave.Ref());
    p.Cycle();
    ASSERT_EQ(leave.State(), kCommandDone);
    EXPECT_FALSE(p.planner->Part());
    EXPECT_EQ(listed(second), 1);
    // Joining again finds it there: not listed twice.
    ASSERT_TRUE(p.Join(n.tracks[1], 250.0));
    EXPECT_EQ(listed(second), 1);
}

TEST(TrackMotionPlanner, LeaveSystemAtChecksAndTheMoveOntoTheConnection) {
    Network n({300.0, 200.0});
    // The connection has id 40 and starts at x 500, where the second track ends. With an end
    // offset of 50 the mover is to rest at x 550.
    const RtSharedPtr<FakeConnection> out = MakeSharedInPlace<FakeConnection>(40, 500.0);
    out->endOffset = 50.0;
    // The track gets the plain pointer, so the local reference must keep the connection alive
    // while the planner runs.
    n.tracks[0]->connection = out.Get();
    n.tracks[0]->connectionTrack = n.tracks[1];
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    auto leave = [&](const RtSharedPtr<IRouteContinuation>& c, DynamicsLimits l, CountedCommand& cmd) {
        LeaveSystemAtCommand m;
        m.status = cmd.Ref();
        m.limits = l;
        m.targetTrackConnection = c;
        p.planner->PlanLeaveSystemAt(m);
    };
    CountedCommand none, elsewhere, weak;
    // Three refusals with different codes: no target, a connection that no track leads to, and an
    // A of 1e-8, which is positive but too small. None may leave a request pending.
    leave({}, kDyn, none);
    EXPECT_EQ(none.Error(), kErrBadTrackTarget);
    leave(MakeSharedInPlace<FakeConnection>(41), kDyn, elsewhere);
    EXPECT_EQ(elsewhere.Error(), kErrNoRoute);
    leave(out, {kDyn.V, 1e-8, kDyn.D, kDyn.J}, weak);
    EXPECT_EQ(weak.Error(), kErrBadDynamics);
    EXPECT_FALSE(p.planner->Pending());
    {
        auto loop = MakeFakeTrack(9, 100.0, true);
        Planner q;
        ASSERT_TRUE(q.Join(loop, 10.0));
        CountedCommand closed;
        LeaveSystemAtCommand m;
        m.status = closed.Ref();
        m.limits = kDyn;
        m.targetTrackConnection = out;
        q.planner->PlanLeaveSystemAt(m);
        EXPECT_EQ(closed.Error(), kErrLeaveFromClosedTrack);
    }
    CountedCommand go;
    leave(out, kDyn, go);
    ASSERT_EQ(go.State(), kCommandReady);
    // Posting does not change the route target; it reads 0 until the next cycle makes the request
    // the active job.
    EXPECT_EQ(p.planner->RouteTarget().trackId, 0);
    p.Cycle();
    EXPECT_EQ(p.planner->RouteTarget().trackId, 40) << "the connection's id";
    std::vector<Trace> trace;
    int64_t crossed = 0;
    double smallest = 1e300;
    RouteArrival announced;
    for (int i = 0; i < 20000; ++i) {
        p.Cycle();
        const MotionSummary s = p.planner->Summary();
        trace.push_back({p.planner->MotionState().pose.x, s.velocity, s.acceleration, 0.0, 0});
        // The distance and arrival announced to the connection are followed up to the cycle that
        // crosses onto it. The arrival is copied there, so later changes cannot affect the checks
        // below.
        if (!crossed) {
            EXPECT_LE(out->smallest, smallest) << "the remaining distance only falls";
            smallest = out->smallest;
            if (s.trackId == 40) {
                crossed = p.now;
                announced = out->arrival;
            }
        }
        // Waits for rest on the connection itself and not for the command's state, so the trace
        // also covers the braking after the crossing. The acceleration has to be zero as well.
        if (s.trackId == 40 && s.velocity == 0.0 && s.acceleration == 0.0) break;
    }
    // The arrival announced while leaving: when the plan reaches the route's
    // end, inside the cycle that crossed it, at the speed there.
    ASSERT_GT(crossed, 0);
    EXPECT_EQ(announced.moverId, 7);
    // The crossing is noticed at the end of a cycle, so the true instant lies in the 1 ms before
    // it: later than the previous cycle's time and no later than this one.
    EXPECT_GT(announced.time, crossed - 1'000'000);
    EXPECT_LE(announced.time, crossed);
    EXPECT_GT(announced.velocity, 0.0);
    EXPECT_LE(announced.velocity, kDyn.V + 1e-9);
    EXPECT_GT(out->reports, 100);
    EXPECT_EQ(go.State(), kCommandDone);
    ExpectSmooth(trace, kDyn.V, kDyn.A, kDyn.J);
    EXPECT_EQ(p.planner->Summary().trackId, 40);
    EXPECT_NEAR(p.planner->Summary().position, 50.0, 1e-9) << "at rest at the connection's end offset";
    EXPECT_NEAR(p.planner->MotionState().pose.x, 550.0, 1e-9);
    EXPECT_TRUE(n.tracks[1]->attachedMovers.Empty()) << "off the last track";
}

TEST(TrackMotionPlanner, ARequestTakenAfterAnErrorStopEndedTrackModeIsRefused) {
    Network n({1000.0});
    Planner p;
    ASSERT_TRUE(p.Join(n.tracks[0], 100.0));
    CountedCommand move, stop, late, halt;
    MoveOnTrackCommand m = p.Move(n.tracks[0], 900.0, move);
    p.planner->PlanMoveOnTrack(m);
    for (int i = 0; i < 50; ++i) p.Cycle();
    p.planner->PostErrorStop(0, stop.Ref());
    p.Cycle();
    ASSERT_FALSE(p.planner->OnTrack());
    EXPECT_EQ(stop.State(), kCommandDone);
    // A leave and a halt posted off track: refused when taken, no job to run.
    p.planner->RequestLeaveTrack(late.Ref());
    // Unlike PlanMoveOnTrack, which refuses at the call when off track, these requests are posted
    // first and judged by the cycle that takes them. The halt therefore replaces the leave, and
    // the error appears only after the cycle.
    p.planner->RequestTrackHalt(kDyn, 0, halt.Ref());
    EXPECT_EQ(late.State(), kCommandAborted) << "replaced by the halt";
    p.Cycle();
    EXPECT_EQ(halt.State(), kCommandDone);
    EXPECT_EQ(halt.Error(), kErrNotInTrackMode);
    EXPECT_FALSE(p.planner->OnTrack());
}

// A fast follower behind a slow leader on one ring: its lanes hold it at
// the gap, its profile goes on from every held state, both end on target.
TEST(TrackMotionPlanner, AFollowerHeldByItsLanesKeepsTheGapAndArrives) {
    Network n({400.0, 250.0, 600.0, 350.0}, true);
    Planner leader, follower;
    follower.planner->SetMoverId(8);
    ASSERT_TRUE(leader.Join(n.tracks[0], 300.0));
    ASSERT_TRUE(follower.Join(n.tracks[0], 100.0));
    constexpr double kGap = 50.0;
    CountedCommand lead, follow;
    MoveOnTrackCommand a = leader.Move(n.tracks[2], 300.0, lead);
    // The leader is limited to 100 and the follower may drive 400, so the 200 between them shrinks
    // until the gap takes effect. The targets lie at x 950 and 850, 100 apart, so both can be
    // reached with the gap of 50 kept.
    a.limits = {100.0, 1000.0, 1000.0, 10000.0};
    a.gap = kGap;
    MoveOnTrackCommand b = follower.Move(n.tracks[2], 200.0, follow);
    b.gap = kGap;
    leader.planner->PlanMoveOnTrack(a);
    follower.planner->PlanMoveOnTrack(b);
    bool wasHeld = false;
    for (int i = 0; i < 40000 && (lead.State() != kCommandDone || follow.State() != kCommandDone); ++i) {
        // Each planner has its own clock; both start equal and advance once per pass, so they stay
        // in step. The leader goes first, so the follower plans after the leader's position for
        // this cycle is known.
        leader.Cycle();
        follower.Cycle();
        const double xl = leader.planner->MotionState().pose.x, xf = follower.planner->MotionState().pose.x;
        // The distance ahead along the ring. Adding 1600 keeps it positive when the leader has
        // passed the seam: leader at 50 and follower at 1550 gives 100.
        const double d = std::fmod(xl - xf + 1600.0, 1600.0);
        ASSERT_GE(d, kGap - 1e-9) << "cycle " << i;
        const MotionSummary s = follower.planner->Summary();
        EXPECT_LE(std::fabs(s.velocity), kDyn.V + 1e-9);
        uint8_t held = 0;
        uint32_t needed = 0;
        uint8_t record[72];
        ASSERT_EQ(follower.planner->ReadParameter(kPidTrackPlannerRecord, record, sizeof record, needed), 0);
        std::memcpy(&held, record + 70, 1);
        // The byte at 70 is set only in cycles in which the lanes hold the mover, so it is
        // collected over the whole run. Without it the test could pass with the follower never
        // coming close to the leader.
        wasHeld |= held != 0;
    }
    EXPECT_TRUE(wasHeld) << "the lanes held the follower";
    ASSERT_EQ(lead.State(), kCommandDone);
    ASSERT_EQ(follow.State(), kCommandDone);
    EXPECT_EQ(follow.Error(), 0);
    EXPECT_EQ(follower.planner->Summary().trackId, 3);
    EXPECT_NEAR(follower.planner->Summary().position, 200.0, 1e-9);
}

}  // namespace
