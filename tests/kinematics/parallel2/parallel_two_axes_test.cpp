// The planar parallel two-axis classes on the shared core: their closed
// forms at known poses, reach and workspace refusals, configuration words,
// passive joints, the orders a partial request leaves alone, the class
// parameters through the core, the checks as traced, and the answers of a
// class without a dynamics model.
#include "kinematics/models/two_axis_models.h"
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"

#include "kinematics/parallel2/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace parallel_two_axes_test_detail {

using namespace parallel_test;
// Fed in as an axis value to pin how range checks treat it: a comparison with NaN is false, so a
// test that refuses what is too large would let NaN through, while one that accepts only what lies
// within the range turns it away.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A lever that passes the start check as it stands, so a test that calls this first and then
// changes one value knows which value caused a refusal. With these lengths the joint at the end of
// the left arm lies 1.0 from the carriage at q2 and the tool point 1.5 from it, on one line, which
// the expected poses below rest on.
void Scissors3Example(CP2dScissors3Model& m) {
    m.leftArmLength = 1.0, m.rightArmLength = 2.0, m.displacement[0] = 1.0, m.displacement[1] = 0.5;
}

// The missing-buffer code of a class: forward and inverse without DOF jets,
// link frames without their array.
template <class Class, class Edit>
void ExpectMissingBufferCode(Edit edit, double q1, double q2) {
    CTrafoCore<Class> core;
    ASSERT_EQ(StartWith(core, edit), 0);
    Step<Class> step(core);
    // The pose is first shown to be reachable with the buffers in place, so the refusals further
    // down can come only from the missing pointer and not from the axis values.
    ASSERT_EQ(step.Forward(q1, q2), 0);
    // Taken as a copy, because the inverse step writes its target into the same context field and
    // the refused forward runs in between.
    const FrameState reached = step.context->toolFrameState;
    step.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*step.context), Class::kMissingInput);
    EXPECT_EQ(step.Inverse(reached), Class::kMissingInput);
    const double q[2] = {q1, q2};
    // The request and axis values are valid here too; only the output array for the link frames is
    // null.
    EXPECT_EQ(core.EvaluateLinkFrames(step.request, q, nullptr), Class::kMissingInput);
}

}  // namespace parallel_two_axes_test_detail
}  // namespace

namespace ptat = parallel_two_axes_test_detail;
using namespace parallel_test;

// ---- KyP2D_2Y ----

TEST(DiagonalSlides, ClosedFormsBothWays) {
    // The forms are q1 = x + y and q2 = x - y, and back x = (q1 + q2) / 2 and y = (q1 - q2) / 2.
    // The point (3, 1) gives 4 and 2. These small values are exact in binary, so the axis
    // positions are compared without a tolerance.
    CTrafoCore<KyP2D_2Y> core;
    ASSERT_EQ(StartWith(core, [](CP2dYModel&) {}), 0);
    Step<KyP2D_2Y> step(core);
    ASSERT_EQ(step.Inverse(3.0, 1.0), 0);
    EXPECT_EQ(step.Q(0).pos, 4.0);
    EXPECT_EQ(step.Q(1).pos, 2.0);
    ASSERT_EQ(step.Forward(4.0, 2.0), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(step.context->toolFrameState.pose, Step<KyP2D_2Y>::Planar(3, 1).pose), 1e-15);
    // Equal axes put the point on the X axis, y = (5 - 5) / 2 = 0, and opposite axes put it on the
    // Y axis, x = (2.5 - 2.5) / 2 = 0.
    ASSERT_EQ(step.Forward(5.0, 5.0), 0);
    EXPECT_EQ(step.Point().x, 5.0);
    EXPECT_EQ(step.Point().y, 0.0);
    ASSERT_EQ(step.Forward(2.5, -2.5), 0);
    EXPECT_EQ(step.Point().x, 0.0);
    EXPECT_EQ(step.Point().y, 2.5);
}

// Two axes can't produce a height, a turn or a turn rate, so the inverse refuses a target that
// asks for one instead of dropping that part. A height of 5e-9 still passes as rounding and 2e-8
// does not. The jerk twist isn't looked at, even though the default request asks for that order.
TEST(DiagonalSlides, InverseTakesOnlyPlanarTranslations) {
    CTrafoCore<KyP2D_2Y> core;
    ASSERT_EQ(StartWith(core, [](CP2dYModel&) {}), 0);
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*change)(FrameState&);
        int32_t code;
    };
    const Case cases[] = {
        {"z 5e-9", [](FrameState& s) { s.pose.t.z = 5e-9; }, 0},
        {"z 2e-8", [](FrameState& s) { s.pose.t.z = 2e-8; }, kOutOfReach},
        {"turned about z", [](FrameState& s) { RotationAboutZ(s.pose.R, 1e-5); }, kOutOfReach},
        {"z velocity", [](FrameState& s) { s.vel.v.z = 1e-3; }, kOutOfReach},
        {"turn rate", [](FrameState& s) { s.vel.w.z = 1e-3; }, kOutOfReach},
        {"jerk twist alone", [](FrameState& s) { s.jerk = {{0, 0, 5}, {1, 2, 3}}; }, 0},
    };
    for (const Case& c : cases) {
        Step<KyP2D_2Y> step(core);
        // The 7s are markers: a refused inverse must leave the caller's jets as they were, so
        // position 7 has to survive where the code isn't 0, while an accepted target gives q1 = 3
        // + 1 = 4.
        step.Q(0) = step.Q(1) = {7, 7, 7, 7};
        FrameState s = Step<KyP2D_2Y>::Planar(3, 1);
        c.change(s);
        EXPECT_EQ(step.Inverse(s), c.code) << c.what;
        EXPECT_EQ(step.Q(0).pos, c.code == 0 ? 4.0 : 7.0) << c.what;
    }
}

