// areas: kinematics
// The serial three-axis transformations' cyclic work on the shared core:
// forward and inverse up to jerk of the planar arm, the Cartesian machine
// with skewed axes, the X-Y-C table and the lifted two-link arm. ns per
// call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/serial3/three_axes.h"
#include "ortelia/ortelia.h"

#include <type_traits>

namespace {

// The branches must be if constexpr: armLength is an array in some models and a single number in
// another, and a discarded branch of a template is not compiled for the class at hand. Any class
// not named here falls into the last branch and needs a scalar armLength.
template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    if constexpr (std::is_same_v<Class, KyS3D_CCC>) {
        m.armLength[0] = 300, m.armLength[1] = 250, m.armLength[2] = 40;
    } else if constexpr (std::is_same_v<Class, KyS3D_ZCCc>) {
        m.armLength[0] = 300, m.armLength[1] = 250;
    } else if constexpr (std::is_same_v<Class, KyS3D_XYZ>) {
        // Neither axis is at right angles to all the others. The first has unit length (0.36 +
        // 0.64 = 1), the second a length of about 2.002.
        m.localAxis[1] = {0.6, 0.8, 0.0};
        m.localAxis[2] = {0.1, 0.0, 2.0};
    } else {
        m.armLength = 120;
    }
    (void)edit.Commit();
    // Ends the edit before Start(); the handle itself would otherwise live until the function
    // returns.
    edit.Release();
    (void)core.Start();
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // All three jets are written anew for each q, but only the first position changes between
    // calls.
    TimeForward(state, *core.GetDofSide(), context, 0.1, 1e-6, [&](double q) {
        context->dofJets[0] = {q, 0.7, -0.3, 0.2};
        context->dofJets[1] = {1.1, -0.2, 0.4, 0.1};
        context->dofJets[2] = {-0.6, 0.3, 0.2, -0.5};
    });
}

template <class Class>
void BM_InverseJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    context->dofJets[0] = {0.1, 0.7, -0.3, 0.2};
    context->dofJets[1] = {1.1, -0.2, 0.4, 0.1};
    context->dofJets[2] = {-0.6, 0.3, 0.2, -0.5};
    (void)core.GetDofSide()->Forward(*context);
    // Taken by value, since the context that holds toolFrameState is used again for the inverse.
    // Coming from a forward, the target is a pose the axes can reach.
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 2);
}

}  // namespace

BENCHMARK(BM_ForwardJerk<KyS3D_CCC>);
BENCHMARK(BM_ForwardJerk<KyS3D_XYZ>);
BENCHMARK(BM_ForwardJerk<KyS3D_XYC>);
BENCHMARK(BM_ForwardJerk<KyS3D_ZCCc>);
BENCHMARK(BM_InverseJerk<KyS3D_CCC>);
BENCHMARK(BM_InverseJerk<KyS3D_XYZ>);
BENCHMARK(BM_InverseJerk<KyS3D_XYC>);
BENCHMARK(BM_InverseJerk<KyS3D_ZCCc>);
