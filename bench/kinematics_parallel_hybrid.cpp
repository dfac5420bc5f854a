// areas: kinematics
// The planar, hybrid and four-axis parallel machines' cyclic work on the
// shared core, with base, offset and tool frames: each class's forward and
// inverse at the highest order it computes, the cable machine with sag at a
// typical and at its worst pose. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"
#include "kinematics/parallel3/three_arm_planar.h"
#include "ortelia/ortelia.h"

namespace {

// Each class adds one block here: its configuration, drives and
// BENCHMARK registrations.

// ---- KyP3D_3C: positions only; the forward's closure takes 3 steps from
// its start to the untilted pose (0, -700) and 17 to (-40, -780) turned by
// -0.1 (arg 1) ----
KinEvalRequest ThreeArmPlanarRequest() {
    KinEvalRequest request = KinematicDefaultRequest();
    request.orders[1] = request.orders[2] = 0;
    return request;
}
constexpr double kThreeArmPlanarDrives[2][3] = {{0.6280407416991131, 0.6280407416991131, -2.078837487894729},
                                               {0.8044, 0.9587, -2.2164}};
// Starts the core and hands out a context holding the drives of pose `k`.
CalcContext* StartThreeArmPlanar(CTrafoCore<KyP3D_3C>& core, const KinEvalRequest& request, int64_t k) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.innerArmLength = 300, m.outerArmLength = 600, m.secondInnerArmLength = 250, m.secondOuterArmLength = 300;
    m.jointDisplacement = 100, m.tcpDistance = 100, m.secondArmCentre = {250, 150};
    m.couplerVector = {50, 80, 0}, m.jointAngle = 90;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    for (int i = 0; i < 3; ++i) context->dofJets[i] = {kThreeArmPlanarDrives[k][i], 0.0, 0.0, 0.0};
    return context;
}

void BM_ThreeArmPlanarForward(benchmark::State& state) {
    CTrafoCore<KyP3D_3C> core;
    const KinEvalRequest request = ThreeArmPlanarRequest();
    CalcContext* context = StartThreeArmPlanar(core, request, state.range(0));
    const double q0 = context->dofJets[0].pos;
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9,
                [&](double step) { context->dofJets[0].pos = q0 + step; });
}
void BM_ThreeArmPlanarInverse(benchmark::State& state) {
    CTrafoCore<KyP3D_3C> core;
    const KinEvalRequest request = ThreeArmPlanarRequest();
    CalcContext* context = StartThreeArmPlanar(core, request, state.range(0));
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 2);
}
BENCHMARK(BM_ThreeArmPlanarForward)->Arg(0)->Arg(1);
BENCHMARK(BM_ThreeArmPlanarInverse)->Arg(0)->Arg(1);

}  // namespace
