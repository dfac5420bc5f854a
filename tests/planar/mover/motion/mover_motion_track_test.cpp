// The motion object on tracks: joins by a free move and the hand-over to the
// track planner, the on-track commands with the mover's dynamics, the
// orientation, leaving and an error stop on track; the track's use count
// is back at zero after each.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "mover_motion_support.h"
#include "planar/support/fake_mover_track.h"
#include "ortelia/ortelia.h"
#include "planar/mocks/route_track_mocks.h"
#include "planar/mover/mover_transition.h"
#include "planar/motion/track/sync/gear_in_on_track.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace mover_motion_track_test {

using namespace motion_test;

// The tests pass this in all four limits to ask for the mover's own dynamics. The number itself
// never acts as a limit: a move started with it reads back a V of 100 further down.
constexpr double kDefault = 1e300;

// A gear-in with the default dynamics to `slaveSync` on the one track.
GearInOnTrackCommand SyncOnTrack(const CountedCommand& gear, const FakeMoverTrack& track, double slaveSync) {
    // The master side stays unset here. The caller adds either a master mover with its track or a
    // master axis, and the master's sync position, before sending the command.
    GearInOnTrackCommand g;
    g.status = gear.Ref();
    g.limits = {kDefault, kDefault, kDefault, kDefault};
    g.syncTolDist = 0.5;
    // The path holds just the one track and the sync track is that same track, so `slaveSync` is a
    // plain coordinate along it.
    g.slaveSyncPath.PushBack(track.RouteTrack());
    g.slaveSyncTrack = track.RouteTrack();
    g.slaveSyncPosition = slaveSync;
    return g;
}

