/*
 * Steps one or two planar mover motion objects by hand, a millisecond per cycle, and checks
 * parameters, mode changes, moves, external setpoints, coupling and groups. A command reports
 * through its CountedCommand: the refusals tested here are final as soon as the call returns,
 * while a move needs cycles to finish. Mode changes are first pending, which Mode() already shows,
 * and reach CurrentModeRecord() in a cycle, so many tests cycle once more before they read it.
 * Angles are degrees in the parameter interface but radians in commands and in the set state. Each
 * test builds its own movers, so no state passes between tests.
 */
#include "planar/mover/motion/mover_motion.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "mover_motion_support.h"
#include "ortelia/ortelia.h"

namespace {
namespace mover_motion_test {

using namespace motion_test;
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(MoverMotionObject, FreshObjectAndItsParameters) {
    Mover mv;
    const MotionModeRecord r = mv.Mode();
    EXPECT_EQ(r, (MotionModeRecord{101, 2, 1, 1, 1, 2, 0}));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mv.m->SetState().position[i], 0.0);
    EXPECT_EQ(mv.m->SetState().partId, 0u);
    EXPECT_EQ(mv.m->GetSlotOwnerIdentity(), 302u);
    mv.m->SetOwnerId(7);
    // The owner id goes into the upper 32 bits and the fixed 302 stays in the lower ones, so
    // setting an owner keeps the lower half of the identity unchanged.
    EXPECT_EQ(mv.m->GetSlotOwnerIdentity(), 302u | (uint64_t(7) << 32));

    double max[6];
    // The length is in and out, in bytes: it gives the room for six doubles here and is set afresh
    // before each read.
    uint32_t len = 48;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050300D4, &len, max), 0);
    const double expected[6] = {kInf, kInf, 10.0, 6.0, 6.0, 11.0};
    for (int i = 0; i < 6; ++i) {
        // Infinite elements need an exact comparison, because the difference of two infinities is
        // NaN and lies within no tolerance. The finite angles have been through radians and back,
        // so they may be off by rounding.
        if (std::isinf(expected[i])) {
            EXPECT_EQ(max[i], expected[i]);
        } else {
            EXPECT_NEAR(max[i], expected[i], 1e-12) << i;
        }
    }
    double size = 0;
    len = 8;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050300B2, &len, &size), 0);
    EXPECT_EQ(size, 155.0);

    // A degree value written twice from one buffer stores the same radians.
    const double period = 360.0;
    // Two passes show that the write converts a copy. Converting the caller's buffer in place
    // would turn 360 into 2 pi in the first pass and store about 0.11 in the second.
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(mv.m->WriteMoverParameter(0x05030107, 8, &period), 0);
        EXPECT_EQ(period, 360.0);
        // The reader lives for one pass of the loop, so none is open when the next write changes
        // the set.
        ParameterSetReader<MotionPositionLimitBuffer> limits(mv.m->PositionLimitSet());
        EXPECT_NEAR(limits->values.cModulo.Value(), 2 * kPi, 1e-14);
    }
    double back = 0;
    len = 8;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x05030107, &len, &back), 0);
    EXPECT_NEAR(back, 360.0, 1e-12);

    // A NaN element passes unconverted.
    double minimum[6] = {-kInf, -kInf, -1.0, std::nan(""), -6.0, -11.0};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300D3, 48, minimum), 0);
    len = 48;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050300D3, &len, minimum), 0);
    EXPECT_TRUE(std::isnan(minimum[3]));
    EXPECT_NEAR(minimum[5], -11.0, 1e-12);
}