TEST(DiagonalSlides, PartialRequestsLeaveTheHigherOrders) {
    CTrafoCore<KyP2D_2Y> core;
    ASSERT_EQ(StartWith(core, [](CP2dYModel&) {}), 0);
    // Position and velocity are requested, acceleration and jerk are not. The target still carries
    // an acceleration of (5, 6), which would turn the first axis's marker 7 into 5 + 6 = 11 if the
    // inverse went past the requested orders.
    Step<KyP2D_2Y> step(core, {1, 1, 0, 0});
    FrameState s = Step<KyP2D_2Y>::Planar(3, 1);
    s.vel.v = {1, 2, 0};
    s.acc.v = {5, 6, 0};
    step.Q(0) = step.Q(1) = {7, 7, 7, 7};
    ASSERT_EQ(step.Inverse(s), 0);
    // The rates follow the same sums as the positions: 1 + 2 = 3 and 1 - 2 = -1.
    EXPECT_EQ(step.Q(0).vel, 3.0);
    EXPECT_EQ(step.Q(1).vel, -1.0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(step.Q(i).acc, 7.0);
        EXPECT_EQ(step.Q(i).jerk, 7.0);
    }
    // The forward differs from the inverse in what an unrequested order holds afterwards: the
    // frame reads 0 there. With the 9s used, the acceleration along X would be (9 + 9) / 2 = 9.
    // The requested velocity is (1 + 3) / 2 = 2.
    Step<KyP2D_2Y> forward(core, {1, 1, 0, 0});
    ASSERT_EQ(forward.Forward({4, 1, 9, 9}, {2, 3, 9, 9}), 0);
    EXPECT_EQ(forward.context->toolFrameState.vel.v.x, 2.0);
    EXPECT_EQ(forward.context->toolFrameState.acc.v.x, 0.0);
    EXPECT_EQ(forward.context->toolFrameState.jerk.v.y, 0.0);
}

TEST(DiagonalSlides, ClassValuesAreStoredOnlyAndTheIgnoredIdTakesAnySize) {
    CTrafoCore<KyP2D_2Y> core;
    ASSERT_EQ(StartWith(core, [](CP2dYModel&) {}), 0);
    const int32_t stored = 0x1234;
    ASSERT_EQ(core.SetCoreParameter(kPidParallelP70, 4, &stored), 0);
    const uint8_t bytes[16] = {1, 2, 3};
    // This id accepts sizes from 0 to 16 bytes and answers 0, and the read that follows shows that
    // the neighbouring stored value hasn't changed.
    for (uint64_t size : {0u, 1u, 4u, 16u}) EXPECT_EQ(core.SetCoreParameter(kPidParallelIgnored, size, bytes), 0) << size;
    int32_t back = 0;
    ASSERT_EQ(core.GetCoreParameter(kPidParallelP70, 4, &back), 0);
    EXPECT_EQ(back, stored);
    // The variable still holds 0x1234 from the read before, so finding 0 in it proves that this
    // read wrote the second parameter's default.
    EXPECT_EQ(core.GetCoreParameter(kPidParallelP71, 4, &back), 0);
    EXPECT_EQ(back, 0);
    const double eight = 1.0;
    // Two different refusals: a known 4-byte id given 8 bytes, and an id this class doesn't take.
    // Callers can tell them apart by the code.
    EXPECT_EQ(core.SetCoreParameter(kPidParallelP70, 8, &eight), static_cast<int32_t>(0x98110705u));
    EXPECT_EQ(core.SetCoreParameter(0x05010020, 8, &eight), static_cast<int32_t>(0x98110703u));
    Step<KyP2D_2Y> step(core);
    // The same answer as with no class value set, so the stored number doesn't enter the
    // kinematics.
    ASSERT_EQ(step.Inverse(3.0, 1.0), 0);
    EXPECT_EQ(step.Q(0).pos, 4.0);
}

// ---- KyP2D_2Xscissors2 ----

TEST(EqualArmScissors, InverseAndForwardAtTheExamplePoses) {
    CTrafoCore<KyP2D_2Xscissors2> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors2Model& m) { m.armLength = 5.0; }), 0);
    Step<KyP2D_2Xscissors2> step(core);
    // The arm of 5 is the hypotenuse: q2 = sqrt(25 - 9) = 4 is the horizontal leg and q1 = 7 - 4 =
    // 3 the foot. The first passive angle is acos(4 / 5) = 0.6435 and the second is pi minus it.
    ASSERT_EQ(step.Inverse(7.0, 3.0), 0);
    EXPECT_NEAR(step.Q(0).pos, 3.0, 1e-15);
    EXPECT_NEAR(step.Q(1).pos, 4.0, 1e-15);
    EXPECT_NEAR(step.Passive(0), 0.6435011087932844, 1e-15);
    EXPECT_NEAR(step.Passive(1), 2.498091544796509, 1e-15);
    EXPECT_EQ(ConfigurationOf(core, 3.0, 4.0).branch, 2);
    ASSERT_EQ(step.Forward(3.0, 4.0), 0);
    EXPECT_NEAR(step.Point().x, 7.0, 1e-15);
    EXPECT_NEAR(step.Point().y, 3.0, 1e-15);

    // A negative q2 leans the arm the other way: x = 0 - 3 = -3 and y = sqrt(25 - 9) = 4. The
    // first passive angle goes past a right angle and the second is again its supplement.
    ASSERT_EQ(step.Forward(0.0, -3.0), 0);
    EXPECT_NEAR(step.Point().x, -3.0, 1e-15);
    EXPECT_NEAR(step.Point().y, 4.0, 1e-15);
    EXPECT_NEAR(step.Passive(0), kPi - std::acos(0.6), 1e-15);
    EXPECT_NEAR(step.Passive(1), std::acos(0.6), 1e-15);
    EXPECT_EQ(ConfigurationOf(core, 0.0, -3.0).branch, 1);
    // Branch 1 is kept for q2 below 0. Zero and NaN both land in branch 2, so a caller gets a
    // definite branch even for a value that can't be compared.
    EXPECT_EQ(ConfigurationOf(core, 0.0, 0.0).branch, 2);
    EXPECT_EQ(ConfigurationOf(core, 0.0, ptat::kNan).branch, 2);
}