// A mover at y 0 and C 0 with an owner id and a captured log. The default x of -50 lies before the
// coordinate 0 of the tracks used here, so a join from there has a real distance to travel.
struct OnTrack : Mover {
    explicit OnTrack(double x = -50.0) : Mover(x, 0.0, 0.0) {
        // Where two movers share a track, the second one is given another id after construction,
        // so that the two stay distinct.
        m->SetOwnerId(7);
        m->SetLogger(&logger);
    }
    // Writes four doubles, 32 bytes, in the order V, A, D, J. A failed ASSERT in this helper
    // returns from the helper only; the calling test runs on.
    void SetBlock(uint32_t id, double v, double a, double d, double j) {
        const double block[4] = {v, a, d, j};
        ASSERT_EQ(m->WriteMoverParameter(id, 32, block), 0);
    }
    // Joins and runs until the join is final.
    int32_t Join(const RtSharedPtr<FakeMoverTrack>& t, uint8_t orientation = 1) {
        CountedCommand c;
        m->JoinTrack(c.Ref(), t, {}, orientation);
        // A join that never becomes final gives -1, so it can't pass for the 0 of a join that
        // ended without error. Callers compare the result with 0.
        if (RunUntilFinal(c) < 0) return -1;
        return c.Error();
    }
    // The target track is left unset, so `x` is meant as a coordinate on the track the mover has
    // already joined.
    void MoveOnTrackWithDefaults(const CountedCommand& c, double x) {
        MoveOnTrackCommand move;
        move.status = c.Ref();
        move.limits = {kDefault, kDefault, kDefault, kDefault};
        move.targetPosition = x;
        m->MoveOnTrack(move);
    }
    // Matches a part of a line, so a test need not know what the logger puts around the text.
    bool Logged(const std::string& text) const {
        for (const std::string& l : logger.lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    LineLogger logger;
};

// The three refusals come first and need no cycle: their errors are there as soon as JoinTrack
// returns. Each one undoes its change to the track, so that the next check, and the good join
// after them, meets only its own condition.
TEST(MoverMotionTrack, JoinChecksAndTheJoinAtCoordinateZero) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    {
        CountedCommand c;
        mv.m->JoinTrack(c.Ref(), {}, {}, 0);
        EXPECT_EQ(c.Error(), Code(0x98118148)) << "no track";
    }
    {
        // This sets the mode of the track itself. The refused release in a later test is provoked
        // through the state of its route instead.
        track->mode = kRouteTrackDisabled;
        CountedCommand c;
        mv.m->JoinTrack(c.Ref(), track, {}, 0);
        EXPECT_EQ(c.Error(), Code(0x9811816C)) << "uninitialized track";
        track->mode = kRouteTrackIdle;
    }
    {
        track->route->id = -1;
        CountedCommand c;
        mv.m->JoinTrack(c.Ref(), track, {}, 0);
        EXPECT_EQ(c.Error(), Code(0x98118F59)) << "a track without id cannot be reserved";
        track->route->id = 3;
    }
    // The mover stands before the track's start: the nearest point is 0.
    ASSERT_EQ(mv.Join(track), 0);
    EXPECT_EQ(mv.Mode().mode, kModeOnTrack);
    EXPECT_TRUE(mv.m->TrackPlanner().OnTrack());
    EXPECT_EQ(track->route->users, 0) << "the join's use is given back";
    // The mover started at x -50. The track begins at 0, so the join point is held to 0 and is not
    // extended backwards along the line.
    EXPECT_NEAR(mv.m->SetState().position[0], 0.0, 1e-9);
    EXPECT_EQ(mv.m->ReadTrackPositionState().trackId, 3);
    {
        CountedCommand c;
        mv.m->JoinTrack(c.Ref(), track, {}, 0);
        EXPECT_EQ(c.Error(), Code(0x98118151)) << "joined already: mode 102";
    }
}

TEST(MoverMotionTrack, AJoinEndingOffTheJoinPointFailsAndHaltReturnsToFree) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    CountedCommand c;
    // The join is aimed at the track as it lies now, with no shift in y.
    mv.m->JoinTrack(c.Ref(), track, {}, 0);
    // The track moves by 0.01 while the mover travels.
    track->shiftY = 0.0;
    // One cycle gets the join under way before the track moves. The mover then still arrives at y
    // 0 while the track's point lies at y 0.01, and that gap has to fail the join.
    mv.Cycle();
    track->shiftY = 0.01;
    ASSERT_GT(mv.RunUntilFinal(c), 0);
    EXPECT_EQ(c.Error(), Code(0x98118F3A));
    EXPECT_EQ(mv.Mode().mode, kModeJoiningTrack) << "the mode stays 103";
    EXPECT_FALSE(mv.m->TrackPlanner().OnTrack());
    EXPECT_EQ(track->route->users, 0);
    // The failed join doesn't bring the mover back to free by itself. The Halt does that, although
    // the mover is already finished with its travel.
    CountedCommand halt;
    mv.m->Halt(halt.Ref(), {});
    ASSERT_GT(mv.RunUntilFinal(halt), 0);
    EXPECT_EQ(mv.Mode().mode, kModeFree);
}

// Starting in the middle of a track of 1e6 leaves ample room: 1500 cycles at -2000 mm/s cover less
// than 3000 mm.
TEST(MoverMotionTrack, VelocityOnTrackIsHeldToTheResolvedV) {
    OnTrack mv(499950.0);
    // With 5000 allowed by the mover, the 2000 in the command is the smaller V and must be the one
    // that holds the target velocity.
    mv.SetBlock(0x050300B8, 5000.0, 20000.0, 20000.0, 200000.0);
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1e6, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    MoveOnTrackVelocityCommand v;
    CountedCommand c;
    v.status = c.Ref();
    v.limits = {2000.0, 10000.0, 10000.0, 100000.0};
    v.targetVelocity = -5000.0;
    mv.m->MoveOnTrackVelocity(v);
    // The log names the velocity asked for, -5000, and not the reduced one. The reduction keeps
    // the sign, so the mover runs at -2000.
    EXPECT_TRUE(mv.Logged("Reduced target velocity to V value of constraint (-5000.000)."));
    double x0 = 0;
    for (int k = 0; k < 1500; ++k) {
        mv.Cycle();
        // By cycle 1000 the ramp is long over: 2000 / 10000 s plus 10000 / 100000 s is 0.3 s, or
        // 300 cycles. From here to the last cycle, 1499, the speed is constant.
        if (k == 1000) x0 = mv.m->SetState().position[0];
    }
    EXPECT_NEAR(mv.m->TrackPlanner().Summary().velocity, -2000.0, 1e-9);
    EXPECT_NEAR(mv.m->SetState().velocity[0], -2000.0, 1e-9);
    // 499 cycles of 1 ms at -2000 mm/s.
    EXPECT_NEAR(mv.m->SetState().position[0] - x0, -2000.0 * 0.499, 1e-6);
    // A velocity move has no target to reach, so it stays active until another command ends it.
    EXPECT_TRUE(mv.m->IsMainMotionActive());

    {
        CountedCommand leave;
        mv.m->LeaveTrack(leave.Ref(), FreeTarget(0.0, 0.0));
        EXPECT_EQ(leave.Error(), Code(0x98118185)) << "leave while moving";
    }
    CountedCommand halt;
    mv.m->HaltOnTrack(halt.Ref(), {kDefault, kDefault, kDefault, kDefault});
    ASSERT_GT(mv.RunUntilFinal(halt), 0);
    EXPECT_EQ(halt.Error(), 0);
    // The velocity move ends as aborted, while the halt itself ends without error. An abort of all
    // motion differs: there the running command ends as done and carries the error.
    EXPECT_EQ(c.State(), kCommandAborted) << "the halt ends the velocity move";
    mv.Cycle();
    EXPECT_TRUE(mv.m->TrackPlanner().IsAtStandstill());
    EXPECT_TRUE(mv.m->IsModeSourceAtRest());
}