TEST(MoverMotionObject, SpecialParameterIdsAndLengths) {
    Mover mv;
    // Nine doubles are 72 bytes, the longest parameter in the table.
    double buffer[9];
    struct Row {
        uint32_t id;
        uint32_t given;
        int32_t code;
        uint32_t length;
    };
    // The last column is the length after the call. A buffer that is too short gets the needed
    // size back (16 given, 72 returned), an unset or empty parameter gives 0 with success, and an
    // unknown id leaves the length as it was.
    const Row rows[] = {
        {0x050301DF, 8, 0, 0},                       // unset optional
        {0x05030180, 16, Code(0x98110705), 72},      // too short
        {0x05030179, 8, 0, 8},                       // track planner value
        {0x050301E3, 0, 0, 0},                       // no blocking ids
        {0x0503FFFF, 8, Code(0x98110703), 8},        // no set, no special id
    };
    for (const Row& row : rows) {
        uint32_t len = row.given;
        EXPECT_EQ(mv.m->ReadMoverParameter(row.id, &len, buffer), row.code) << std::hex << row.id;
        EXPECT_EQ(len, row.length) << std::hex << row.id;
    }
    const double limits[4] = {1, 2, 3, 4};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050301F3, 32, limits), 0);
    // Length 0 on this 32-byte parameter gives the code that a null source gets below, not the
    // code for a short length that the 16-byte write gets. The empty id list in the table accepts
    // 0, as it has nothing to copy.
    uint32_t len = 0;
    EXPECT_EQ(mv.m->ReadMoverParameter(0x050301F3, &len, buffer), Code(0x98110706));
    len = 32;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050301F3, &len, buffer), 0);
    EXPECT_EQ(buffer[3], 4.0);
    EXPECT_EQ(mv.m->WriteMoverParameter(0x050301F3, 16, limits), Code(0x98110705));
    EXPECT_EQ(mv.m->WriteMoverParameter(0x050300B2, 8, nullptr), Code(0x98110706));
}

// Before the first successful commit a write is stored without a check against the rest, so the
// bad part number is accepted and found only by the commit. Once the sets are live, the write
// itself is checked and refused.
TEST(MoverMotionObject, CommitValidatesAndARefusedWriteKeepsTheActiveSet) {
    Mover mv;
    // An initial position on a part that does not exist (no environment).
    const uint32_t part = 5;
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300E0, 4, &part), 0);
    EXPECT_EQ(mv.m->CommitMoverParameterSets(true), Code(0x9811070B));
    // The failure cleared the live flags: the next commit runs.
    const uint32_t none = 0;
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300E0, 4, &none), 0);
    // The first three values are lengths, the last three degrees. Only the object's own copy
    // becomes radians: element 5 still reads 4.0 in this array, while the set state gets about
    // 0.0698.
    double initial[6] = {10, 20, 1, 2, 3, 4};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300B5, 48, initial), 0);
    EXPECT_EQ(initial[5], 4.0);
    ASSERT_EQ(mv.m->CommitMoverParameterSets(true), 0);
    EXPECT_EQ(mv.m->SetState().position[0], 10.0);
    EXPECT_NEAR(mv.m->SetState().position[5], 4 * kDeg, 1e-15);
    EXPECT_NEAR(mv.m->SetState().position[3], 2 * kDeg, 1e-15);
    // The sets are live after a successful commit, so committing them again is refused with a code
    // of its own.
    EXPECT_EQ(mv.m->CommitMoverParameterSets(true), Code(0x98110712));

    // Live now: a default XY path above the maximum is refused and the active
    // buffer keeps its values.
    const DynamicsBlock tooFast{200, 200, 200, 1000};
    EXPECT_EQ(mv.m->WriteMoverParameter(0x050300CC, 32, &tooFast), Code(0x9811070B));
    DynamicsBlock active{};
    uint32_t len = 32;
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050300CC, &len, &active), 0);
    EXPECT_EQ(active.v, 100.0);
    // This block differs from the refused one in its first value alone, 50 instead of 200, so it
    // is the velocity that decided the refusal.
    const DynamicsBlock slower{50, 200, 200, 1000};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300CC, 32, &slower), 0);
    ASSERT_EQ(mv.m->ReadMoverParameter(0x050300CC, &len, &active), 0);
    EXPECT_EQ(active.v, 50.0);
    // Angular dynamics cross the interface in degrees.
    const DynamicsBlock cMax{360, 720, 720, 3600};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300B9, 32, &cMax), 0);
    ParameterSetReader<DynamicsParameterBuffer> dynamics(mv.m->DynamicsSet());
    EXPECT_NEAR(dynamics->Max(MoverDynamicsParameters::kC).v, 2 * kPi, 1e-12);
}

