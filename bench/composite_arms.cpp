// areas: kinematics
// The five-joint composite arm's cyclic work on the shared core: forward and
// inverse at jerk order, with base and tool frames and a lateral offset.
// ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/composite/five_joint_arm.h"
#include "ortelia/ortelia.h"

namespace {

void Configure(CTrafoCore<KyS5D_CBBBC>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.baseOffset = {0, 0, 250};
    m.shoulderOffset = 40;
    m.lateralOffset = 25;
    m.innerArmLength = 400;
    m.outerArmLength = 350;
    m.wristLength = 90;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

void SetJets(CoordinateJet* q, double first) {
    q[0] = {first, 0.7, -0.3, 0.2};
    q[1] = {0.4, -0.2, 0.4, 0.1};
    q[2] = {-0.9, 0.3, 0.2, -0.5};
    q[3] = {0.6, -0.1, 0.3, 0.2};
    q[4] = {0.2, 0.5, -0.1, 0.3};
}

void BM_CbbbcForwardJerk(benchmark::State& state) {
    CTrafoCore<KyS5D_CBBBC> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double q = 1.0;
    RunCounted(state, [&] {
        SetJets(context->dofJets, q);
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        q += 1e-6;
    });
    core.GetDofSide()->ReleaseContext(context);
}

void BM_CbbbcInverseJerk(benchmark::State& state) {
    CTrafoCore<KyS5D_CBBBC> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetJets(context->dofJets, 1.0);
    (void)core.GetDofSide()->Forward(*context);
    const FrameState target = context->toolFrameState;
    context->configRecord->half[0] = 1;
    context->configRecord->half[1] = 1;
    context->toolFrameState = target;
    if (core.GetDofSide()->Inverse(*context) != 0) state.SkipWithError("the target is not reached");
    RunCounted(state, [&] {
        context->toolFrameState = target;
        benchmark::DoNotOptimize(core.GetDofSide()->Inverse(*context));
        benchmark::DoNotOptimize(context->dofJets[2]);
    });
    core.GetDofSide()->ReleaseContext(context);
}

}  // namespace

BENCHMARK(BM_CbbbcForwardJerk);
BENCHMARK(BM_CbbbcInverseJerk);