TEST(EqualArmScissors, ReachEdges) {
    CTrafoCore<KyP2D_2Xscissors2> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors2Model& m) { m.armLength = 5.0; }), 0);
    Step<KyP2D_2Xscissors2> step(core);
    // With q2 equal to the arm length the arm lies flat and y is 0. The usual rate -q2 * q2' / y
    // would divide by that zero, here -5 * 0.5 / 0, so the class answers a rate of 0 and still
    // succeeds.
    ASSERT_EQ(step.Forward({1, 0, 0, 0}, {5.0, 0.5, 0.1, 0.1}), 0);
    EXPECT_EQ(step.Point().y, 0.0);
    EXPECT_EQ(step.context->toolFrameState.vel.v.y, 0.0);
    EXPECT_EQ(step.Forward(1.0, 5.001), kUnreachable);
    EXPECT_EQ(step.Forward(1.0, -5.001), kUnreachable);
    EXPECT_EQ(step.Forward(1.0, ptat::kNan), kUnreachable);
    // The inverse has its own code for a point beyond the arm, different from the forward's code
    // for axis values that no pose matches. An excess of 1e-7 is already too much.
    EXPECT_EQ(step.Inverse(2.0, 5.0000001), kOutOfReach);
    // At the apex: q2 = 0 and the rate without a division by it.
    FrameState apex = Step<KyP2D_2Xscissors2>::Planar(2.0, 5.0);
    // Off the apex the rate would be -y * y' / q2, here -5 * 0.3 / 0. The answer is 0 for q2, and
    // q1 stays at x - q2 = 2.
    apex.vel.v = {1.0, 0.3, 0.0};
    Step<KyP2D_2Xscissors2> velocity(core, {1, 1, 0, 0});
    ASSERT_EQ(velocity.Inverse(apex), 0);
    EXPECT_EQ(velocity.Q(1).pos, 0.0);
    EXPECT_EQ(velocity.Q(1).vel, 0.0);
    EXPECT_EQ(velocity.Q(0).pos, 2.0);
}

// Mended: a point below the rail came back as its mirror image above it.
TEST(EqualArmScissors, PointsBelowTheRailAreRefused) {
    CTrafoCore<KyP2D_2Xscissors2> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors2Model& m) { m.armLength = 5.0; }), 0);
    Step<KyP2D_2Xscissors2> step(core);
    step.Q(0) = step.Q(1) = {7, 7, 7, 7};
    // Only y squared enters q2, so 3 and -3 would both give sqrt(25 - 9) = 4 and the sign has to
    // be checked separately. The jets keep their markers because the refusal comes before anything
    // is stored. The rail itself, y = 0, is still allowed and gives q2 = 5.
    EXPECT_EQ(step.Inverse(7.0, -3.0), kOutOfReach);
    EXPECT_EQ(step.Q(0).pos, 7.0);
    EXPECT_EQ(step.Q(1).pos, 7.0);
    ASSERT_EQ(step.Inverse(7.0, 3.0), 0);
    EXPECT_NEAR(step.Q(1).pos, 4.0, 1e-15);
    ASSERT_EQ(step.Inverse(7.0, 0.0), 0);
    EXPECT_NEAR(step.Q(1).pos, 5.0, 1e-15);
}

// The two axes are treated differently here: q2 comes back with velocity and jerk 0 while q1 keeps
// what the caller had in them. Code that reads rates after a position-only inverse can't rely on
// either behaviour for both axes.
TEST(EqualArmScissors, PositionOnlyInverseClearsTheRatesOfQ2Only) {
    CTrafoCore<KyP2D_2Xscissors2> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors2Model& m) { m.armLength = 5.0; }), 0);
    Step<KyP2D_2Xscissors2> step(core, {1, 0, 0, 0});
    step.Q(0) = step.Q(1) = {7, 7, 7, 7};
    ASSERT_EQ(step.Inverse(7.0, 3.0), 0);
    EXPECT_EQ(step.Q(1).vel, 0.0);
    EXPECT_EQ(step.Q(1).jerk, 0.0);
    EXPECT_EQ(step.Q(0).vel, 7.0);
    EXPECT_EQ(step.Q(0).jerk, 7.0);
}

// ---- KyP2D_2Xtable ----

