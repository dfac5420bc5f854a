// areas: kinematics
// The planar, hybrid and four-axis parallel machines' cyclic work on the
// shared core, with base, offset and tool frames: each class's forward and
// inverse at the highest order it computes, the cable machine with sag at a
// typical and at its worst pose. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "ortelia/ortelia.h"

namespace {

// Each class adds one block here: its configuration, drives and
// BENCHMARK registrations.

// The four-cable machines: anchors at (+-1000, +-1000, 2000), platform
// 200 x 200, with sag a 10 kg Tcp on cables of 0.1 kg/m. Without sag the
// closed form both ways to jerk. With sag (positions only) the forward
// typically takes three Gauss-Newton steps; at its worst (one cable 5 mm
// long, so no point meets all four) it runs all 100 steps of four inverses
// each and is refused; the inverse typically needs three Newton steps per
// cable, at its worst (a cable too heavy to hang that far) 100 on the
// first. 1000 calls each for the sag forms.
namespace cables {

template <class Class>
void Configure(CTrafoCore<Class>& core, double mass, double density) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.cableAnchorPoints[0] = {-1000, -1000, 2000}, m.cableAnchorPoints[1] = {1000, -1000, 2000};
    m.cableAnchorPoints[2] = {1000, 1000, 2000}, m.cableAnchorPoints[3] = {-1000, 1000, 2000};
    m.platformLengthX = 200, m.platformLengthY = 200;
    if constexpr (requires { m.tcpMass; }) m.tcpMass = mass, m.cableDensity = density;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

// The tool state of a platform state: base, offset and tool frames put on
// as the forward does.
template <class Class>
FrameState ToolStateOf(CTrafoCore<Class>& core, const FrameState& platform) {
    ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
    FrameState tool = platform;
    if (guard.result() >= 0) RemoveBaseAndToolOffsets(guard->model.OffsetSettings(), platform, tool);
    return tool;
}
// The platform at (150, -80, 300), moving (without sag) up to jerk.
FrameState WorkPoint(bool moving) {
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {150, -80, 300};
    if (moving) s.vel.v = {12, -5, 8}, s.acc.v = {-30, 40, 10}, s.jerk.v = {5, 5, -5};
    return s;
}
// The DOF jets of a tool state by the class's own inverse.
template <class Class>
bool LengthsOf(CTrafoCore<Class>& core, const FrameState& tool, CoordinateJet* q) {
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    context->toolFrameState = tool;
    const bool ok = core.GetDofSide()->Inverse(*context) == 0;
    CopyCoordinateJets(q, context->dofJets, 4);
    core.GetDofSide()->ReleaseContext(context);
    return ok;
}

void BM_CableForward(benchmark::State& state) {
    CTrafoCore<KyP4D_4L> core;
    Configure(core, 0, 0);
    CoordinateJet q[4];
    if (!LengthsOf(core, ToolStateOf(core, WorkPoint(true)), q)) state.SkipWithError("inverse refused");
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9, [&](double step) {
        CopyCoordinateJets(context->dofJets, q, 4);
        context->dofJets[0].pos += step;
    });
}

void BM_CableInverse(benchmark::State& state) {
    CTrafoCore<KyP4D_4L> core;
    Configure(core, 0, 0);
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    const FrameState target = ToolStateOf(core, WorkPoint(true));
    TimeInverseTo(state, *core.GetDofSide(), context, target, 2);
}

// Arg 0: the lengths of the work point; arg 1: cable 1 5 mm longer.
void BM_SagForward(benchmark::State& state) {
    CTrafoCore<KyP4D_4Lsag> core;
    Configure(core, 10, 0.1);
    CoordinateJet q[4];
    if (!LengthsOf(core, ToolStateOf(core, WorkPoint(false)), q)) state.SkipWithError("inverse refused");
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    q[1].pos += state.range(0) == 1 ? 5.0 : 0.0;
    const int32_t expected = state.range(0) == 1 ? kCableNoSolution : 0;
    int32_t code = expected;
    double step = 0.0;
    RunAllocationFree(state, [&] {
        CopyCoordinateJets(context->dofJets, q, 4);
        context->dofJets[0].pos += step;
        code = core.GetDofSide()->Forward(*context);
        benchmark::DoNotOptimize(context->toolFrameState);
        step += 1e-10;
    });
    if (code != expected) state.SkipWithError("unexpected forward result");
    core.GetDofSide()->ReleaseContext(context);
}

// Arg 0: the work point; arg 1: a 1 kg Tcp on cables of 0.5 kg/m at the
// origin, whose first catenary runs all 100 steps.
void BM_SagInverse(benchmark::State& state) {
    CTrafoCore<KyP4D_4Lsag> core;
    const bool worst = state.range(0) == 1;
    Configure(core, worst ? 1 : 10, worst ? 0.5 : 0.1);
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    FrameState platform = WorkPoint(false);
    if (worst) platform.pose.t = {0, 0, 0};
    const FrameState target = ToolStateOf(core, platform);
    const int32_t expected = worst ? kCableNoSolution : 0;
    int32_t code = expected;
    RunAllocationFree(state, [&] {
        context->toolFrameState = target;
        code = core.GetDofSide()->Inverse(*context);
        benchmark::DoNotOptimize(context->dofJets[3]);
    });
    if (code != expected) state.SkipWithError("unexpected inverse result");
    core.GetDofSide()->ReleaseContext(context);
}

BENCHMARK(BM_CableForward);
BENCHMARK(BM_CableInverse);
BENCHMARK(BM_SagForward)->Arg(0)->Arg(1)->Iterations(1000);
BENCHMARK(BM_SagInverse)->Arg(0)->Arg(1)->Iterations(1000);

}  // namespace cables

}  // namespace