TEST(MoverMotionTrack, CommandChecksOnTrack) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    {
        MoveOnTrackCommand move;
        CountedCommand c;
        move.status = c.Ref();
        mv.m->MoveOnTrack(move);
        EXPECT_EQ(c.Error(), Code(0x98118151)) << "off track";
        // The detail word carries the mode that refused the command in its upper 32 bits.
        EXPECT_EQ(c.Detail().word, (uint64_t(kModeFree) << 32) | 2u);
    }
    ASSERT_EQ(mv.Join(track), 0);
    // The two blocks differ in A and D only, 20000 against 15000. That difference alone makes the
    // curve-limited move below fail; the later move in the default dynamics mode is accepted with
    // the same blocks.
    mv.SetBlock(0x05030188, 2000.0, 20000.0, 20000.0, 200000.0);
    mv.SetBlock(0x05030189, 2000.0, 15000.0, 15000.0, 200000.0);
    {
        MoveOnTrackCommand move;
        CountedCommand c;
        move.status = c.Ref();
        move.dynMode = kDynamicsModeCurveLimited;
        move.targetPosition = 500.0;
        mv.m->MoveOnTrack(move);
        EXPECT_EQ(c.Error(), Code(0x98118140));
        EXPECT_EQ(c.Detail().word, kDetailFailed);
        EXPECT_TRUE(mv.Logged("Rejected command: Maximum acceleration limits in X and Y must be equal."));
    }
    {
        CountedCommand c;
        // Nothing has to turn, so the command is done within the call, without a cycle.
        mv.m->AdoptTrackOrientation(c.Ref(), {}, kDirectionShortestWay, 0);
        EXPECT_EQ(c.State(), kCommandDone) << "C on the path already";
        EXPECT_EQ(c.Error(), 0);
    }
    // MoveOnTrack with the defaults ends at its coordinate at rest.
    CountedCommand c;
    mv.MoveOnTrackWithDefaults(c, 300.0);
    ASSERT_GT(mv.RunUntilFinal(c), 0);
    EXPECT_EQ(c.Error(), 0);
    EXPECT_EQ(c.State(), kCommandDone);
    mv.Cycle();
    EXPECT_NEAR(mv.m->SetState().position[0], 300.0, 1e-9);
    // Compared exactly: at the end of the move the velocity has to be zero, not merely small.
    EXPECT_EQ(mv.m->SetState().velocity[0], 0.0);
}

