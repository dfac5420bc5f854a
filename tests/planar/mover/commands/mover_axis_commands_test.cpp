// The axis-style commands of a mover: the axis layer's records, checks and
// feedback through the execution ring, and an MC_MoveAbsolute on a track in
// axis setpoint generation against the single-axis executor on its own.
#include <cmath>

#include "mover_dispatch_fixture.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/support/axis_reference_move.h"
#include "planar/support/counting_status.h"
#include "planar/support/fake_mover_track.h"

namespace {
namespace mover_axis_commands_test {

constexpr uint32_t kMoveAbsolute = 4232, kMoveJog = 4263, kResetAxis = 4115, kSetHomingState = 180,
                   kCamExchange = 4188, kCamScaling = 4189, kHaltAxis = 4244;

struct AxisRows : MoverDispatch {
    int32_t SubmitMet(PlanarTestCommand& command) {
        int32_t result = -1;
        mover.Logger().Level() = tlVerbose;
        mover.ExecuteCommandMet(&result, McCommandRequest{&command, 3}, now);
        return result;
    }
    PlanarTestCommand& MoveAbsolute(double target, double v, double a, double d, double j, uint32_t size = 56) {
        PlanarTestCommand& c = Queue(kMoveAbsolute, size, 1);
        c.Put(0, target);
        const double limits[4] = {v, a, d, j};
        c.Put(8, limits);
        return c;
    }
    // Enabled, on a straight track from x = 0 and in axis setpoint
    // generation with the given {V, A, D, J}.
    void IntoAxisGeneration(const DynamicsLimits& limits) {
        Enable();
        CMoverMotion& motion = mover.Core().Motion();
        // What SAFEOP to OP would give it: the world stays in PREOP.
        motion.SetOwnerId(0x05030100);
        CountedCommand join;
        motion.JoinTrack(join.Ref(), track, {}, 1);
        for (int k = 0; k < 100 && join.State() != kCommandDone; ++k) Run(1);
        ASSERT_EQ(join.Error(), 0) << motion.SetState().position[0] << " " << motion.SetState().position[1] << " part "
                                   << motion.SetState().partId;
        ASSERT_EQ(motion.GetEffectiveModeRecord().mode, kModeOnTrack);
        motion.StartAxisSetpointGeneration(generation.Ref(), limits, 0);
        Run(2);
        ASSERT_EQ(motion.TrackPlanner().ActiveJobType(), kJobTypeAxisCommand) << std::hex << generation.Error();
    }
    const RtSharedPtr<FakeMoverTrack> track = MakeSharedInPlace<FakeMoverTrack>(3, 5000.0, 0.0);
    CountedCommand generation;
};

TEST_F(AxisRows, TheAxisTypesGoToTheExecutionRingAndMoveJogDoesNot) {
    for (uint32_t type : {173u, 174u, 4110u, 4188u, 4232u, 4244u, 4260u}) EXPECT_EQ(mover.GetCommandQueue(type), 1u) << type;
    EXPECT_EQ(mover.GetCommandQueue(kMoveJog), 2u);
    PlanarTestCommand& jog = Queue(kMoveJog, 64, 1, 6);
    EXPECT_EQ(Submit(jog), int32_t(0x98118143u));
    EXPECT_TRUE(jog.feedback.empty());
}

// Each failure is the result and, once the record's status exists, also
// its feedback.
TEST_F(AxisRows, RefusalsAreTheResultAndTheFeedback) {
    Enable();
    struct Case {
        const char* what;
        uint32_t type, size, kind;
        double position;
        uint16_t mode;
        int32_t code;
        bool feedback;
        uint32_t update = 0;
    };
    const Case cases[] = {
        {"MC_MoveAbsolute to a free mover", kMoveAbsolute, 56, 1, 0.0, 0, int32_t(0x98118151u), true},
        {"MC_MoveAbsolute of 57 bytes", kMoveAbsolute, 57, 1, 0.0, 0, int32_t(0x98118FE3u), false},
        {"MC_MoveAbsolute with another feedback kind", kMoveAbsolute, 56, 0x301, 0.0, 0, int32_t(0x98110705u), false},
        {"MC_Halt to a free mover", kHaltAxis, 48, 1, 0.0, 0, int32_t(0x98118151u), true},
        {"SetHomingState, mode 2 without a real position", kSetHomingState, 24, 1, 1e302, 2, int32_t(0x98118196u), true},
        {"SetHomingState, mode 2 at NaN", kSetHomingState, 24, 1, std::nan(""), 2, int32_t(0x98118196u), true},
        {"SetHomingState, mode 1 passes the position test", kSetHomingState, 24, 1, 1e302, 1, int32_t(0x98118151u), true},
        {"an unknown type", 4999, 16, 1, 0.0, 0, int32_t(0x98118143u), false},
        {"MC_Stop without its update channel", 4110, 40, 1, 0.0, 0, int32_t(0x98110705u), false, 0},
        {"MC_Stop with its channel to a free mover", 4110, 40, 1, 0.0, 0, int32_t(0x98118151u), true, 1},
        {"Bodeplot without its update channel", 4230, 16, 1, 0.0, 0, int32_t(0x98110705u), false, 0},
        {"MC_LimitMotion with its channel to a free mover", 4221, 72, 0x105, 0.0, 0, int32_t(0x98118151u), true, 4},
    };
    for (const Case& c : cases) {
        PlanarTestCommand& command = Queue(c.type, c.size, c.kind, c.update);
        command.Put(0, c.position);
        command.Put(8, c.mode);
        EXPECT_EQ(SubmitMet(command), c.code) << c.what;
        ASSERT_EQ(!command.feedback.empty(), c.feedback) << c.what;
        if (c.feedback) {
            EXPECT_EQ(command.LastState(), kCommandDone) << c.what;
            EXPECT_EQ(command.LastError(), c.code) << c.what;
        }
    }
}

TEST_F(AxisRows, ACamCommandNamingNoLegacyAxisIsRefused) {
    IntoAxisGeneration({100.0, 200.0, 200.0, 1000.0});
    // The mover itself answers no legacy NC axis interface; 0x0777 is no
    // object at all.
    for (uint32_t oid : {0x05030100u, 0x0777u}) {
        PlanarTestCommand& exchange = Queue(kCamExchange, 104, 0x102);
        exchange.Put(88, oid);
        EXPECT_EQ(SubmitMet(exchange), int32_t(0x9811071Au)) << std::hex << oid;
        ASSERT_FALSE(exchange.feedback.empty());
        EXPECT_EQ(exchange.LastState(), kCommandDone);
        EXPECT_EQ(exchange.LastError(), int32_t(0x9811071Au));
        PlanarTestCommand& scaling = Queue(kCamScaling, 96, 0x102);
        scaling.Put(32, oid);
        EXPECT_EQ(SubmitMet(scaling), int32_t(0x9811071Au)) << std::hex << oid;
        ASSERT_FALSE(scaling.feedback.empty());
        EXPECT_EQ(scaling.LastError(), int32_t(0x9811071Au));
    }
    // Kinds without a command on the axis pass their builder and end here.
    PlanarTestCommand& reset = Queue(kResetAxis, 16, 1);
    EXPECT_EQ(SubmitMet(reset), int32_t(0x98118143u));
    ASSERT_FALSE(reset.feedback.empty());
    EXPECT_EQ(reset.LastError(), int32_t(0x98118143u));
    EXPECT_EQ(generation.Error(), 0) << "the generation runs on";
}

TEST_F(AxisRows, MoveAbsoluteOnATrackFollowsTheAxisProfile) {
    const double axis[4] = {100.0, 200.0, 200.0, 1000.0};
    IntoAxisGeneration({axis[0], axis[1], axis[2], axis[3]});
    TrackMotionPlanner& planner = mover.Core().Motion().TrackPlanner();
    const MotionSummary start = planner.Summary();
    ASSERT_EQ(start.velocity, 0.0);
    const double move[4] = {80.0, 150.0, 120.0, 900.0};
    PlanarTestCommand& c = MoveAbsolute(250.0, move[0], move[1], move[2], move[3]);
    ASSERT_EQ(SubmitMet(c), 0);
    const int n = 6000;
    const std::vector<ReferenceSample> truth =
        RunReferenceMoveAbsolute(start.position, start.time, kCycle, n, axis, 250.0, move);
    ASSERT_EQ(truth.size(), size_t(n));
    double vmax = 0.0;
    for (int k = 0; k < n; ++k) {
        Run(1);
        const MotionSummary s = planner.Summary();
        ASSERT_NEAR(s.position, truth[k].position, 1e-9) << k;
        ASSERT_NEAR(s.velocity, truth[k].velocity, 1e-9) << k;
        ASSERT_NEAR(mover.Core().Motion().SetState().position[0], s.position, 1e-9) << "x along the track";
        vmax = std::fmax(vmax, std::fabs(s.velocity));
    }
    EXPECT_LE(vmax, move[0] + 1e-9);
    EXPECT_NEAR(planner.Summary().position, 250.0, 1e-9);
    EXPECT_EQ(planner.Summary().velocity, 0.0);
    ASSERT_FALSE(c.feedback.empty());
    EXPECT_EQ(c.LastState(), kCommandDone);
    EXPECT_EQ(c.LastError(), 0);
}

// GearInPosOnTrack resolves its master axis last: an object without IAxis
// finishes the command, which reaches nothing.
TEST_F(AxisRows, GearInPosOnTrackNeedsAMasterAxis) {
    Enable();
    PlanarTestCommand& gear = Queue(mover_command::kGearInPosOnTrack, 120, kFeedbackKindSyncCommand);
    gear.Put(0, uint32_t(0x0777));
    const double dynamics[4] = {1e300, 1e300, 1e300, 1e300};
    gear.Put(8, dynamics);
    gear.Put(48, 0.5);
    gear.Put(56, 2500.0);
    gear.Put(96, uint16_t(3));
    EXPECT_EQ(Submit(gear), 0);
    EXPECT_EQ(Logged("GearInPosOnTrack: masterAxis (0x00000777), masterSynPos 2500.000, limitVADJ (#Default, "
                     "#Default, #Default, #Default), gap 0.000, syncTolDist 0.500, allowedSlaveSyncDir Both"),
              1u);
    EXPECT_EQ(Logged("Slave sync pos: position 0.000, track ? (0x00000000), direction NonModulo, turns 0, modTol 0.000."), 1u);
    ASSERT_FALSE(gear.feedback.empty());
    EXPECT_EQ(gear.LastError(), int32_t(0x98118169u));
    EXPECT_EQ(gear.Field<uint64_t>(gear.feedback.size() - 1, 8), kDetailFailed);
}

}  // namespace mover_axis_commands_test
}  // namespace