TEST(RailTable, ClosedFormsAtTheDefaultAndTiltedRails) {
    CTrafoCore<KyP2D_2Xtable> core;
    ASSERT_EQ(StartWith(core, [](CP2dTableModel&) {}), 0);
    {
        Step<KyP2D_2Xtable> step(core);
        // At the default angles x = q1 and y = q1 - q2, so (0, 1) gives (0, -1) and equal axes
        // bring the point up to y = 0.
        ASSERT_EQ(step.Forward(0.0, 1.0), 0);
        EXPECT_NEAR(step.Point().x, 0.0, 1e-15);
        EXPECT_NEAR(step.Point().y, -1.0, 1e-15);
        ASSERT_EQ(step.Inverse(0.0, -1.0), 0);
        EXPECT_NEAR(step.Q(0).pos, 0.0, 1e-15);
        EXPECT_NEAR(step.Q(1).pos, 1.0, 1e-15);
        ASSERT_EQ(step.Forward(4.0, 4.0), 0);
        EXPECT_NEAR(step.Point().x, 4.0, 1e-15);
        EXPECT_EQ(step.Point().y, 0.0);
    }
    // Angles go in as degrees and take effect on the running core. The carriages at 10 and 50 are
    // 40 apart, and with these angles they form an equilateral triangle with the tool point: x =
    // 10 + 20 = 30 and y = -40 * cos(30 degrees) = -34.64.
    const double rails[2] = {30.0, -30.0};
    ASSERT_EQ(core.SetCoreParameter(kPidXyAxisAngle, 8, &rails[0]), 0);
    ASSERT_EQ(core.SetCoreParameter(kPidParallelP61, 8, &rails[1]), 0);
    Step<KyP2D_2Xtable> step(core);
    ASSERT_EQ(step.Forward(10.0, 50.0), 0);
    EXPECT_NEAR(step.Point().x, 30.0, 1e-12);
    EXPECT_NEAR(step.Point().y, -34.64101615137756, 1e-12);
}

TEST(RailTable, PeriodCountsShiftXAndBothAxes) {
    CTrafoCore<KyP2D_2Xtable> core;
    ASSERT_EQ(StartWith(core, [](CP2dTableModel& m) { m.p20 = 10.0; }), 0);
    // The count is q2 divided by the period of 10 and rounded down, not toward zero: -5 gives -1,
    // where truncation would give 0. A full period belongs to the next count, so 10.0 gives 1 and
    // 9.999 gives 0.
    const double turns[][2] = {{25.0, 2}, {-5.0, -1}, {10.0, 1}, {9.999, 0}};
    for (const auto& t : turns) EXPECT_EQ(ConfigurationOf(core, 0.0, t[0]).turns[0], static_cast<int32_t>(t[1])) << t[0];
    Step<KyP2D_2Xtable> step(core);
    // The count travels in the configuration record. The forward takes 2 * 10 off x, and the
    // inverse adds the same 20 to both axes, so q1 = 0 + 20 and q2 = 1 + 20. The difference q1 -
    // q2, and with it y, is untouched.
    step.config.turns[0] = 2;
    ASSERT_EQ(step.Forward(3.0, 3.0), 0);
    EXPECT_NEAR(step.Point().x, 3.0 - 20.0, 1e-12);
    ASSERT_EQ(step.Inverse(0.0, -1.0), 0);
    EXPECT_NEAR(step.Q(0).pos, 20.0, 1e-12);
    EXPECT_NEAR(step.Q(1).pos, 21.0, 1e-12);
    // A q2 that is not finite leaves the record's count.
    McsConfiguration kept = MakeMcsConfiguration();
    kept.turns[0] = 4;
    const double q[2] = {0.0, ptat::kNan};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &kept), 0);
    EXPECT_EQ(kept.turns[0], 4);
    // A period of 1e-8 or 0 switches the counting off. The record's count of 3 is then neither
    // rewritten nor applied, and no division by such a period can blow it up.
    for (double period : {1e-8, 0.0}) {
        ASSERT_EQ(core.SetCoreParameter(kPidTwoAxisP20, 8, &period), 0);
        McsConfiguration c = MakeMcsConfiguration();
        c.turns[0] = 3;
        const double at[2] = {0.0, 25.0};
        EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(at, &c), 0);
        EXPECT_EQ(c.turns[0], 3) << period;
        Step<KyP2D_2Xtable> off(core);
        off.config.turns[0] = 3;
        ASSERT_EQ(off.Forward(4.0, 4.0), 0);
        EXPECT_NEAR(off.Point().x, 4.0, 1e-12) << period;
    }
}

TEST(RailTable, VelocityRequestStopsAtTheRates) {
    CTrafoCore<KyP2D_2Xtable> core;
    ASSERT_EQ(StartWith(core, [](CP2dTableModel&) {}), 0);
    Step<KyP2D_2Xtable> step(core, {1, 1, 0, 0});
    // With x = q1 and y = q1 - q2 the rates are 1 and 1 - 2 = -1. The 5s are orders that weren't
    // requested; used, they would show up as an acceleration of 5 along X.
    ASSERT_EQ(step.Forward({0, 1, 5, 5}, {1, 2, 5, 5}), 0);
    const FrameState& s = step.context->toolFrameState;
    EXPECT_NEAR(s.vel.v.x, 2.0 - 1.0, 1e-12);
    EXPECT_NEAR(s.vel.v.y, -1.0, 1e-12);
    EXPECT_EQ(s.acc.v.x, 0.0);
    EXPECT_EQ(s.jerk.v.y, 0.0);
    FrameState turned = Step<KyP2D_2Xtable>::Planar(0, 1);
    turned.vel.w.z = 0.01;
    EXPECT_EQ(step.Inverse(turned), kOutOfReach);
}

// ---- KyP2D_2Xscissors3 ----