// A start angle is split into whole turns and a rest: 7.0 gives one turn and 0.7168, and -3 pi / 2
// + 0.05 gives turn -1 and pi / 2 + 0.05. The mode depends on the distance to the nearest quarter
// turn: 0.1 rad is 5.7 degrees, inside the 11 degree window (101), while 0.25 rad is 14.3 degrees,
// outside it (106).
TEST(MoverMotionObject, InitialisationByC) {
    struct Row {
        double c;
        int64_t turns;
        double angle;
        uint16_t mode;
    };
    const Row rows[] = {
        {7.0, 1, 7.0 - 2 * kPi, 106},  // 41 degrees off the quarter turn
        {0.25, 0, 0.25, 106},
        {kPi / 2 + 0.1, 0, kPi / 2 + 0.1, 101},
        {-3 * kPi / 2 + 0.05, -1, kPi / 2 + 0.05, 101},
    };
    for (const Row& row : rows) {
        Mover mv(0, 0, row.c);
        EXPECT_EQ(mv.m->TurnCount(), row.turns) << row.c;
        EXPECT_NEAR(mv.m->XyPlanner().Pose().c, row.angle, 1e-12) << row.c;
        if (row.c == 7.0) {
            // A literal, so that this check does not depend on the same 2 pi expression as the
            // row.
            EXPECT_NEAR(mv.m->XyPlanner().Pose().c, 0.7168146928, 1e-10);
        }
        EXPECT_EQ(mv.Mode().mode, row.mode) << row.c;
        mv.Cycle();
        mv.Cycle();
        EXPECT_EQ(mv.m->CurrentModeRecord().mode, row.mode) << row.c;
        // The set state carries the continuous angle, 7.0 and not 0.7168. Cycling at rest must not
        // make it jump by a turn.
        EXPECT_NEAR(mv.C(), row.c, 1e-12) << row.c;
        EXPECT_EQ(mv.m->TurnCount(), row.turns) << row.c;
    }
}

TEST(MoverMotionCycle, SameTimeTwiceAndPendingFields) {
    Mover mv(10, 20, 0.05);
    mv.Cycle();
    const MoverSetState before = mv.m->SetState();
    const MotionModeRecord mode = mv.m->CurrentModeRecord();
    // A second call with the same time must change nothing. Coupling relies on this, since a
    // slave's cycle has already advanced its master when the master's own call comes.
    mv.m->MoverMotionCycle(mv.now);
    EXPECT_EQ(std::memcmp(&before, &mv.m->SetState(), sizeof before), 0);
    EXPECT_EQ(mv.m->CurrentModeRecord(), mode);

    // Zero fields in a posted record mean no change, so only the fourth field, a, is replaced. The
    // merged record is visible through Mode() at once and becomes the current one in the next
    // cycle.
    mv.m->PostRecord({0, 0, 0, 3, 0, 0, 0});
    MotionModeRecord expected = mode;
    expected.a = 3;
    EXPECT_EQ(mv.Mode(), expected);
    mv.Cycle();
    EXPECT_EQ(mv.m->CurrentModeRecord(), expected);

    // A pending resync answers the default record before the cycle runs.
    mv.m->AbortAllMotion(0, CommandRef());
    EXPECT_EQ(mv.Mode(), kDefaultModeRecord);
    CountedCommand done;
    // This second abort is given while the first still waits for its cycle. One cycle completes
    // it, without an error because its code is 0, and the position stays at 10.
    mv.m->AbortAllMotion(0, done.Ref());
    mv.Cycle();
    EXPECT_EQ(done.State(), kCommandDone);
    EXPECT_EQ(done.Error(), 0);
    EXPECT_EQ(mv.m->CurrentModeRecord(), kDefaultModeRecord);
    EXPECT_EQ(mv.m->SetState().position[0], 10.0);
}

TEST(MoverMotionCycle, AbortAllMotionStopsEveryPlannerAndResyncs) {
    Mover mv(0, 0, 0);
    mv.Cycle();
    CountedCommand x, z, done;
    SingleCoordinateCommand move;
    move.value = 100;
    mv.m->MoveX(x.Ref(), move);
    move.value = 5;
    mv.m->MoveZ(z.Ref(), move);
    // 200 cycles are 0.2 s, enough to be under way and too short for X to reach 100, so the abort
    // meets a real motion.
    for (int k = 0; k < 200; ++k) mv.Cycle();
    ASSERT_TRUE(mv.m->IsMoving());
    mv.m->AbortAllMotion(0x98114550u, done.Ref());
    EXPECT_EQ(mv.Mode(), kDefaultModeRecord);
    mv.Cycle();
    mv.Cycle();
    EXPECT_EQ(done.State(), kCommandDone);
    EXPECT_NE(x.State(), kCommandActive);
    EXPECT_NE(z.State(), kCommandActive);
    EXPECT_FALSE(mv.m->IsMoving());
    EXPECT_EQ(mv.m->CurrentModeRecord(), kDefaultModeRecord);
    // At rest where the stop left it, now on the XY planner.
    const double at = mv.m->SetState().position[0];
    EXPECT_GT(at, 0.0);
    EXPECT_LT(at, 100.0);
    mv.Cycle();
    // Compared exactly: at rest the XY planner repeats the position it took over, without drift.
    EXPECT_EQ(mv.m->SetState().position[0], at);
    EXPECT_EQ(mv.m->SetState().velocity[0], 0.0);
    EXPECT_EQ(mv.m->XyPlanner().Pose().x, at);
}

