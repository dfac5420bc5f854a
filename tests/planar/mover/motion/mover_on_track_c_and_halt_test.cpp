// A mover on a track: a MoveC takes C over from the track planner where the
// track holds it (and gives it back on a refusal); a Halt brakes at its own
// limits, also backwards; the mover's size, halt limits and stop override
// reach the track planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "mover_motion_support.h"
#include "planar/group/group_core.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/commands/track_object_link.h"
#include "planar/mover/motion/parameter_buffers.h"
#include "planar/track/linked_track_objects.h"
#include "planar/track/track_object.h"

namespace {
namespace mover_on_track_c_and_halt_test {

using namespace motion_test;

void Join(Mover& mv, const RtSharedPtr<TrackObject>& track) {
    CountedCommand join;
    mv.m->JoinTrack(join.Ref(), MoverTrackOfRoute(track->RouteTrack()), {}, 1);
    ASSERT_GT(mv.RunUntilFinal(join), 0);
    ASSERT_EQ(join.Error(), 0) << std::hex << join.Error();
    ASSERT_EQ(mv.Mode().mode, kModeOnTrack);
}

void StartOnTrack(Mover& mv, const RtSharedPtr<TrackObject>& track, double position, const DynamicsLimits& limits,
                  CountedCommand& status) {
    MoveOnTrackCommand move;
    move.status = status.Ref();
    move.limits = limits;
    move.targetTrack = track->RouteTrack();
    move.targetPosition = position;
    mv.m->MoveOnTrack(move);
}

// A line at 30 degrees; the mover, at 30 degrees itself (every orientation
// free), joins it with its orientation.
struct OnASlantedTrack {
    static constexpr double kAngle = 30.0 * kDeg;
    OnASlantedTrack() {
        EXPECT_EQ(track->AppendLine({0, 0, kAngle, 0}, {400 * std::cos(kAngle), 400 * std::sin(kAngle), kAngle, 0}), 0);
        EXPECT_EQ(track->Enable(1e-4), 0);
        const double low[6] = {-1e9, -1e9, -1.0, -6.0, -6.0, -180.0}, high[6] = {1e9, 1e9, 10.0, 6.0, 6.0, 180.0};
        EXPECT_EQ(mv.m->WriteMoverParameter(position_limit_pid::kMinimum, 48, low), S_OK_);
        EXPECT_EQ(mv.m->WriteMoverParameter(position_limit_pid::kMaximum, 48, high), S_OK_);
        const MotionResult set =
            mv.m->SetPositionCommand({100.0 * std::cos(kAngle) + 20.0, 100.0 * std::sin(kAngle) - 30.0, 0, kAngle});
        EXPECT_TRUE(set.accepted) << std::hex << set.code;
        mv.m->SetOwnerId(7);
        mv.m->SetTrackResolver(&MoverTrackOfRoute);
        Join(mv, track);
    }
    RtSharedPtr<TrackObject> track = MakeTrackObject(1);
    Mover mv;
};

SingleCoordinateCommand RelativeC(double value, const RtSharedPtr<DynLimit>& limit = {}) {
    SingleCoordinateCommand c;
    c.value = value;
    c.kind = kSingleRelative;
    c.limit = limit;
    return c;
}

TEST(MoverOnTrackC, MoveCStartsAtTheTracksOrientation) {
    OnASlantedTrack w;
    ASSERT_EQ(w.mv.Mode().c, kAssignPath);
    ASSERT_NEAR(w.mv.C(), OnASlantedTrack::kAngle, 1e-9);
    ASSERT_TRUE(w.mv.m->TrackPlanner().UsesOrientation());
    CountedCommand turn;
    w.mv.m->MoveC(turn.Ref(), RelativeC(10.0 * kDeg));
    EXPECT_FALSE(w.mv.m->TrackPlanner().UsesOrientation()) << "the footprint handed over";
    double last = w.mv.C(), worstStep = 0.0;
    for (int k = 0; k < 20000 && turn.State() != kCommandDone && turn.State() != kCommandAborted; ++k) {
        w.mv.Cycle();
        worstStep = std::max(worstStep, std::fabs(w.mv.C() - last));
        last = w.mv.C();
    }
    ASSERT_EQ(turn.Error(), 0) << std::hex << turn.Error();
    EXPECT_LT(worstStep, 0.1 * kDeg) << "C continuous";
    EXPECT_NEAR(w.mv.C(), 40.0 * kDeg, 1e-9);
}

TEST(MoverOnTrackC, ARefusedMoveCGivesCBackToTheTrack) {
    OnASlantedTrack w;
    CountedCommand turn;
    w.mv.m->MoveC(turn.Ref(), RelativeC(10.0 * kDeg, free_test::Limits(0.0, 0.0, 0.0)));
    ASSERT_EQ(turn.State(), kCommandDone);
    EXPECT_NE(turn.Error(), 0);
    EXPECT_TRUE(w.mv.m->TrackPlanner().UsesOrientation()) << "C given back";
    for (int k = 0; k < 5; ++k) w.mv.Cycle();
    EXPECT_EQ(w.mv.Mode().mode, kModeOnTrack);
    EXPECT_NEAR(w.mv.C(), OnASlantedTrack::kAngle, 1e-9);
}

// Peak |acceleration| of the braking, its positive jerk, while the halt runs.
struct Braking {
    double peakAcceleration = 0.0, peakDeceleration = 0.0, peakJerk = 0.0;
};

Braking Brake(Mover& mv, CountedCommand& halt) {
    Braking b;
    double last = mv.m->SetState().acceleration[0];
    const double dt = double(mv.period) * 1e-9;
    for (int k = 0; k < 20000 && halt.State() != kCommandDone && halt.State() != kCommandAborted; ++k) {
        mv.Cycle();
        const double a = mv.m->SetState().acceleration[0];
        b.peakAcceleration = std::max(b.peakAcceleration, a);
        b.peakDeceleration = std::max(b.peakDeceleration, -a);
        b.peakJerk = std::max(b.peakJerk, (a - last) / dt);
        last = a;
    }
    return b;
}

// Backwards along a straight track at 100 mm/s; the move's own limits are
// much softer than the Halt's.
struct RunningBackwards {
    RunningBackwards() : mv(280.0, -30.0, 0.0) {
        mv.m->SetOwnerId(7);
        mv.m->SetTrackResolver(&MoverTrackOfRoute);
        Join(mv, n.a);
    }
    void Start() {
        StartOnTrack(mv, n.a, 0.0, {100.0, 200.0, 200.0, 10000.0}, run);
        for (int k = 0; k < 1500; ++k) mv.Cycle();
        ASSERT_NEAR(mv.m->SetState().velocity[0], -100.0, 1e-6);
    }
    LinkedTrackObjects n;
    Mover mv;
    CountedCommand run;
};

TEST(MoverOnTrackHalt, AHaltBackwardsBrakesAtItsOwnLimits) {
    RunningBackwards w;
    w.Start();
    // L along X: +900 at most, -700 at least.
    CountedCommand halt;
    w.mv.m->Halt(halt.Ref(), MakeShared<free_test::BoxDynLimit>(LimitBox{-100, 100, -700, 900, -10000, 10000}));
    const Braking b = Brake(w.mv, halt);
    ASSERT_EQ(halt.Error(), 0) << std::hex << halt.Error();
    EXPECT_EQ(w.mv.m->SetState().velocity[0], 0.0);
    // Backwards the braking is a positive acceleration: L's bound on +X.
    EXPECT_NEAR(b.peakAcceleration, 900.0, 9.0);
}

TEST(MoverOnTrackHalt, HaltLimitsAndTheStopOverrideShapeATrackHalt) {
    {
        // Halt limits stronger than both the move and the HaltOnTrack.
        RunningBackwards w;
        const double limits[4] = {100.0, 3000.0, 3000.0, 100000.0};
        ASSERT_EQ(w.mv.m->WriteMoverParameter(0x050301F3u, 32, limits), S_OK_);
        w.Start();
        CountedCommand halt;
        w.mv.m->HaltOnTrack(halt.Ref(), {100.0, 500.0, 500.0, 10000.0});
        const Braking b = Brake(w.mv, halt);
        ASSERT_EQ(halt.Error(), 0) << std::hex << halt.Error();
        EXPECT_GT(b.peakAcceleration, 2000.0);
        EXPECT_LE(b.peakAcceleration, 3000.0 * (1 + 1e-9));
    }
    {
        // Forwards the override replaces the upper jerk bound of the halt.
        LinkedTrackObjects n;
        Mover mv(20.0, -30.0, 0.0);
        mv.m->SetOwnerId(7);
        mv.m->SetTrackResolver(&MoverTrackOfRoute);
        const double override = 2000.0;
        ASSERT_EQ(mv.m->WriteMoverParameter(0x050301DFu, 8, &override), S_OK_);
        Join(mv, n.a);
        CountedCommand run, halt;
        StartOnTrack(mv, n.a, 290.0, {100.0, 1000.0, 1000.0, 10000.0}, run);
        for (int k = 0; k < 1000; ++k) mv.Cycle();
        mv.m->HaltOnTrack(halt.Ref(), {100.0, 1000.0, 1000.0, 10000.0});
        const Braking b = Brake(mv, halt);
        ASSERT_EQ(halt.Error(), 0) << std::hex << halt.Error();
        EXPECT_LE(b.peakJerk, override * (1 + 1e-6));
        EXPECT_GT(b.peakJerk, 0.5 * override);
    }
}

// A (200 x 120, on track A at x 100 with its orientation) and a free B of
// the default size in one group: B's square (half side 109.6) may come to
// x 309.6 and y -60 of A's centre only with A's own size.
TEST(MoverOnTrackSize, TheTrackFootprintHasTheMoversSize) {
    LinkedTrackObjects n;
    const RtSharedPtr<GroupEntry> entry = MakeGroupEntry(0, true);
    for (const auto& tr : {n.a, n.b, n.c}) tr->groupEntry = entry;
    Mover a(100.0, -30.0, 0.0), b(600.0, -30.0, 0.0);
    a.m->SetOwnerId(7);
    b.m->SetOwnerId(8);
    a.m->SetTrackResolver(&MoverTrackOfRoute);
    const double width = 200.0, height = 120.0;
    ASSERT_EQ(a.m->WriteMoverParameter(position_limit_pid::kSizeX, 8, &width), S_OK_);
    ASSERT_EQ(a.m->WriteMoverParameter(position_limit_pid::kSizeY, 8, &height), S_OK_);
    for (Mover* mv : {&a, &b}) {
        CountedCommand add;
        ASSERT_TRUE(mv->m->AddToGroup(entry->table, add.Ref()));
    }
    Join(a, n.a);
    auto moveB = [&](double x, double y) {
        CountedCommand c;
        b.m->MoveToPosition(c.Ref(), FreeTarget(x, y));
        for (int k = 0; k < 20000 && c.State() != kCommandDone && c.State() != kCommandAborted; ++k) {
            a.Cycle();
            b.Cycle();
        }
        return c.Error();
    };
    EXPECT_EQ(moveB(300.0, -30.0), Code(0x98118186)) << "A reaches x 200";
    EXPECT_EQ(moveB(600.0, -175.0), 0);
    EXPECT_EQ(moveB(100.0, -175.0), 0) << "A reaches y -60 only";
    for (Mover* mv : {&b, &a}) {
        CountedCommand remove;
        mv->m->RemoveFromGroup(remove.Ref());
    }
}

// Parameter writes come from the object server's thread while the cycle
// plans: the size, halt limits and stop override reach the planners only in
// the next cycle, and a cleared value as cleared.
TEST(MoverParameterHandOver, SizeAndTrackLimitsReachThePlannersInTheNextCycle) {
    Mover mv;
    TrackMotionPlanner& track = mv.m->TrackPlanner();
    // A point inside 200 x 120 (and its circle, radius 116.6), outside the
    // default square and its circle (radius 109.6).
    const CPoint2D probe(99.0, 50.0);
    auto inXyFootprint = [&] { return mv.m->XyPlanner().CurrentFootprint()->Distance(probe) <= 0.0; };
    mv.Cycle();
    ASSERT_FALSE(inXyFootprint());
    const double width = 200.0, height = 120.0, override = 2000.0, limits[4] = {100.0, 3000.0, 2500.0, 1e5};
    ASSERT_EQ(mv.m->WriteMoverParameter(position_limit_pid::kSizeX, 8, &width), S_OK_);
    ASSERT_EQ(mv.m->WriteMoverParameter(position_limit_pid::kSizeY, 8, &height), S_OK_);
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050301DFu, 8, &override), S_OK_);
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050301F3u, 32, limits), S_OK_);
    EXPECT_EQ(track.FootprintWidth(), 155.0);
    EXPECT_EQ(track.FootprintHeight(), 155.0);
    EXPECT_FALSE(track.StopOverride());
    EXPECT_FALSE(track.HaltLimits());
    EXPECT_FALSE(inXyFootprint());
    // What the writer reads back is its own value at once.
    double back = 0.0;
    uint32_t length = 8;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050301DFu, &length, &back), S_OK_);
    EXPECT_EQ(back, override);

    mv.Cycle();
    EXPECT_EQ(track.FootprintWidth(), width);
    EXPECT_EQ(track.FootprintHeight(), height);
    ASSERT_TRUE(track.StopOverride());
    EXPECT_EQ(*track.StopOverride(), override);
    ASSERT_TRUE(track.HaltLimits());
    EXPECT_EQ(track.HaltLimits()->A, 3000.0);
    EXPECT_EQ(track.HaltLimits()->D, 2500.0);
    EXPECT_TRUE(inXyFootprint());

    ASSERT_EQ(mv.m->WriteMoverParameter(0x050301DFu, 0, nullptr), S_OK_);
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050301F3u, 0, nullptr), S_OK_);
    EXPECT_TRUE(track.StopOverride());
    mv.Cycle();
    EXPECT_FALSE(track.StopOverride());
    EXPECT_FALSE(track.HaltLimits());
    EXPECT_EQ(track.FootprintWidth(), width);
}

}  // namespace mover_on_track_c_and_halt_test
}  // namespace