TEST(BentLever, ForwardAndInverseAtTheExampleLever) {
    CTrafoCore<KyP2D_2Xscissors3> core;
    ASSERT_EQ(StartWith(core, ptat::Scissors3Example), 0);
    Step<KyP2D_2Xscissors3> step(core);
    // The carriages at 0 and 1 form an equilateral triangle with the arm end, hence 60 degrees for
    // the left arm and 120 for the lever. The tool point lies 1.5 along the lever from q2: x = 1 -
    // 0.75 = 0.25 and y = 1.5 * sin(120 degrees) = 1.299.
    ASSERT_EQ(step.Forward(0.0, 1.0), 0);
    EXPECT_NEAR(step.Point().x, 0.25, 1e-12);
    EXPECT_NEAR(step.Point().y, 1.299038105676658, 1e-12);
    Frame3x4 turned = kIdentityFrame;
    RotationAboutZ(turned.R, 2.0 * kPi / 3.0);
    turned.t = step.Point();
    EXPECT_LT(trafo_test::MaxPoseDiff(step.context->toolFrameState.pose, turned), 1e-12);
    EXPECT_NEAR(step.Passive(0), kPi / 3.0, 1e-12);
    EXPECT_NEAR(step.Passive(1), 2.0 * kPi / 3.0, 1e-7);
    ASSERT_EQ(step.Inverse(0.25, 1.299038105676658), 0);
    EXPECT_NEAR(step.Q(0).pos, 0.0, 1e-9);
    EXPECT_NEAR(step.Q(1).pos, 1.0, 1e-9);

    // The forward accepts the carriages in swapped order and mirrors the pose, but the inverse
    // answers with q2 above q1. It therefore returns -0.5 and 0.5, the first pose moved by -0.5,
    // and not the 0 and -1 that went in. A round trip holds for the point, not for the axis
    // values.
    ASSERT_EQ(step.Forward(0.0, -1.0), 0);
    EXPECT_NEAR(step.Point().x, -0.25, 1e-12);
    EXPECT_NEAR(step.Point().y, 1.299038105676658, 1e-12);
    ASSERT_EQ(step.Inverse(-0.25, 1.299038105676658), 0);
    EXPECT_NEAR(step.Q(0).pos, -0.5, 1e-9);
    EXPECT_NEAR(step.Q(1).pos, 0.5, 1e-9);

    // Neither pair forms a triangle: the first has no distance between the carriages, and in the
    // second two sides of 1.0 can't span 3.0.
    EXPECT_EQ(step.Forward(0.5, 0.5), kP2dScissors3MissingInput);
    EXPECT_EQ(step.Forward(0.0, 3.0), kP2dScissors3MissingInput);
}

TEST(BentLever, InverseLooksAtTheMotionOnly) {
    CTrafoCore<KyP2D_2Xscissors3> core;
    ASSERT_EQ(StartWith(core, ptat::Scissors3Example), 0);
    Step<KyP2D_2Xscissors3> step(core);
    // The lever's turn follows from the axes, so the inverse ignores the turn and height of the
    // target pose. It still refuses a turn rate, and the refusal changes nothing in how the pose
    // is treated.
    FrameState s = Step<KyP2D_2Xscissors3>::Planar(0.25, 1.299038105676658);
    RotationAboutZ(s.pose.R, 0.4);
    s.pose.t.z = 0.5;
    EXPECT_EQ(step.Inverse(s), 0);
    s.vel.w.z = 0.1;
    EXPECT_EQ(step.Inverse(s), kOutOfReach);
    Step<KyP2D_2Xscissors3> velocity(core, {1, 1, 0, 0});
    ASSERT_EQ(velocity.Forward({0, 0.1, 3, 3}, {1, -0.2, 3, 3}), 0);
    EXPECT_NE(velocity.context->toolFrameState.vel.v.x, 0.0);
    EXPECT_EQ(velocity.context->toolFrameState.acc.v.x, 0.0);
    EXPECT_EQ(velocity.context->toolFrameState.jerk.v.y, 0.0);
    // The carriage distance changes at -0.3, so the lever is turning, yet the frame's turn rate
    // reads 0. The forward reports the turn in the pose only.
    EXPECT_EQ(velocity.context->toolFrameState.vel.w.z, 0.0);
}

// Mended: a tool point out of reach left NaN axis values with a result of 0.
TEST(BentLever, OutOfReachInverseFailsAndLeavesTheJets) {
    CTrafoCore<KyP2D_2Xscissors3> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors3Model& m) {
                  ptat::Scissors3Example(m);
                  m.leftArmLength = 0.9;
              }),
              0);
    struct Case {
        double y;
        int32_t code;
    };
    // b2 = 1.5: beyond it by more than 1e-8; the left arm below J's height
    // (J at 1.0 when Y = b2); both within reach.
    const Case cases[] = {{1.5 + 2e-8, kOutOfReach}, {1.5, kOutOfReach}, {1.2, 0}, {1.5 + 5e-9, kOutOfReach}};
    // The arm end stands at two thirds of the tool height. At y = 1.2 that is 0.8, within the left
    // arm of 0.9; at 1.5 it is 1.0 and out of reach. The last case is inside the 1e-8 margin on
    // the tool height and still fails on the left arm, so both limits have to be checked.
    for (const Case& c : cases) {
        Step<KyP2D_2Xscissors3> step(core);
        step.Q(0) = step.Q(1) = {7, 7, 7, 7};
        EXPECT_EQ(step.Inverse(0.0, c.y), c.code) << c.y;
        if (c.code != 0) {
            EXPECT_EQ(step.Q(0).pos, 7.0) << c.y;
            continue;
        }
        EXPECT_TRUE(std::isfinite(step.Q(0).pos) && std::isfinite(step.Q(1).pos));
        ASSERT_EQ(step.Forward(step.Q(0).pos, step.Q(1).pos), 0);
        EXPECT_NEAR(step.Point().y, c.y, 1e-9);
    }
    // With the left arm back at 1.0 the height 1.5 is exactly reachable: arm and lever both stand
    // upright and the roots are taken at zero. Rounding there must not turn them into NaN.
    CTrafoCore<KyP2D_2Xscissors3> full;
    ASSERT_EQ(StartWith(full, ptat::Scissors3Example), 0);
    Step<KyP2D_2Xscissors3> edge(full);
    ASSERT_EQ(edge.Inverse(0.0, 1.5), 0);
    EXPECT_TRUE(std::isfinite(edge.Q(0).pos) && std::isfinite(edge.Q(1).pos));
}