TEST(MoverMotionCycle, SwitchToSingleAxesWhileTheXyPlannerMovesIsBusy) {
    Mover mv;
    CountedCommand move;
    mv.m->MoveToPosition(move.Ref(), {50, 0, 0, 0, free_test::Limits(100, 500, 5000), 1, kDirectionShortestWay, 0});
    mv.Cycle();
    // The switch needs the XY planner at rest. The refusal is the return value itself, and the
    // path assignment and the running move stay as they were.
    EXPECT_EQ(mv.m->SwitchXYToSingleAxes(), Code(0x98118185));
    EXPECT_EQ(mv.Mode().xy, kAssignPath);
    EXPECT_TRUE(mv.m->IsMoving());
    EXPECT_EQ(mv.m->GetMotionStatusBits() & 0x0F, 0x0F);
}

TEST(MoverMotionFree, CTargetsOfAPathMove) {
    {
        // 350 degrees to 10 the shortest way: continuous 370.
        Mover mv(0, 0, 350 * kDeg);
        CountedCommand c;
        // The fourth value is C in radians; the last three are the use of the orientation, the
        // direction and the extra turns. From 350 degrees the way to 10 is +20, hence 370: the
        // result is not wrapped back to 10.
        mv.m->MoveToPosition(c.Ref(), {20, 0, 0, 10 * kDeg, free_test::Limits(100, 500, 5000), 1, 2, 0});
        ASSERT_GT(mv.RunUntilFinal(c), 0);
        EXPECT_EQ(c.Error(), 0);
        EXPECT_NEAR(mv.C(), 370 * kDeg, 1e-9);
        EXPECT_NEAR(mv.m->SetState().position[0], 20.0, 1e-9);
        EXPECT_EQ(mv.Mode().c, kAssignPath);
    }
    struct Row {
        double start;
        double target;
        uint8_t orientation;
        uint16_t direction;
        int32_t turns;
        uint32_t code;
    };
    // In the first row both ends lie within 11 degrees of a quarter turn, 10 from 0 and 80 from
    // 90. It is refused all the same, because the way between them is not inside a window.
    const Row rows[] = {
        {10, 80, 1, 2, 0, 0x98118182},  // would leave the +-11 degree window
        {10, 20, 1, 0, 2, 0x9811818D},  // NonModulo with turns
        {10, 20, 1, 5, 0, 0x98118F73},  // no such direction
    };
    for (const Row& row : rows) {
        Mover mv(0, 0, row.start * kDeg);
        CountedCommand c;
        mv.m->MoveToPosition(c.Ref(), {5, 0, 0, row.target * kDeg, {}, row.orientation, row.direction, row.turns});
        // A refusal is final without any cycle, and it counts as done with an error, not as
        // aborted.
        EXPECT_EQ(c.State(), kCommandDone);
        EXPECT_EQ(c.Error(), Code(row.code)) << row.target;
    }
    // Not free: the wrong mode with its detail.
    Mover rotated(0, 0, 0.25);
    CountedCommand c;
    rotated.m->MoveToPosition(c.Ref(), {5, 0, 0, 0, {}, 1, 2, 0});
    EXPECT_EQ(c.Error(), Code(0x98118151));
    // The upper half of the detail word holds the mode the mover was really in, 106 here.
    EXPECT_EQ(c.Detail().word, 2u | (uint64_t(106) << 32));
}

