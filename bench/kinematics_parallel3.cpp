// areas: kinematics
// The parallel machines' cyclic work on the shared core, with base, offset
// and tool frames: the triangle's forward and inverse (positions), the
// two-wheel machine's forward and inverse up to jerk. ns per call;
// allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include <type_traits>

#include "kinematics/parallel2/two_wheel.h"
#include "kinematics/parallel3/triangle.h"
#include "ortelia/ortelia.h"

namespace {

void Configure(CTrafoCore<KyP3D_3Ztriangle>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.sides[0] = 300, m.sides[1] = 350, m.sides[2] = 400, m.rollDisplacement = 20;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP2D_2C>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.wheelRadius[0] = 100, m.wheelRadius[1] = 50;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

void SetDrives(CTrafoCore<KyP3D_3Ztriangle>&, CalcContext& c, double shift) {
    c.dofJets[0] = {100 + shift, 0, 0, 0};
    c.dofJets[1] = {120, 0, 0, 0};
    c.dofJets[2] = {90, 0, 0, 0};
}
void SetDrives(CTrafoCore<KyP2D_2C>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.7 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {2.1, 1.1, -0.4, 0.5};
}

template <class Class>
KinEvalRequest RequestOf() {
    KinEvalRequest request = JerkRequest();
    // The triangle computes positions at every order: ask for them alone.
    if constexpr (std::is_same_v<Class, KyP3D_3Ztriangle>) request.orders[1] = request.orders[2] = request.orders[3] = 0;
    return request;
}

template <class Class>
void BM_Forward(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = RequestOf<Class>();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double shift = 0.0;
    RunCounted(state, [&] {
        SetDrives(core, *context, shift);
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        shift += 1e-9;
    });
    core.GetDofSide()->ReleaseContext(context);
}

template <class Class>
void BM_Inverse(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = RequestOf<Class>();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetDrives(core, *context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    McsConfiguration config = MakeMcsConfiguration();
    config.half[0] = 2, config.half[1] = 1;
    context->configRecord = &config;
    RunCounted(state, [&] {
        context->toolFrameState = target;
        benchmark::DoNotOptimize(core.GetDofSide()->Inverse(*context));
        benchmark::DoNotOptimize(context->dofJets[1]);
    });
    core.GetDofSide()->ReleaseContext(context);
}

}  // namespace

BENCHMARK(BM_Forward<KyP3D_3Ztriangle>);
BENCHMARK(BM_Inverse<KyP3D_3Ztriangle>);
BENCHMARK(BM_Forward<KyP2D_2C>);
BENCHMARK(BM_Inverse<KyP2D_2C>);