TEST(MoverMotionTrack, AxisSetpointGenerationOnTrack) {
    OnTrack mv;
    {
        CountedCommand c;
        mv.m->StartAxisSetpointGeneration(c.Ref(), {kDefault, kDefault, kDefault, kDefault}, 0);
        EXPECT_EQ(c.Error(), Code(0x98118151)) << "off track";
    }
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    CountedCommand c;
    mv.m->StartAxisSetpointGeneration(c.Ref(), {kDefault, kDefault, kDefault, kDefault}, 1000000);
    // One cycle is enough for the planner to take up the axis job. The test checks that the job is
    // active and has no error, not that it ends.
    mv.Cycle();
    EXPECT_EQ(mv.m->TrackPlanner().ActiveJobType(), kJobTypeAxisCommand) << std::hex << c.Error();
    EXPECT_EQ(c.Error(), 0);
}

TEST(MoverMotionTrack, ARotatedMoverAdoptsTheTrackOrientationAgain) {
    OnTrack mv;
    // A free orientation window of +-11 degrees.
    const double inf = std::numeric_limits<double>::infinity();
    // The sixth entry is C, given in degrees here, while the move commands take radians, hence
    // their factor `kDeg`. The infinite entries leave the other five coordinates unbounded.
    const double lo[6] = {-inf, -inf, -inf, -inf, -inf, -11.0}, hi[6] = {inf, inf, inf, inf, inf, 11.0};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300D3, 48, lo), 0);
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300D4, 48, hi), 0);
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    {
        CountedCommand c;
        SingleCoordinateCommand turn;
        turn.value = 40.0 * kDeg;
        turn.kind = kSingleAbsolute;
        // Turning C by its own command takes it away from the track planner, while the mover stays
        // on the track. The rotated mode stands for that split.
        mv.m->MoveC(c.Ref(), turn);
        ASSERT_GT(mv.RunUntilFinal(c), 0);
        ASSERT_EQ(c.Error(), 0);
        mv.Cycle();
        ASSERT_EQ(mv.Mode().mode, kModeOnTrackRotated);
        EXPECT_NEAR(mv.C(), 40.0 * kDeg, 1e-9);
    }
    {
        CountedCommand c;
        // Additional turns are refused together with the non-modulo direction. The refusal leaves
        // the mover as it was, so the next adoption can start from 40 degrees.
        mv.m->AdoptTrackOrientation(c.Ref(), {}, kDirectionNonModulo, 3);
        EXPECT_EQ(c.Error(), Code(0x9811818D)) << "turns without modulo";
    }
    CountedCommand c;
    mv.m->AdoptTrackOrientation(c.Ref(), {}, kDirectionShortestWay, 0);
    // The mode changes within the call, before the first cycle.
    EXPECT_EQ(mv.Mode().mode, kModeAdoptingTrackOrientation);
    ASSERT_GT(mv.RunUntilFinal(c), 0);
    EXPECT_EQ(c.Error(), 0);
    mv.Cycle();
    EXPECT_EQ(mv.Mode().mode, kModeOnTrack);
    EXPECT_EQ(mv.Mode().c, kAssignPath) << "the track planner drives C again";
    EXPECT_NEAR(mv.C(), 0.0, 1e-9) << "the track's orientation";
}

TEST(MoverMotionTrack, LeaveTrackToAFreeTarget) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    CountedCommand leave;
    mv.m->LeaveTrack(leave.Ref(), FreeTarget(20.0, 30.0, 1));
    EXPECT_EQ(mv.Mode().mode, kModeLeavingTrack);
    // A mover standing on the track holds no use, as the join test shows. The leave takes one for
    // its duration and gives it back when it is final.
    EXPECT_EQ(track->route->users, 1) << "held while leaving";
    ASSERT_GT(mv.RunUntilFinal(leave), 0);
    EXPECT_EQ(leave.Error(), 0);
    EXPECT_EQ(leave.State(), kCommandDone);
    EXPECT_EQ(mv.Mode().mode, kModeFree);
    EXPECT_FALSE(mv.m->TrackPlanner().OnTrack());
    EXPECT_EQ(track->route->users, 0);
    EXPECT_TRUE(track->route->attachedMovers.Empty());
    EXPECT_NEAR(mv.m->SetState().position[0], 20.0, 1e-9);
    EXPECT_NEAR(mv.m->SetState().position[1], 30.0, 1e-9);
    EXPECT_EQ(mv.m->ReadTrackPositionState().trackId, -1);
}