TEST(MoverMotionFree, MoveWithoutOrientationLeavesCSingleAndWhereItWas) {
    Mover mv(0, 0, 5 * kDeg);
    CountedCommand c;
    // With the orientation unused, the target's C of 0 is ignored: C keeps its 5 degrees and goes
    // to its single-axis planner, whereas a move with orientation leaves it on the path.
    mv.m->MoveToPosition(c.Ref(), {30, 40, 0, 0, free_test::Limits(100, 500, 5000), 0, 2, 0});
    ASSERT_GT(mv.RunUntilFinal(c), 0);
    EXPECT_EQ(mv.m->CurrentModeRecord().c, kAssignSingle);
    EXPECT_NEAR(mv.C(), 5 * kDeg, 1e-12);
    EXPECT_NEAR(mv.m->SetState().position[1], 40.0, 1e-9);
}

TEST(MoverMotionFree, SetPositionAndModes) {
    Mover mv;
    // 0.5 rad is 28.6 degrees, outside the window, so the mode is 106 at once, before a cycle. The
    // set state follows in the next cycle.
    const MotionResult r = mv.m->SetPositionCommand({1, 2, 0, 0.5});
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(mv.Mode().mode, 106);
    mv.Cycle();
    EXPECT_EQ(mv.m->SetState().position[1], 2.0);
    EXPECT_NEAR(mv.C(), 0.5, 1e-15);
    // Without an environment part 9 does not exist, and the whole command is refused.
    const MotionResult bad = mv.m->SetPositionCommand({1, 2, 9, 0.0});
    EXPECT_FALSE(bad.accepted);
    EXPECT_EQ(bad.code, Code(0x98118192));
}

TEST(MoverMotionRotation, CMovesReturnToFreeOrStayRotated) {
    struct Row {
        double target;  // degrees
        uint16_t mode;
        int64_t turns;
        double planner;  // degrees
        uint16_t cAssignment;
    };
    // 92 is 2 degrees from a quarter turn, so the mover is free again. 400 is one turn plus 40,
    // far from any quarter turn, so it stays rotated; the C planner then holds 40 while the set
    // state still reads 400.
    const Row rows[] = {
        {92, 101, 0, 92, 1},
        {400, 106, 1, 40, 2},
        {5, 101, 0, 5, 1},  // inside the window: X and Y go single too
    };
    for (const Row& row : rows) {
        Mover mv;
        CountedCommand c;
        SingleCoordinateCommand move;
        move.value = row.target * kDeg;
        move.kind = kSingleAbsolute;
        move.limit = free_test::Limits(10, 100, 1000);
        mv.m->MoveC(c.Ref(), move);
        ASSERT_GT(mv.RunUntilFinal(c), 0) << row.target;
        EXPECT_EQ(c.Error(), 0);
        mv.Cycle();
        EXPECT_EQ(mv.m->CurrentModeRecord().mode, row.mode) << row.target;
        EXPECT_EQ(mv.m->TurnCount(), row.turns) << row.target;
        EXPECT_NEAR(mv.m->CPlanner().GetHoldState().position, row.planner * kDeg, 1e-9) << row.target;
        EXPECT_EQ(mv.m->CurrentModeRecord().c, row.cAssignment) << row.target;
        EXPECT_NEAR(mv.C(), row.target * kDeg, 1e-9) << row.target;
        if (row.target == 5) {
            EXPECT_EQ(mv.m->CurrentModeRecord().xy, kAssignSingle);
        }
    }
}

TEST(MoverMotionRotation, WideWindowNeverLeaves) {
    Mover mv;
    double minimum[6] = {-kInf, -kInf, -1, -6, -6, -45};
    double maximum[6] = {kInf, kInf, 10, 6, 6, 45};
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300D3, 48, minimum), 0);
    ASSERT_EQ(mv.m->WriteMoverParameter(0x050300D4, 48, maximum), 0);
    // Windows of 45 degrees to both sides of the four quarter turns cover the full circle, so no
    // angle is outside, not even the start of 0.3 rad (17 degrees) that the default window would
    // exclude. The arguments are radians, the limits written above degrees.
    for (double target : {0.0, 1.0, 3.0, -7.0})
        for (uint16_t kind : {kSingleAbsolute, kSingleVelocity}) EXPECT_FALSE(mv.m->LeavesFreeOrientationWindow(0.3, target, kind));
}

