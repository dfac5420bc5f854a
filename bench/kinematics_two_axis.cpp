// areas: kinematics
// The serial two-axis transformations' cyclic work on the shared core:
// forward and inverse up to jerk of the skewed slides, the carriage and arm,
// the coaxial slide and turn, the rotating coordinates, the two-link arm, the
// polar wheel drive and the rotary heads, each with base, offset and tool
// frames; the closed-form two-link arm and the delta's elbow forces. ns per
// call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include <cmath>
#include <type_traits>

#include "kinematics/models/delta_solver.h"
#include "kinematics/models/two_link_arm.h"
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_rotary_axes.h"
#include "ortelia/ortelia.h"

namespace {

template <class Class>
void Configure(CTrafoCore<Class>& core) {
    // Parameters are written only inside the edit's block, between BeginParameterEdit and Commit,
    // and the core is started after the edit has been committed and released.
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    // The constexpr branches for other classes are discarded at compile time, so each line may
    // name fields that only its own class's model has. A plain if would not compile for the rest.
    if constexpr (std::is_same_v<Class, KyS2D_XY>) m.axisAngle = 30.0;
    if constexpr (std::is_same_v<Class, KyS2D_XC>) m.armLength = 100.0;
    if constexpr (std::is_same_v<Class, KyS2D_refXC>) m.centrePosition = 20.0, m.lineOffset = 5.0;
    if constexpr (std::is_same_v<Class, KyS2D_CCc>) m.armLength[0] = 300.0, m.armLength[1] = 200.0;
    if constexpr (std::is_same_v<Class, KyS2D_CCc2>)
        m.wheelRadius[0] = 100.0, m.wheelRadius[1] = 50.0, m.wheelRadius[2] = 20.0;
    // m is a reference, and is_base_of is false for reference types, so decay_t has to strip it
    // first. This branch asks for a base of the model rather than for a class, so it applies
    // beside the branches above.
    if constexpr (std::is_base_of_v<COffsetFrameModel, std::decay_t<decltype(m)>>)
        m.p23 = 40.0, m.offsetVector = {5, -7, 120};
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // The callback rewrites both jets from q: only the first axis's position varies, while its
    // derivatives and the whole second axis stay fixed.
    TimeForward(state, *core.GetDofSide(), context, 12.5, 1e-6, [&](double q) {
        context->dofJets[0] = {q, 0.7, -0.3, 0.2};
        context->dofJets[1] = {0.3, 1.1, -0.4, 0.5};
    });
}

template <class Class>
void BM_InverseJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    context->dofJets[0] = {12.5, 0.7, -0.3, 0.2};
    context->dofJets[1] = {0.3, 1.1, -0.4, 0.5};
    (void)core.GetDofSide()->Forward(*context);
    // The target comes from a forward pass over known axis values, so the inverse is asked for a
    // frame that the axes can produce. It is a copy by value, so later writes to the context's
    // tool frame leave it alone.
    const FrameState target = context->toolFrameState;
    McsConfiguration config = MakeMcsConfiguration();
    config.half[0] = 1;
    // The context holds only the address of config, which therefore has to live until the timing
    // has ended.
    context->configRecord = &config;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

void BM_SolveTwoLinkArm(benchmark::State& state) {
    // The point (250, 100) lies about 269.3 from the base. Links of 300 and 200 reach distances
    // from 100 to 500, so the arm can close.
    TwoLinkTarget target = {250, 100, 30, -20, 5, 8};
    double angles[2], rates[2], acc[2];
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(SolveTwoLinkArm(300, 200, target, angles, rates, acc));
        benchmark::DoNotOptimize(acc[1]);
        // A tiny shift gives each call a new input, so no result can be reused. Even a billion
        // calls move the target by only about 1, well within reach.
        target.px += 1e-9;
    });
}

