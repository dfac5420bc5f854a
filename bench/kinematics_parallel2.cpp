// areas: kinematics
// The planar parallel two-axis transformations' cyclic work on the shared
// core: forward and inverse up to jerk of the diagonal slides, the equal-arm
// scissors, the rail table, the bent lever and the link scissors, each with
// base, offset and tool frames. ns per call; a step that allocates fails
// the benchmark.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include <type_traits>

#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "ortelia/ortelia.h"

namespace {

template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors2>) m.armLength = 100.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Xtable>) m.railAngle[0] = 30.0, m.railAngle[1] = -30.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors>) m.armLength = 100.0, m.linkLength = 20.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors3>) {
        m.leftArmLength = 100.0, m.rightArmLength = 200.0, m.displacement[0] = 100.0, m.displacement[1] = 50.0;
        m.scissorAngle = 20.0;
    }
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

// Joint jets inside each workspace.
template <class Class>
void SampleJets(CoordinateJet* q) {
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors3>) {
        q[0] = {0.0, 0.7, -0.3, 0.2};
        q[1] = {100.0, 1.1, -0.4, 0.5};
    } else if constexpr (std::is_same_v<Class, KyP2D_2Xscissors>) {
        q[0] = {-40.0, 0.7, -0.3, 0.2};
        q[1] = {140.0, 1.1, -0.4, 0.5};
    } else {
        q[0] = {12.5, 0.7, -0.3, 0.2};
        q[1] = {30.0, 1.1, -0.4, 0.5};
    }
}

// The loop of RunCounted, failed when any step allocated.
template <class Body>
void RunAllocationFree(benchmark::State& state, Body body) {
    RunCounted(state, body);
    if (state.counters["allocs/call"] != 0.0) state.SkipWithError("a step allocated");
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    CoordinateJet q[2];
    SampleJets<Class>(q);
    context->dofJets[0] = q[0];
    context->dofJets[1] = q[1];
    if (core.GetDofSide()->Forward(*context) < 0) state.SkipWithError("forward refused");
    RunAllocationFree(state, [&] {
        context->dofJets[0] = q[0];
        context->dofJets[1] = q[1];
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        q[0].pos += 1e-9;
    });
    core.GetDofSide()->ReleaseContext(context);
}

template <class Class>
void BM_InverseJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SampleJets<Class>(context->dofJets);
    McsConfiguration config = MakeMcsConfiguration();
    context->configRecord = &config;
    if (core.GetDofSide()->Forward(*context) < 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    if (core.GetDofSide()->Inverse(*context) < 0) state.SkipWithError("inverse refused");
    RunAllocationFree(state, [&] {
        context->toolFrameState = target;
        benchmark::DoNotOptimize(core.GetDofSide()->Inverse(*context));
        benchmark::DoNotOptimize(context->dofJets[1]);
    });
    core.GetDofSide()->ReleaseContext(context);
}

}  // namespace

BENCHMARK(BM_ForwardJerk<KyP2D_2Y>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors2>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xtable>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors3>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors>);
BENCHMARK(BM_InverseJerk<KyP2D_2Y>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors2>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xtable>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors3>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors>);
