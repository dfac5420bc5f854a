// areas: kinematics
// The closed-form kernels the transformations run every motion cycle: the
// planar-arm inverses and the three-sphere closure up to jerk, a revolute
// step, the four-joint chain and a frame-state inversion. ns per call.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/joint_chain4.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/planar_two_link.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/kernels/three_arm_closure.h"

namespace {

// Inputs are built before the loop and stay the same on every pass, so the figure is the cost at
// this one pose.
void BM_ScaraInverseJerk(benchmark::State& state) {
    // With 0.35 and 0.3 as the arm lengths, the point (0.5, 0.3) lies about 0.583 from the origin,
    // between 0.05 and 0.65, so the arm is neither folded nor stretched.
    const CoordinateJet x{0.5, 0.1, 0.02, 0.003}, y{0.3, -0.05, 0.01, 0.0}, c{0.2, 0.3, 0.1, 0.0};
    CoordinateJet q[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(SolveScaraInversePosToJerk(0.35, 0.3, 0.05, false, x, y, c, q[0], q[1], q[2]));
        // The return value alone would not keep the stores to q alive; sinking the array makes the
        // compiler treat its contents as used.
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_ScaraInverseJerk);

void BM_TwoLinkInverseJerk(benchmark::State& state) {
    const CoordinateJet xy[2] = {{0.5, 0.1, 0.02, 0.003}, {0.3, -0.05, 0.01, 0.0}};
    CoordinateJet q[2];
    for (auto _ : state) {
        benchmark::DoNotOptimize(SolveTwoLinkPlanarIkJerk(0.35, 0.3, true, xy, q));
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_TwoLinkInverseJerk);

void BM_ThreeArmClosureJerk(benchmark::State& state) {
    CThreeArmClosure c{};
    // h is about 86.6, which puts the three anchors on a circle of radius 100, 120 degrees apart.
    const double h = 100.0 * std::sqrt(3.0) / 2.0;
    c.anchors[0].p = {100, 0, 0};
    c.anchors[1].p = {-50, h, 0};
    c.anchors[2].p = {-50, -h, 0};
    // One moving anchor gives the derivative orders an anchor velocity to work on besides the
    // changing lengths.
    c.anchors[0].v = {1, 2, 3};
    // The lengths exceed the circle's radius of 100, so the spheres meet off the anchor plane,
    // near sqrt(150^2 - 100^2) = 112 from it.
    const CoordinateJet l[3] = {{150, 1, 0.1, 0.01}, {150, -1, 0, 0}, {151, 0, 0.2, 0}};
    CoordinateJet r[3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.SolveJerk(l, false, r));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ThreeArmClosureJerk);

void BM_PlanarTwoLinkJerk(benchmark::State& state) {
    const CoordinateJet r{500, 1, 0.1, 0}, dx{300, 2, 0.1, 0.01}, dz{450, -1, 0.2, 0};
    CoordinateJet theta, phi;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SolvePlanarTwoLinkJerk(200, r, dx, dz, theta, phi));
        benchmark::DoNotOptimize(theta);
    }
}
BENCHMARK(BM_PlanarTwoLinkJerk);

void BM_RevoluteYStepJerk(benchmark::State& state) {
    FrameState s{};
    MakeRevoluteZFrameState(0.1, 0.2, 0.3, CoordinateJet{0.4, 0.5, 0.6, 0.7}, s);
    const CoordinateJet q{0.3, 0.2, 0.1, 0.05};
    for (auto _ : state) {
        // The step changes its state in place, so each pass starts from a fresh copy; otherwise
        // the rotations would pile up from call to call. The copy is part of the measured time.
        FrameState t = s;
        AppendRevoluteYToFrameStateJerk(t, q);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_RevoluteYStepJerk);

void BM_JointChain4Jerk(benchmark::State& state) {
    JointChain4 chain{};
    // The value-initialised matrix is all zero; setting its diagonal makes the base rotation the
    // identity.
    chain.base.R.m[0] = chain.base.R.m[4] = chain.base.R.m[8] = 1.0;
    const uint16_t codes[4] = {0x11, 0x31, 0x64, 0x54};
    for (int i = 0; i < 4; ++i) {
        chain.jointCodes[i] = codes[i];
        MakeRotationZFrame(0.1 * i, 0.0, 0.2, 0.3 * i, chain.joints[i].pose);
    }
    const CoordinateJet jets[4] = {{0, 1, 2, 3}, {0, -1, 0.5, 0}, {0.3, 0.2, 0.1, 0}, {0, 0, 1, 1}};
    FrameState out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EvaluateJointChain4PosToJerk(chain, jets, out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_JointChain4Jerk);

void BM_InvertFrameState(benchmark::State& state) {
    FrameState s{};
    MakeRevoluteZFrameState(0.1, 0.2, 0.3, CoordinateJet{0.4, 0.5, 0.6, 0.7}, s);
    // The second joint gives the inverted state the motion of two axes instead of one.
    AppendRevoluteYToFrameStateJerk(s, CoordinateJet{0.3, 0.2, 0.1, 0.05});
    for (auto _ : state) {
        FrameState inv = InvertFrameState(s);
        benchmark::DoNotOptimize(inv);
    }
}
BENCHMARK(BM_InvertFrameState);

}  // namespace