TEST(MoverMotionSingle, ClampsPushesAndRefusals) {
    Mover mv;
    // A slightly-too-fast angular velocity is clamped without a log line.
    EXPECT_EQ(mv.m->ClampTargetVelocity(1.0 + 1e-13, 1.0, true), 1.0);
    // The limit applies to the magnitude and the sign is kept, so -50 under 20 becomes -20.
    EXPECT_EQ(mv.m->ClampTargetVelocity(-50, 20, false), -20.0);
    EXPECT_EQ(mv.m->ClampTargetVelocity(5, 20, false), 5.0);

    CountedCommand ramp, force, feedback;
    // The two bad pushes get codes for their values although the hardware has not answered for
    // them either, so the values are checked before the feedback.
    mv.m->PushZ(ramp.Ref(), {10, 0});
    EXPECT_EQ(ramp.Error(), Code(0x98118140));
    mv.m->PushZ(force.Ref(), {std::nan(""), 1});
    EXPECT_EQ(force.Error(), Code(0x98118148));
    mv.m->PushA(feedback.Ref(), {1, 1});  // the hardware has not answered yet
    EXPECT_EQ(feedback.Error(), Code(0x98118F51));

    // MoveVelocityZ above V runs at V (the command's 5 under the maximum 10).
    CountedCommand vz;
    SingleCoordinateCommand v;
    v.value = 50;
    v.kind = kSingleVelocity;
    v.limit = free_test::Limits(5, 50, 500);
    mv.m->MoveZ(vz.Ref(), v);
    // 0.4 s is enough for the speed to settle at the command's limit of 5 instead of the requested
    // 50.
    for (int k = 0; k < 400; ++k) mv.Cycle();
    EXPECT_NEAR(mv.m->SetState().velocity[2], 5.0, 1e-9);

    // Relative Z with no valid state targets NaN: refused by the planner.
    mv.m->PostRecord({0, 0, 3, 0, 0, 0, 0});
    CountedCommand external;
    mv.m->MoveZ(external.Ref(), v);
    EXPECT_EQ(external.Error(), Code(0x98118185));

    // MoveX outside Free.
    Mover rotated(0, 0, 0.25);
    CountedCommand x;
    rotated.m->MoveX(x.Ref(), {});
    EXPECT_EQ(x.Error(), Code(0x98118151));
}

TEST(MoverMotionExternal, RingCapacityAndStartRules) {
    Mover mv;
    MoverSetState record{};
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        record.time = (i + 1) * kMs;
        accepted += mv.m->PushExternalSetpoint(record) ? 1 : 0;
    }
    // No cycle runs, so nothing empties the ring: it takes 19 records and counts the twentieth as
    // an overflow. That refused record is still remembered as the last setpoint, with its time of
    // 20 ms.
    EXPECT_EQ(accepted, 19);
    EXPECT_EQ(mv.m->ExternalSetpoints().OverflowCount(), 1u);
    EXPECT_EQ(mv.m->LastExternalSetpoint().time, 20 * kMs);

    for (uint16_t mode : {0, 3}) {
        CountedCommand c;
        mv.m->StartExternalSetpointGeneration(c.Ref(), mode, 0, CommandRef());
        EXPECT_EQ(c.Error(), Code(0x98118148)) << mode;
    }
    {
        Mover moving;
        CountedCommand move, c;
        moving.m->MoveToPosition(move.Ref(), {50, 0, 0, 0, free_test::Limits(100, 500, 5000), 1, 2, 0});
        moving.Cycle();
        moving.m->StartExternalSetpointGeneration(c.Ref(), 1, 0, CommandRef());
        EXPECT_EQ(c.Error(), Code(0x98118185));
    }
    // Relative: stays Free, flag set, records added to the planned state.
    Mover rel(100, 50, 0);
    rel.Cycle();
    CountedCommand start;
    rel.m->StartExternalSetpointGeneration(start.Ref(), 2, rel.now, CommandRef());
    EXPECT_EQ(start.State(), kCommandDone);
    EXPECT_TRUE(rel.m->SuperimposedExternal());
    EXPECT_EQ(rel.Mode().mode, 101);
    CountedCommand again;
    // The mode is still 101, so it is the superimposed flag that makes a second start fail.
    rel.m->StartExternalSetpointGeneration(again.Ref(), 2, rel.now, CommandRef());
    EXPECT_EQ(again.Error(), Code(0x98118151));
    MoverSetState offset{};
    // Five records for three cycles, so the ring does not run dry. The offset is added to the
    // planned position and not summed up over the cycles: 100 + 0.5 stays 100.5.
    for (int k = 1; k <= 5; ++k) {
        offset.time = rel.now + k * kMs;
        offset.position[0] = 0.5;
        ASSERT_TRUE(rel.m->PushExternalSetpoint(offset));
    }
    for (int k = 0; k < 3; ++k) rel.Cycle();
    EXPECT_NEAR(rel.m->SetState().position[0], 100.5, 1e-9);
    EXPECT_NEAR(rel.m->SetState().position[1], 50.0, 1e-12);
    EXPECT_EQ(rel.m->CurrentModeRecord().mode, 101);
}