// A delta with arms at 0, 120, 240 degrees; the drive angles close each
// arm's loop to the platform point.
struct DeltaBench {
    DeltaBench() {
        constexpr double kPi = 3.14159265358979323846;
        for (int i = 0; i < 3; ++i) {
            const double phi = 2.0 * kPi * i / 3.0;
            // The sine is stored at index 0 and the cosine at index 1, and Closing reads them in
            // that order. Arm 1, at 120 degrees, gets about 0.866 and -0.5.
            model.armSinCos[i][0] = std::sin(phi), model.armSinCos[i][1] = std::cos(phi);
        }
        model.innerArmLength = 200, model.outerArmLength = 350, model.jointDisplacement = 120;
        model.tcpDistance = 40, model.outerArmMass = 0.3, model.stickMassParam = 1.2;
        platform.pose = kIdentityFrame;
        platform.pose.t = {10, -5, -400};
        platform.vel.v = {20, 10, -5};
        platform.acc.v = {-3, 4, 2};
        // Closing reads both the model and the platform pose, so the jets can be filled only after
        // those are complete.
        for (int i = 0; i < 3; ++i) jets[i] = {Closing(i), 0.1, -0.05, 0.0};
    }
    // Solves a*cos(q) + b*sin(q) = k for the drive angle q. In the arm's vertical plane the elbow
    // sits at (l1*cos q, -l1*sin q) and must be hr away from the point (nr, p.z); squaring that
    // distance gives a, b and k. A pose out of reach makes the square root or acos return NaN.
    double Closing(int i) const {
        const Vec3& p = platform.pose.t;
        const double s = model.armSinCos[i][0], c = model.armSinCos[i][1];
        // t is the platform's offset sideways out of the arm's plane and nr its radial distance
        // from the drive joint. For arm 0, t = -5 and nr = 10 - 120 + 40 = -70.
        const double t = p.y * c - p.x * s, nr = p.x * c + p.y * s - model.jointDisplacement + model.tcpDistance;
        // The outer arm leans out of the plane by t, so only its projection hr counts within the
        // plane: sqrt(350^2 - 5^2), about 349.96, for arm 0.
        const double l1 = model.innerArmLength, l2 = model.outerArmLength, hr = std::sqrt(l2 * l2 - t * t);
        const double a = -2.0 * nr * l1, b = 2.0 * p.z * l1, k = hr * hr - nr * nr - p.z * p.z - l1 * l1;
        // Of the two solutions the sum is taken. For arm 0 it gives -1.398 + 2.103 = 0.705 rad and
        // puts the elbow outward at 152; the difference would fold it inward to -187.
        return std::atan2(b, a) + std::acos(k / std::sqrt(a * a + b * b));
    }
    DeltaSolverModel model{};
    FrameState platform{};
    CoordinateJet jets[3];
    DeltaWorkArea work{};
};

void BM_DeltaPassiveAndElbowForces(benchmark::State& state) {
    DeltaBench b;
    double w[6];
    DeltaPassiveAngles(b.model, b.platform, b.jets, b.work);
    DeltaPassiveRates(b.model, b.platform, b.jets, b.work);
    DeltaPassiveAccelerations(b.model, b.platform, b.jets, b.work);
    // One pass before the timing checks that the pose gives a result, because the timed loop only
    // consumes the return value and does not test it.
    if (DeltaElbowForces(b.model, b.platform, b.jets, b.work, w, 0.0) != 0) state.SkipWithError("singular pose");
    RunCounted(state, [&] {
        DeltaPassiveAngles(b.model, b.platform, b.jets, b.work);
        DeltaPassiveRates(b.model, b.platform, b.jets, b.work);
        DeltaPassiveAccelerations(b.model, b.platform, b.jets, b.work);
        benchmark::DoNotOptimize(DeltaElbowForces(b.model, b.platform, b.jets, b.work, w, 0.0));
        benchmark::DoNotOptimize(w[5]);
    });
}

}  // namespace

BENCHMARK(BM_ForwardJerk<KyS2D_XY>);
BENCHMARK(BM_ForwardJerk<KyS2D_XC>);
BENCHMARK(BM_ForwardJerk<KyS2D_ZC>);
BENCHMARK(BM_ForwardJerk<KyS2D_refXC>);
BENCHMARK(BM_ForwardJerk<KyS2D_CCc>);
BENCHMARK(BM_ForwardJerk<KyS2D_CCc2>);
BENCHMARK(BM_ForwardJerk<KyS2D_CB>);
BENCHMARK(BM_ForwardJerk<KyS2D_AB>);
BENCHMARK(BM_InverseJerk<KyS2D_XY>);
BENCHMARK(BM_InverseJerk<KyS2D_XC>);
BENCHMARK(BM_InverseJerk<KyS2D_ZC>);
BENCHMARK(BM_InverseJerk<KyS2D_refXC>);
BENCHMARK(BM_InverseJerk<KyS2D_CCc>);
BENCHMARK(BM_InverseJerk<KyS2D_CCc2>);
BENCHMARK(BM_InverseJerk<KyS2D_CB>);
BENCHMARK(BM_InverseJerk<KyS2D_AB>);
BENCHMARK(BM_SolveTwoLinkArm);
BENCHMARK(BM_DeltaPassiveAndElbowForces);