TEST(MoverMotionTrack, ALeaveWhoseReleaseIsRefusedFailsAndFreesThePlanner) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    CountedCommand leave;
    // The leave is accepted while the track is still enabled. The track is disabled only
    // afterwards, so the refusal meets the release and not the start of the command.
    mv.m->LeaveTrack(leave.Ref(), FreeTarget(20.0, 30.0));
    // The track refuses to let the mover go.
    track->route->state = kRouteTrackDisabled;
    ASSERT_GT(mv.RunUntilFinal(leave), 0);
    EXPECT_EQ(leave.Error(), Code(0x98118188));
    // The leave's error may be final before the mover is free, so the cycles go on until the mode
    // changes, 3000 at most.
    for (int k = 0; k < 3000 && mv.Mode().mode != kModeFree; ++k) mv.Cycle();
    mv.Cycle();
    EXPECT_EQ(mv.Mode().mode, kModeFree);
    EXPECT_FALSE(mv.m->TrackPlanner().OnTrack()) << "not left on the track behind the free mover";
    EXPECT_EQ(track->route->users, 0);
}

TEST(MoverMotionTrack, AbortOnTrackLeavesTheMoverFreeAtTheTrackPosition) {
    OnTrack mv;
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    CountedCommand c;
    mv.MoveOnTrackWithDefaults(c, 600.0);
    for (int k = 0; k < 400; ++k) mv.Cycle();
    // Taken just before the abort as the reference for the stop. At the default V of 100 mm/s a
    // cycle of 1 ms travels 0.1 mm, well within the tolerance of 1.
    const double x = mv.m->SetState().position[0];
    ASSERT_GT(x, 1.0);
    CountedCommand done;
    mv.m->AbortAllMotion(0x98114550u, done.Ref());
    ASSERT_GT(mv.RunUntilFinal(done), 0);
    // The running move ends as done, with the code handed to AbortAllMotion as its error.
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), Code(0x98114550));
    EXPECT_EQ(mv.Mode().mode, kModeFree);
    EXPECT_FALSE(mv.m->TrackPlanner().OnTrack());
    EXPECT_NEAR(mv.m->SetState().position[0], x, 1.0) << "within one cycle's travel of the stop";
    EXPECT_TRUE(track->route->attachedMovers.Empty());
}

TEST(MoverMotionTrack, ASlaveGearsInBehindAMasterMover) {
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 10000.0, 0.0);
    // The movers start 1500 apart, which is also the distance of the sync positions. The master,
    // at 50 mm/s, needs about 11 s from 1950 to its sync position 2500, so the gap is judged only
    // after 15000 cycles.
    OnTrack master(1950.0), slave(450.0);
    slave.m->SetOwnerId(8);
    ASSERT_EQ(master.Join(track), 0);
    ASSERT_EQ(slave.Join(track), 0);
    // Both at the same time from here on.
    master.now = slave.now = std::max(master.now, slave.now);
    CountedCommand gear;
    GearInOnTrackCommand g = SyncOnTrack(gear, *track, 1000.0);
    g.masterMover = master.m->SharedTrackPlanner();
    g.masterTrack = track->RouteTrack();
    g.masterSynPos = 2500.0;
    slave.m->GearInPosOnTrackWithMasterMover(g);
    // A refused command is done at once with its error, so this stops the test before it runs
    // 20000 pointless cycles.
    ASSERT_NE(gear.State(), kCommandDone) << std::hex << gear.Error();
    MoveOnTrackVelocityCommand v;
    CountedCommand run;
    v.status = run.Ref();
    v.limits = {kDefault, kDefault, kDefault, kDefault};
    v.targetVelocity = 50.0;
    master.m->MoveOnTrackVelocity(v);
    double gap = 0.0;
    for (int k = 0; k < 20000; ++k) {
        // Both movers advance once per pass, the master first. The two positions compared below
        // therefore belong to the same time.
        master.Cycle();
        slave.Cycle();
        const double d = master.m->SetState().position[0] - slave.m->SetState().position[0];
        if (k == 15000) gap = d;
        if (k > 15000) {
            ASSERT_NEAR(d, gap, 1e-6) << k;
        }
    }
    EXPECT_NEAR(gap, 1500.0, 1e-6) << "sync points 2500 and 1000";
    EXPECT_NEAR(slave.m->SetState().velocity[0], 50.0, 1e-9);
    EXPECT_EQ(gear.Error(), 0);
}