// Mended: a diagonal of 0 passed the check and divided by zero later.
TEST(BentLever, LeversWithoutADiagonalAreRefused) {
    // The example's right arm is 2.0, and a displacement equal to it in either place is refused.
    // The last two rows show that other values pass, including one larger than the example's.
    const double d[][2] = {{2.0, 0.5}, {1.0, 2.0}, {1.0, 0.5}, {1.5, 0.5}};
    const int32_t codes[] = {kInvalid, kInvalid, 0, 0};
    for (int i = 0; i < 4; ++i) {
        CTrafoCore<KyP2D_2Xscissors3> core;
        EXPECT_EQ(StartWith(core, [&](CP2dScissors3Model& m) {
                      ptat::Scissors3Example(m);
                      m.displacement[0] = d[i][0], m.displacement[1] = d[i][1];
                  }),
                  codes[i])
            << i;
    }
}

// A straight lever's triangle cosines are -1 and round just beyond it.
TEST(BentLever, StraightLeverStaysFinite) {
    CTrafoCore<KyP2D_2Xscissors3> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors3Model& m) {
                  m.leftArmLength = 1.0, m.rightArmLength = 2.0, m.displacement[0] = 0.3, m.displacement[1] = 0.7;
              }),
              0);
    Step<KyP2D_2Xscissors3> step(core);
    ASSERT_EQ(step.Forward(0.0, 1.5), 0);
    const Vec3 p = step.Point();
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // The forward's own point is the target, so no coordinates need to be worked out by hand. The
    // axes come back as 0 and 1.5 because q2 lies above q1, the order the inverse chooses.
    ASSERT_EQ(step.Inverse(p.x, p.y), 0);
    EXPECT_NEAR(step.Q(0).pos, 0.0, 1e-9);
    EXPECT_NEAR(step.Q(1).pos, 1.5, 1e-9);
}

// The reference DOFs 0 put both carriages together; the forward refuses
// them but the activation stands.
TEST(BentLever, ActivatesAtCoincidentCarriages) {
    CTrafoCore<KyP2D_2Xscissors3> core;
    ASSERT_EQ(StartWith(core, ptat::Scissors3Example), 0);
    Step<KyP2D_2Xscissors3> step(core);
    EXPECT_EQ(step.Forward(0.0, 0.0), kP2dScissors3MissingInput);
    EXPECT_EQ(core.GetDofSide()->CheckModel(), 0);
}

// ---- KyP2D_2Xscissors ----

TEST(LinkScissors, BothConfigurationsReachTheSamePoint) {
    CTrafoCore<KyP2D_2Xscissors> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }), 0);
    // Each arm covers sqrt(100 * 100 - 60 * 60) = 80 horizontally and half the link adds 10.
    // Branch 2 spreads the carriages: 50 - 80 - 10 = -40 and 50 + 80 + 10 = 140. Branch 1 crosses
    // them: 50 + 80 - 10 = 120 and 50 - 80 + 10 = -20.
    const double expected[2][2] = {{120.0, -20.0}, {-40.0, 140.0}};
    for (int branch = 1; branch <= 2; ++branch) {
        Step<KyP2D_2Xscissors> step(core);
        step.config.branch = branch;
        ASSERT_EQ(step.Inverse(50.0, 60.0), 0);
        EXPECT_NEAR(step.Q(0).pos, expected[branch - 1][0], 1e-12);
        EXPECT_NEAR(step.Q(1).pos, expected[branch - 1][1], 1e-12);
        EXPECT_EQ(ConfigurationOf(core, step.Q(0).pos, step.Q(1).pos).branch, branch);
        ASSERT_EQ(step.Forward(step.Q(0).pos, step.Q(1).pos), 0);
        EXPECT_NEAR(step.Point().x, 50.0, 1e-12);
        EXPECT_NEAR(step.Point().y, 60.0, 1e-12);
    }
    Step<KyP2D_2Xscissors> step(core);
    // The widest spread is two arms and the link, 2 * 100 + 20 = 220. The arms then lie flat, y is
    // 0, and its rate is answered as 0 instead of being divided by y.
    ASSERT_EQ(step.Forward({0, 0, 0, 0}, {220.0, 1.0, 0.5, 0.0}), 0);
    EXPECT_EQ(step.Point().y, 0.0);
    EXPECT_EQ(step.context->toolFrameState.vel.v.y, 0.0);
    EXPECT_EQ(step.Forward(0.0, 220.001), kUnreachable);
    EXPECT_EQ(step.Inverse(50.0, -1.0), kOutOfReach);
    EXPECT_EQ(step.Inverse(50.0, 100.001), kOutOfReach);
    EXPECT_EQ(ConfigurationOf(core, ptat::kNan, 0.0).branch, 2);
}

