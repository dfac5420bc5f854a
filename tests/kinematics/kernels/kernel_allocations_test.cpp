// Every kernel runs in the motion cycle: many calls take no memory.
#include <gtest/gtest.h>

#include <cmath>

#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/joint_chain4.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/planar_two_link.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/kernels/spherical_motion.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "ortelia/ortelia.h"

// Calls the kernels 2000 times with fixed inputs and compares the memory counters before and
// after. The inputs are chosen so that the kernels have real solutions to compute, and not just an
// early error return to take.
TEST(KinematicsKernelAllocations, NoneOverManyCalls) {
    CThreeArmClosure closure{};
    // The anchors form an equilateral triangle on a circle of radius 100: 50^2 + h^2 = 2500 + 7500
    // = 100^2. Since 150 exceeds 100, there is a point at distance 150 from all three, sqrt(22500
    // - 10000) = 111.8 off their plane.
    const double h = 100.0 * std::sqrt(3.0) / 2.0;
    closure.anchors[0].p = {100, 0, 0};
    closure.anchors[1].p = {-50, h, 0};
    closure.anchors[2].p = {-50, -h, 0};
    // Each length moves in a different order, one by velocity, one by acceleration and one by
    // jerk.
    const CoordinateJet lengths[3] = {{150, 1, 0, 0}, {150, 0, 1, 0}, {150, 0, 0, 1}};
    // The point (x, y) lies 0.583 from the origin, between 0.35 - 0.3 = 0.05 and 0.35 + 0.3 =
    // 0.65, so the two-link solvers can reach it. The position of c is used as a divisor and under
    // the root 1 - c^2 = 0.96, so it must be neither zero nor as large as 1.
    const CoordinateJet x{0.5, 0.1, 0.02, 0.003}, y{0.3, -0.05, 0.01, 0.0}, c{0.2, 0.3, 0.1, 0.0};
    const CoordinateJet xy[2] = {x, y};
    JointChain4 chain{};
    chain.base.R.m[0] = chain.base.R.m[4] = chain.base.R.m[8] = 1.0;
    for (int i = 0; i < 4; ++i) {
        chain.jointCodes[i] = 0x64;
        chain.joints[i].pose = chain.base;
    }
    const CoordinateJet jets[4] = {x, y, c, x};
    FrameStack5 stack{};
    // Three angles, then their three rates, then zero accelerations and jerks.
    const double euler[12] = {0.1, 0.2, 0.3, 1, 1, 1, 0, 0, 0, 0, 0, 0};

    // The counters are read after the inputs are set up, so only the loop is measured.
    const OrteliaMemStats start = OrteliaGetMemStats();
    double sink = 0.0;
    for (int n = 0; n < 2000; ++n) {
        CoordinateJet r[3], q[3], t{}, p{};
        FrameState s{}, out{};
        // The flag alternates over the four orders, so both of its values are run in each pass.
        closure.SolvePos(lengths, false, r);
        closure.SolveVel(lengths, true, r);
        closure.SolveAcc(lengths, false, r);
        closure.SolveJerk(lengths, true, r);
        // The target (300, 450) is 540.8 away, between 500 - 200 and 500 + 200, so the solver
        // finds a triangle.
        SolvePlanarTwoLinkPos(200, CoordinateJet{500, 0, 0, 0}, CoordinateJet{300, 1, 0, 0}, CoordinateJet{450, 0, 0, 0}, t, p);
        SolvePlanarTwoLinkVel(200, CoordinateJet{500, 0, 0, 0}, CoordinateJet{300, 1, 0, 0}, CoordinateJet{450, 0, 0, 0}, t, p);
        SolvePlanarTwoLinkAcc(200, CoordinateJet{500, 0, 0, 0}, CoordinateJet{300, 1, 0, 0}, CoordinateJet{450, 0, 0, 0}, t, p);
        SolvePlanarTwoLinkJerk(200, CoordinateJet{500, 0, 0, 0}, CoordinateJet{300, 1, 0, 0}, CoordinateJet{450, 0, 0, 0}, t, p);
        SolveScaraInversePos(0.35, 0.3, 0.05, false, x, y, c, q[0], q[1], q[2]);
        SolveScaraInversePosVel(0.35, 0.3, 0.05, false, x, y, c, q[0], q[1], q[2]);
        SolveScaraInversePosVelAcc(0.35, 0.3, 0.05, false, x, y, c, q[0], q[1], q[2]);
        SolveScaraInversePosToJerk(0.35, 0.3, 0.05, false, x, y, c, q[0], q[1], q[2]);
        SolveTwoLinkPlanarIkPos(0.35, 0.3, true, xy, q);
        SolveTwoLinkPlanarIkVel(0.35, 0.3, true, xy, q);
        SolveTwoLinkPlanarIkAcc(0.35, 0.3, true, xy, q);
        SolveTwoLinkPlanarIkJerk(0.35, 0.3, true, xy, q);
        OffsetAngleJetPos(0.1, x, y, t);
        OffsetAngleJetPosVel(0.1, x, y, t);
        OffsetAngleJetPosVelAcc(0.1, x, y, t);
        OffsetAngleJetPosToJerk(0.1, x, y, t);
        QuotientJetPos(t, x, c);
        QuotientJetPosVel(t, x, c);
        QuotientJetPosVelAcc(t, x, c);
        SumOfSquaresOfCoordinateJets(t, x, y);
        DifferenceOfSquaresOfCoordinateJets(t, x, y);
        SqrtRSquaredMinusJetSquared(t, 1.0, c);
        SqrtRSquaredMinusJetSquared2(t, 1.0, c);
        MakeRevoluteZFrameState(0.1, 0.2, 0.3, c, s);
        MakeRevoluteYFrameState(0.1, 0.2, 0.3, c, s);
        MakePrismaticXFrameState(0.1, 0.2, 0.3, c, s);
        MakePrismaticYFrameState(0.1, 0.2, 0.3, c, s);
        MakePrismaticZFrameState(0.1, 0.2, 0.3, c, s);
        MakeRotationXFrame(0, 0, 0, 0.3, s.pose);
        MakeRotationYFrame(0, 0, 0, 0.3, s.pose);
        MakeRotationZFrame(0, 0, 0, 0.3, s.pose);
        TranslateFrameAlongOwnAxes(s.pose, 1, 2, 3);
        // Starting from slot 0, the three pushes reach slot 3. Without the reset the stack would
        // be full in the second pass, and later pushes would leave before copying anything.
        stack.top = 0;
        stack.slots[0] = s;
        PushFrameStackPos(stack);
        PushFrameStackPosVel(stack);
        PushFrameStack5PosVelAcc(stack);
        ApplyPrismaticZJointPosVel(stack, c);
        ApplyPrismaticZJointPosVelAcc(stack, c);
        ApplyPrismaticZJointPosToJerk(s, c);
        AppendRevoluteYToFrameStateVel(s, c);
        AppendRevoluteYToFrameStateAcc(s, c);
        AppendRevoluteYToFrameStateJerk(s, c);
        AppendPrismaticXToFrameStateJerk(s, c);
        EvaluateJointChain4Pos(chain, jets, out);
        EvaluateJointChain4PosVel(chain, jets, out);
        EvaluateJointChain4PosVelAcc(chain, jets, out);
        EvaluateJointChain4PosToJerk(chain, jets, out);
        double sn[3], cs[3];
        SinCosOfCoordinateJet2(sn, cs, &c.pos);
        InvertFrameStateInto(out, s);
        out = InvertFrameState(out);
        EulerCbaToFrameStatePosVelAcc(s, euler);
        EulerCbaToFrameStatePosToJerk(s, euler);
        FrameStateFromAngleJetsAcc(s, euler);
        FrameStateFromAngleJets(s, euler);
        TwoLinkPlanarFkPos(0.35, 0.3, x, y, t, p);
        TwoLinkPlanarFkVel(0.35, 0.3, x, y, t, p);
        TwoLinkPlanarFkAcc(0.35, 0.3, x, y, t, p);
        TwoLinkPlanarFkJerk(0.35, 0.3, x, y, t, p);
        SphericalMotion sphere;
        DecomposeSphericalMotion(sphere, {1, 2, -3}, {0.1, 0, 0}, {0, 0.2, 0}, 5.0);
        // Adding up a sample of the results keeps them in use and lets the last check catch a NaN
        // or an infinity among them.
        sink += r[2].pos + q[0].pos + t.pos + out.pose.t.x + s.jerk.w.x + sn[0] + sphere.tangential[0];
    }
    // Both counters must be exactly as before; the loop may not add even one allocation over all
    // passes.
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks);
    EXPECT_TRUE(std::isfinite(sink));
}