// The track planner's values read as the mover's parameters while it moves.
TEST(MoverMotionTrack, TheTrackPlannersValuesAreTheMoversParameters) {
    OnTrack mv(100.0);
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    CountedCommand c;
    mv.MoveOnTrackWithDefaults(c, 300.0);
    for (int k = 0; k < 500; ++k) mv.Cycle();
    double remaining = 0.0;
    // The length goes in as the size of the buffer and comes back as the bytes written, so it is
    // set anew before the second read.
    uint32_t len = 8;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x05030179, &len, &remaining), 0);
    const double s = mv.m->TrackPlanner().Summary().position;
    ASSERT_GT(s, 100.0);
    EXPECT_NEAR(remaining, 300.0 - s, 1e-9);
    uint8_t record[72];
    len = sizeof record;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x05030180, &len, record), 0);
    EXPECT_EQ(len, 72u);
    double target, gap, v;
    int32_t trackId;
    // The values are copied out of the byte buffer at their offsets: target at 0, track id at 8,
    // gap at 24, V at 32. A plain cast would break the alignment and aliasing rules.
    std::memcpy(&target, record, 8);
    std::memcpy(&trackId, record + 8, 4);
    std::memcpy(&gap, record + 24, 8);
    std::memcpy(&v, record + 32, 8);
    EXPECT_EQ(target, 300.0);
    EXPECT_EQ(trackId, 3);
    EXPECT_EQ(gap, 200.0) << "the default gap";
    EXPECT_EQ(v, 100.0) << "the default XY path V";
}

// A master axis running at a constant speed from x0: its state at any time.
class ScriptedMasterAxis final : public IMasterAxis {
public:
    ScriptedMasterAxis(double x0, double v) : x0_(x0), v_(v) {}
    RtSharedPtr<CouplingNode> Node() const override { return node_; }
    // The time is in nanoseconds: from x0 2000 at 40 mm/s, t = 1e9 gives 2040. A nonzero `fail` is
    // returned as the error and leaves `out` untouched.
    int32_t SetpointAt(int64_t t, MotionState1D& out) override {
        if (fail) return fail;
        out = {v_, 0.0, x0_ + v_ * double(t) * 1e-9};
        return 0;
    }
    int32_t fail = 0;

private:
    double x0_, v_;
    // Created once per axis, so that repeated calls of Node() give the same node.
    RtSharedPtr<CouplingNode> node_ = CreateCouplingNode({});
};

TEST(MoverMotionTrack, ASlaveGearsInToAMasterAxis) {
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 10000.0, 0.0);
    OnTrack slave(450.0);
    ASSERT_EQ(slave.Join(track), 0);
    // The target point (master - 1500) starts on the track, just ahead of the slave.
    const auto master = MakeSharedInPlace<ScriptedMasterAxis>(2000.0, 40.0);
    // Sends a gear-in with the given axis, which may be empty. The axis handle is moved into the
    // command; the cast does the work of std::move.
    const auto gearIn = [&](CountedCommand& gear, RtSharedPtr<IMasterAxis> axis) {
        GearInOnTrackCommand g = SyncOnTrack(gear, *track, 1000.0);
        g.masterAxis = static_cast<RtSharedPtr<IMasterAxis>&&>(axis);
        g.masterSynPos = 2500.0;
        slave.m->GearInPosOnTrack(g);
    };
    {
        CountedCommand none;
        gearIn(none, {});
        EXPECT_EQ(none.Error(), Code(0x98118F3A)) << "no master";
    }
    CountedCommand gear;
    gearIn(gear, master);
    ASSERT_NE(gear.State(), kCommandDone) << std::hex << gear.Error();
    double offset = 0.0;
    // The target point runs from 500 at t 0 with 40 mm/s, so 120 s of travel add 4800 and stay
    // well inside the track of 10000.
    for (int k = 0; k < 120000; ++k) {
        slave.Cycle();
        MotionState1D m{};
        // The scripted master has no cycle of its own. It is asked for its state at the slave's
        // time, so both positions belong to the same instant.
        ASSERT_EQ(master->SetpointAt(slave.now, m), 0);
        const double d = slave.m->TrackPlanner().Summary().position - m.position;
        if (k == 100000) offset = d;
        if (k > 100000) {
            ASSERT_NEAR(d, offset, 1e-6) << k << " gear " << std::hex << gear.Error() << " state " << gear.State();
        }
    }
    EXPECT_NEAR(offset, 1000.0 - 2500.0, 1e-6) << "the sync positions coincide";
    EXPECT_NEAR(slave.m->SetState().velocity[0], 40.0, 1e-9);
    EXPECT_EQ(gear.Error(), 0);
}