TEST(MoverMotionExternal, AnErrorStopEndsTheSourceWithItsCode) {
    for (uint32_t code : {0u, 0x98114550u}) {
        Mover mv(10, 10, 0);
        mv.Cycle();
        CountedCommand start, source;
        mv.m->StartExternalSetpointGeneration(start.Ref(), 1, mv.now, source.Ref());
        mv.Cycle();
        mv.m->AbortAllMotion(code, CommandRef());
        mv.Cycle();
        // An abort without a code ends the source as aborted; one with a code ends it as done with
        // that error. In both cases the source's status becomes final exactly once.
        if (code == 0) {
            EXPECT_EQ(source.State(), kCommandAborted);
        } else {
            EXPECT_EQ(source.State(), kCommandDone);
            EXPECT_EQ(source.Error(), Code(code));
        }
        EXPECT_EQ(source.status->finals, 1);
    }
}

TEST(MoverMotionExternal, AbsoluteSetpointsEndInFree) {
    Mover mv(10, 10, 0);
    mv.Cycle();
    CountedCommand start, source;
    // Two statuses with different lives: the first is done as soon as generation has started, the
    // source's belongs to the generation itself.
    mv.m->StartExternalSetpointGeneration(start.Ref(), 1, mv.now, source.Ref());
    EXPECT_EQ(start.State(), kCommandDone);
    EXPECT_EQ(mv.Mode(), (MotionModeRecord{105, 3, 3, 3, 3, 3, 0}));
    MoverSetState s{};
    // Position and velocity agree: 10 per second is 0.01 per 1 ms cycle, so five cycles lead from
    // 10 to 10.05.
    for (int k = 1; k <= 10; ++k) {
        s.time = mv.now + k * kMs;
        s.position[0] = 10.0 + 0.01 * k;
        s.velocity[0] = 10.0;
        s.position[1] = 10.0;
        mv.m->PushExternalSetpoint(s);
    }
    for (int k = 0; k < 5; ++k) mv.Cycle();
    EXPECT_NEAR(mv.m->SetState().position[0], 10.05, 1e-9);
    CountedCommand stop;
    mv.m->StopExternalSetpointGeneration(stop.Ref(), mv.now);
    // The stop has to brake from a speed of 10, so the mode changes some cycles later. The bound
    // turns a stop that never ends into a failed check instead of an endless loop.
    for (int k = 0; k < 2000 && mv.m->CurrentModeRecord().mode == 105; ++k) mv.Cycle();
    EXPECT_EQ(mv.m->CurrentModeRecord(), (MotionModeRecord{101, 2, 1, 1, 1, 2, 0}));
    EXPECT_EQ(stop.State(), kCommandDone);
    const double x = mv.m->SetState().position[0];
    mv.Cycle();
    EXPECT_EQ(mv.m->SetState().position[0], x);
}

TEST(MoverMotionCoupling, SlaveFollowsTheMasterAtItsOffset) {
    Mover master(100, 0, 0), slave(250, 5, 0);
    master.Cycle();
    slave.Cycle();
    CountedCommand couple;
    slave.m->CoupleTo(master.m, couple.Ref());
    ASSERT_EQ(couple.State(), kCommandDone);
    // The offset is slave minus master at the moment of coupling: 250 - 100 = 150 in X and 5 - 0 =
    // 5 in Y.
    EXPECT_EQ(slave.m->CouplingOffsets()[0], 150.0);
    EXPECT_EQ(slave.m->CouplingOffsets()[1], 5.0);
    CountedCommand move;
    master.m->MoveToPosition(move.Ref(), {130, 0, 0, 0, free_test::Limits(100, 500, 5000), 1, 2, 0});
    for (int k = 0; k < 300; ++k) {
        // The slave's cycle advances the master; the master's own call then
        // does nothing.
        slave.Cycle();
        master.Cycle();
        // Exact also while the master moves, since the slave is computed from the master's state
        // of the same cycle. A slave one cycle behind would fail here.
        EXPECT_EQ(slave.m->SetState().position[0], master.m->SetState().position[0] + 150.0);
    }
    EXPECT_EQ(slave.m->CurrentModeRecord().mode, 110);
    CountedCommand wrong;
    master.m->Decouple(wrong.Ref());
    EXPECT_EQ(wrong.Error(), Code(0x98118151));
    EXPECT_EQ(wrong.Detail().word, 2u | (uint64_t(101) << 32));
    // Only the master is cycled to the end of its move. One slave cycle then catches up, because
    // the slave's place is the master's plus the offset: 130 + 150 = 280.
    master.RunUntilFinal(move);
    slave.Cycle();
    CountedCommand decouple;
    slave.m->Decouple(decouple.Ref());
    EXPECT_EQ(decouple.State(), kCommandDone);
    slave.Cycle();
    EXPECT_EQ(slave.m->CurrentModeRecord(), kDefaultModeRecord);
    EXPECT_NEAR(slave.m->SetState().position[0], 280.0, 1e-9);
}