// Mended: the forward refused the upright arms and the crossed carriages at
// q1 - q2 = d, poses its own inverse gives.
TEST(LinkScissors, UprightAndCrossedPosesGoForward) {
    CTrafoCore<KyP2D_2Xscissors> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }), 0);
    // Crossed carriages at q1 - q2 = 20 mean a horizontal reach of 20 per arm, so the height is
    // sqrt(100 * 100 - 20 * 20), about 97.98. For x = 10 branch 1 gives q1 = 10 + 20 - 10 = 20 and
    // q2 = 10 - 20 + 10 = 0, the pair used again below.
    const double crossedY = std::sqrt(100.0 * 100.0 - 20.0 * 20.0);
    const double points[][2] = {{10.0, 100.0}, {10.0, crossedY}};
    for (int branch = 1; branch <= 2; ++branch) {
        for (const auto& p : points) {
            Step<KyP2D_2Xscissors> step(core);
            step.config.branch = branch;
            ASSERT_EQ(step.Inverse(p[0], p[1]), 0);
            ASSERT_EQ(step.Forward(step.Q(0).pos, step.Q(1).pos), 0) << branch << " " << p[1];
            EXPECT_NEAR(step.Point().x, p[0], 1e-12);
            EXPECT_NEAR(step.Point().y, p[1], 1e-12);
        }
    }
    Step<KyP2D_2Xscissors> step(core);
    ASSERT_EQ(step.Forward(20.0, 0.0), 0);
    EXPECT_NEAR(step.Point().y, crossedY, 1e-12);
    // A link of length 0: every pair q1 = q2 stands upright.
    const double none = 0.0;
    ASSERT_EQ(core.SetCoreParameter(kPidTwoAxisP21, 8, &none), 0);
    ASSERT_EQ(step.Forward(3.0, 3.0), 0);
    EXPECT_NEAR(step.Point().y, 100.0, 1e-12);
}

TEST(LinkScissors, PassiveJointsFollowTheArms) {
    CTrafoCore<KyP2D_2Xscissors> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }), 0);
    Step<KyP2D_2Xscissors> step(core);
    // Arms flat along X: the tool point at X = 0.
    ASSERT_EQ(step.Forward(-110.0, 110.0), 0);
    EXPECT_EQ(step.Passive(0), 0.0);
    EXPECT_EQ(step.Passive(1), 0.0);
    ASSERT_EQ(step.Forward(-10.0, 10.0), 0);
    EXPECT_NEAR(step.Passive(0), kPi / 2.0, 1e-12);
    EXPECT_NEAR(step.Passive(1), -kPi / 2.0, 1e-12);
    EXPECT_NEAR(step.Passive(2), kPi / 2.0, 1e-12);
    // The spread of 180 less the link of 20 leaves 80 for each arm, and the height is 60. The
    // second and fourth passive angles are the negatives of the first and third, which undoes the
    // arms' turn.
    ASSERT_EQ(step.Forward(-90.0, 90.0), 0);
    EXPECT_NEAR(step.Passive(0), std::atan2(60.0, 80.0), 1e-12);
    EXPECT_NEAR(step.Passive(2), std::atan2(60.0, -80.0), 1e-12);
    EXPECT_NEAR(step.Passive(3), -std::atan2(60.0, -80.0), 1e-12);
    Step<KyP2D_2Xscissors> velocity(core, {1, 1, 0, 0});
    FrameState top = Step<KyP2D_2Xscissors>::Planar(0.0, 100.0);
    top.vel.v = {1.0, 0.5, 0.0};
    // Upright arms have no horizontal reach, and the reach's rate would be -100 * 0.5 / 0. It is
    // taken as 0, so both carriages simply follow the velocity of 1 along X.
    ASSERT_EQ(velocity.Inverse(top), 0);
    EXPECT_EQ(velocity.Q(0).vel, 1.0);
    EXPECT_EQ(velocity.Q(1).vel, 1.0);
}

// The passive joints are the core's extra entries: a committed forward and
// a committed inverse store them.
TEST(ParallelTwoAxisClasses, CommittedEvaluationsStoreThePassiveJoints) {
    CTrafoCore<KyP2D_2Xscissors2> core;
    ASSERT_EQ(StartWith(core, [](CP2dScissors2Model& m) { m.armLength = 5.0; }), 0);
    ASSERT_EQ(core.extraEntries().Count(), 2u);
    // The committing calls below take no request of their own, so the flag is set on the core's
    // default one.
    core.GetDefaultRequest().stateFlag = 1;
    const CoordinateJet q[2] = {{0.0, 0, 0, 0}, {-3.0, 0, 0, 0}};
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    EXPECT_NEAR(core.extraEntries()[0]->current.pos, kPi - std::acos(0.6), 1e-12);
    EXPECT_NEAR(core.extraEntries()[1]->current.pos, std::acos(0.6), 1e-12);
    FrameState at;
    IdentityFrameState(at);
    at.pose.t = {7.0, 3.0, 0.0};
    // Applying a frame runs the other direction: the point (7, 3) gives q2 = 4, and the stored
    // passive angle changes from pi - acos(0.6) to acos(4 / 5).
    ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(at), 0);
    EXPECT_NEAR(core.extraEntries()[0]->current.pos, std::acos(0.8), 1e-12);
    EXPECT_NEAR(core.GetDofSide()->GetPosition(1), 4.0, 1e-12);

    CTrafoCore<KyP2D_2Xscissors> link;
    ASSERT_EQ(StartWith(link, [](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }), 0);
    ASSERT_EQ(link.extraEntries().Count(), 4u);
    link.GetDefaultRequest().stateFlag = 1;
    const CoordinateJet spread[2] = {{-90.0, 0, 0, 0}, {90.0, 0, 0, 0}};
    ASSERT_EQ(link.GetDofSide()->EvaluateAndCommit(spread), 0);
    EXPECT_NEAR(link.extraEntries()[1]->current.pos, -std::atan2(60.0, 80.0), 1e-12);
    EXPECT_NEAR(link.extraEntries()[2]->current.pos, std::atan2(60.0, -80.0), 1e-12);
}

// ---- what every class shares ----