TEST(MoverMotionTrack, CyclesOnTrackAllocateNothing) {
    OnTrack mv(100.0);
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1e6, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    // These cycles let first-time allocations after the join happen before the count is taken. The
    // same is done after the move starts, so neither the command nor its start is counted.
    for (int k = 0; k < 10; ++k) mv.Cycle();
    int64_t before = OrteliaGetMemStats().allocations;
    for (int k = 0; k < 20000; ++k) mv.Cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before) << "standing on the track";
    CountedCommand c;
    // At 100 mm/s the 20000 counted cycles cover about 2000 mm, so the mover is still under way at
    // the end. The last check confirms that it was not measured at rest.
    mv.MoveOnTrackWithDefaults(c, 5000.0);
    for (int k = 0; k < 10; ++k) mv.Cycle();
    before = OrteliaGetMemStats().allocations;
    for (int k = 0; k < 20000; ++k) mv.Cycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before) << "moving within the track";
    EXPECT_GT(mv.m->SetState().velocity[0], 0.0);
}

// LeaveSystemAt runs to the connection beyond the track's end.
TEST(MoverMotionTrack, LeaveSystemAtRunsToTheConnection) {
    OnTrack mv(100.0);
    const auto track = MakeSharedInPlace<FakeMoverTrack>(3, 1000.0, 0.0);
    ASSERT_EQ(mv.Join(track), 0);
    const RtSharedPtr<TrackConnection> connection = MakeSharedInPlace<TrackConnection>();
    // The connection sits at the track's end, x 1000, and points along +X. A pose 50 beyond it is
    // therefore x 1050, y 0.
    connection->id = 0x0707;
    connection->poseX = 1000.0;
    connection->tangentX = 1.0;
    LeaveSystemAtCommand leave;
    CountedCommand c;
    leave.status = c.Ref();
    leave.limits = {kDefault, kDefault, kDefault, kDefault};
    leave.targetTrackConnection = RtSharedPtr<IRouteContinuation>(connection);
    {
        CountedCommand refused;
        // A copy with its own status, so the refusal doesn't touch `c`, which the real command
        // below still needs.
        LeaveSystemAtCommand other = leave;
        other.status = refused.Ref();
        mv.m->LeaveSystemAt(other);
        EXPECT_NE(refused.Error(), 0) << "the track does not reach it";
    }
    track->route->connection = leave.targetTrackConnection.Get();
    // The route now refers to itself. The Reset at the end breaks that cycle, which would
    // otherwise keep the route alive; only EXPECTs stand in between, so a failed check can't skip
    // it.
    track->route->connectionTrack = track->route;
    mv.m->LeaveSystemAt(leave);
    // From 100 to 1000 at the default 100 mm/s takes about 9000 cycles, so 30000 is a bound for a
    // command that never ends.
    for (int k = 0; k < 30000 && c.State() != kCommandDone; ++k) mv.Cycle();
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_EQ(c.Error(), 0);
    EXPECT_EQ(leave.targetTrackConnection->Id(), 0x0707);
    const Pose2D beyond = leave.targetTrackConnection->PoseAt(50.0);
    EXPECT_DOUBLE_EQ(beyond.x, 1050.0);
    EXPECT_DOUBLE_EQ(beyond.y, 0.0);
    track->route->connectionTrack.Reset();
}

}  // namespace mover_motion_track_test
}  // namespace
