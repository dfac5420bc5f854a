// areas: kinematics
// The serial two-axis transformations' cyclic work on the shared core:
// forward and inverse up to jerk of the skewed slides, the carriage and arm,
// the coaxial slide and turn, the rotating coordinates, the two-link arm, the
// polar wheel drive and the rotary heads, each with base, offset and tool
// frames. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include <type_traits>

#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_rotary_axes.h"
#include "ortelia/ortelia.h"

namespace {

template <class Body>
void RunCounted(benchmark::State& state, Body body) {
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t calls = 0;
    for (auto _ : state) {
        body();
        ++calls;
    }
    state.counters["allocs/call"] =
        static_cast<double>(OrteliaGetMemStats().allocations - before) / static_cast<double>(calls > 0 ? calls : 1);
}

template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
    m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
    m.baseOffset = {7, -3, 11};
    if constexpr (std::is_same_v<Class, KyS2D_XY>) m.axisAngle = 30.0;
    if constexpr (std::is_same_v<Class, KyS2D_XC>) m.armLength = 100.0;
    if constexpr (std::is_same_v<Class, KyS2D_refXC>) m.centrePosition = 20.0, m.lineOffset = 5.0;
    if constexpr (std::is_same_v<Class, KyS2D_CCc>) m.armLength[0] = 300.0, m.armLength[1] = 200.0;
    if constexpr (std::is_same_v<Class, KyS2D_CCc2>)
        m.wheelRadius[0] = 100.0, m.wheelRadius[1] = 50.0, m.wheelRadius[2] = 20.0;
    if constexpr (std::is_base_of_v<COffsetFrameModel, std::decay_t<decltype(m)>>)
        m.p23 = 40.0, m.offsetVector = {5, -7, 120};
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

KinEvalRequest JerkRequest() {
    KinEvalRequest request = KinematicDefaultRequest();
    for (int i = 0; i < 4; ++i) request.orders[i] = 1;
    return request;
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double q = 12.5;
    RunCounted(state, [&] {
        context->dofJets[0] = {q, 0.7, -0.3, 0.2};
        context->dofJets[1] = {0.3, 1.1, -0.4, 0.5};
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        q += 1e-6;
    });
    core.GetDofSide()->ReleaseContext(context);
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
    const FrameState target = context->toolFrameState;
    McsConfiguration config = MakeMcsConfiguration();
    config.half[0] = 1;
    context->configRecord = &config;
    RunCounted(state, [&] {
        context->toolFrameState = target;
        benchmark::DoNotOptimize(core.GetDofSide()->Inverse(*context));
        benchmark::DoNotOptimize(context->dofJets[1]);
    });
    core.GetDofSide()->ReleaseContext(context);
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