TEST(ParallelTwoAxisClasses, EachClassAnswersItsMissingBufferCode) {
    ptat::ExpectMissingBufferCode<KyP2D_2Y>([](CP2dYModel&) {}, 4.0, 2.0);
    ptat::ExpectMissingBufferCode<KyP2D_2Xscissors2>([](CP2dScissors2Model& m) { m.armLength = 5.0; }, 3.0, 4.0);
    ptat::ExpectMissingBufferCode<KyP2D_2Xtable>([](CP2dTableModel&) {}, 0.0, 1.0);
    ptat::ExpectMissingBufferCode<KyP2D_2Xscissors3>(ptat::Scissors3Example, 0.0, 1.0);
    ptat::ExpectMissingBufferCode<KyP2D_2Xscissors>(
        [](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }, -40.0, 140.0);
}

// Before a valid model: no dynamics and no configuration. After it: the
// dynamics refuse, every link body is zero even with a body on the flange's
// link, so the energy sums stay as they were.
template <class Class, class Edit>
void ExpectDynamicsFree(Edit valid, double q1, double q2) {
    CTrafoCore<Class> core;
    EXPECT_FALSE(core.HasDynamicsModel());
    McsConfiguration config = MakeMcsConfiguration();
    const double q[2] = {q1, q2};
    // The configuration is asked for before the start on purpose; the same call succeeds once a
    // model has been accepted.
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &config), kNotValid);
    ASSERT_EQ(StartWith(core, valid), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet jets[2] = {{q1, 0.5, 0.1, 0.0}, {q2, -0.3, 0.2, 0.0}};
    double forces[2] = {};
    EXPECT_EQ(core.InverseDynamicsFromDofs(request, jets, forces), static_cast<int32_t>(0x98118120u));
    // A body with nonzero values is attached first, since a link without one could read zero for
    // any class.
    ASSERT_NE(core.AddRigidBody(3, RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 2, 2}}), 0u);
    RigidBodyRecord body;
    core.GetLinkBody(body, 3);
    for (double v : body.values) EXPECT_EQ(v, 0.0);
    Step<Class> step(core);
    // The sums start at nonzero values, so the check tells adding nothing apart from writing 0.
    // The jets carry rates, so a class with masses would have kinetic energy to add.
    double kinetic = 5.0, potential = 7.0;
    ASSERT_EQ(core.ComputeEnergy(jets, kinetic, potential, *step.context), 0);
    EXPECT_EQ(kinetic, 5.0);
    EXPECT_EQ(potential, 7.0);
}

TEST(ParallelTwoAxisClasses, NoDynamicsModelAndNoValidModelUntilChecked) {
    ExpectDynamicsFree<KyP2D_2Y>([](CP2dYModel&) {}, 4.0, 2.0);
    ExpectDynamicsFree<KyP2D_2Xscissors2>([](CP2dScissors2Model& m) { m.armLength = 5.0; }, 3.0, 4.0);
    ExpectDynamicsFree<KyP2D_2Xtable>([](CP2dTableModel&) {}, 0.0, 1.0);
    ExpectDynamicsFree<KyP2D_2Xscissors3>(ptat::Scissors3Example, 0.0, 1.0);
    ExpectDynamicsFree<KyP2D_2Xscissors>([](CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; },
                                         -40.0, 140.0);
    // Classes without a configuration of their own write nothing.
    CTrafoCore<KyP2D_2Y> core;
    ASSERT_EQ(core.Start(), 0);
    McsConfiguration config = MakeMcsConfiguration();
    // A branch value that the other classes' configuration calls don't produce here, so an
    // unwanted write would be seen.
    config.branch = 9;
    const double q[2] = {1.0, 2.0};
    EXPECT_EQ(core.GetDofSide()->GetSolutionConfiguration(q, &config), 0);
    EXPECT_EQ(config.branch, 9);
}

// One trace line at level 148 with the object id for a refused start.
template <class Class, class Edit>
void ExpectTraced(Edit edit, const char* text) {
    trafo_test::RecordingSink sink;
    CTrafoCore<Class> core;
    // Sink and object id must be in place before the start, because the check that writes the line
    // runs inside it.
    core.SetMessageSink(&sink);
    core.SetObjectId(0x0501ABCD);
    EXPECT_EQ(StartWith(core, edit), kInvalid) << text;
    EXPECT_EQ(sink.lines, 1) << text;
    EXPECT_EQ(sink.lastTrace, 148u) << text;
    EXPECT_STREQ(sink.lastText, text);
}

TEST(ParallelTwoAxisClasses, RefusedChecksAreTracedWithTheObjectId) {
    ExpectTraced<KyP2D_2Xscissors2>([](CP2dScissors2Model&) {},
                                    "Invalid parameter in KyP2D_2Xscissors2 (OID: 0x0501abcd)! Arm lengths must be > 0!");
    // At 270 degrees the cosine vanishes as it does at 90, so the same text covers both. This
    // class prints the id without the leading zero, unlike the others, and the comparison is exact
    // to the character.
    ExpectTraced<KyP2D_2Xtable>([](CP2dTableModel& m) { m.railAngle[0] = 270.0; },
                                "Invalid parameter in KyP2D_2X_Table (pid: 0x501abcd)! 1st rail angle may not equal 90.");
    ExpectTraced<KyP2D_2Xscissors3>(
        [](CP2dScissors3Model& m) {
            ptat::Scissors3Example(m);
            m.displacement[1] = 0.0;
        },
        "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x0501abcd)! Right arm length must not be negative!");
    // The arm length is made valid first; otherwise the arm length could be refused before the
    // negative mass is reached.
    ExpectTraced<KyP2D_2Xscissors>([](CP2dScissorsModel& m) { m.armLength = 1.0, m.armMass = -1.0; },
                                   "Invalid parameter in KyP2D_2Xscissors (OID: 0x0501abcd)! Arm mass must not be negative!");
}