TEST(MoverMotionGroup, AddTwiceIsDoneWithoutThePlannersAndRemoveLeaves) {
    Mover mv;
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    CountedCommand add, again, remove;
    EXPECT_TRUE(mv.m->AddToGroup(table, add.Ref()));
    EXPECT_EQ(add.State(), kCommandDone);
    EXPECT_TRUE(mv.m->XyPlanner().CurrentReserved());
    // Adding the mover again to the table it is already in succeeds. No cycle runs in this test,
    // so at rest joining and leaving complete within the call.
    EXPECT_TRUE(mv.m->AddToGroup(table, again.Ref()));
    EXPECT_EQ(again.State(), kCommandDone);
    EXPECT_TRUE(mv.m->RemoveFromGroup(remove.Ref()));
    EXPECT_EQ(remove.State(), kCommandDone);
    EXPECT_FALSE(mv.m->XyPlanner().CurrentReserved());
    EXPECT_FALSE(mv.m->Group());
}

TEST(MoverMotionTrack, NoTrackRecordBeforeATrackPlanner) {
    Mover mv;
    const TrackPositionState s = mv.m->ReadTrackPositionState();
    EXPECT_EQ(s.trackId, -1);
    // NaN compares unequal to itself, so these fields need isnan.
    EXPECT_TRUE(std::isnan(s.position) && std::isnan(s.velocity) && std::isnan(s.acceleration));
}

}  // namespace mover_motion_test
}  // namespace

namespace {
namespace mover_motion_allocation_test {

using namespace motion_test;

// The cycle allocates nothing at rest, during an XY move, during a MoveX and
// with external setpoints fed every cycle.
TEST(MoverMotionCycle, NoAllocationOverTenToTheFiveCycles) {
    for (int scenario = 0; scenario < 4; ++scenario) {
        Mover mv;
        mv.Cycle();
        CountedCommand c;
        if (scenario == 1) {
            // So far away that the move cannot end during the count: 100000 cycles are 100 s,
            // about 10000 units at a speed of 100.
            mv.m->MoveToPosition(c.Ref(), {1e9, 0, 0, 0, free_test::Limits(100, 500, 5000), 1, 2, 0});
        } else if (scenario == 2) {
            SingleCoordinateCommand x;
            x.value = 1e9;
            mv.m->MoveX(c.Ref(), x);
        } else if (scenario == 3) {
            mv.m->StartExternalSetpointGeneration(c.Ref(), 2, mv.now, CommandRef());
        }
        // These cycles let the command start up, so that what it allocates at the beginning is not
        // counted.
        for (int k = 0; k < 10; ++k) mv.Cycle();
        MoverSetState s{};
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int k = 0; k < 100000; ++k) {
            if (scenario == 3) {
                // The push comes before the cycle that advances the time by 1 ms, so each record
                // lies 1 ms ahead of the cycle that follows it.
                s.time = mv.now + 2 * kMs;
                s.position[0] = 1e-3 * double(k % 1000);
                mv.m->PushExternalSetpoint(s);
            }
            mv.Cycle();
        }
        EXPECT_EQ(OrteliaGetMemStats().allocations, before) << scenario;
        if (scenario == 1 || scenario == 2) {
            // Shows that the planner was still working at the end, so the count covers a moving
            // mover and not one at rest.
            EXPECT_TRUE(mv.m->IsMoving());
        }
    }
}

}  // namespace mover_motion_allocation_test
}  // namespace
