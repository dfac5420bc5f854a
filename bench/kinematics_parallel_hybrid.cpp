// areas: kinematics
// The planar, hybrid and four-axis parallel machines' cyclic work on the
// shared core, with base, offset and tool frames: each class's forward and
// inverse at the highest order it computes, the cable machine with sag at a
// typical and at its worst pose. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"
#include "kinematics/hybrid3/cardan_hybrid.h"
#include "kinematics/hybrid3/five_bar_hybrid.h"
#include "kinematics/parallel3/three_arm_planar.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "kinematics/parallel4/paired_guides.h"
#include "ortelia/ortelia.h"

namespace {

// Each class adds one block here: its configuration, drives and
// BENCHMARK registrations.

// The cardan hybrid at velocity, its highest order (both directions iterate
// from the home pose every call); the drives tilt the platform by about 0.1.
void ConfigureCardanHybrid(CTrafoCore<KyH3D_2XZ>& core) {
    StartWithBenchFrames(core, [&](auto& m) {
        m.legBaseJoint1 = {210, 10, 950}, m.legBaseJoint2 = {-10, 180, 920}, m.cardanCentre = {10, -20, 500};
        m.platformJointX[0] = 200, m.platformJointY[1] = 200, m.platformJointZ = 40;
        m.tcpOffset = {15, -10, -350};
    });
}
void SetCardanHybridDrives(CalcContext& c, double shift) {
    c.dofJets[0] = {430 + shift, 20, -3, 1};
    c.dofJets[1] = {360, -15, 4, 0};
    c.dofJets[2] = {50, 30, 2, 0};
}

void BM_CardanHybridForward(benchmark::State& state) {
    CTrafoCore<KyH3D_2XZ> core;
    ConfigureCardanHybrid(core);
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9,
                [&](double step) { SetCardanHybridDrives(*context, step); });
}

void BM_CardanHybridInverse(benchmark::State& state) {
    CTrafoCore<KyH3D_2XZ> core;
    ConfigureCardanHybrid(core);
    CalcContext* context = core.GetDofSide()->AcquireContext(JerkRequest());
    SetCardanHybridDrives(*context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 0);
}

BENCHMARK(BM_CardanHybridForward);
BENCHMARK(BM_CardanHybridInverse);
// The hybrid five-bar: forward and inverse to jerk with the Tcp offset and
// c turning.
CalcContext* FiveBarHybridContext(CTrafoCore<KyH3D_2CC>& core) {
    StartWithBenchFrames(core, [&](auto& m) {
        m.innerArmLength = 200, m.outerArmLength = 400, m.jointDisplacement = 50, m.tcpDistance = 40;
        m.tcpOffsetX = 10, m.tcpOffsetY = 20, m.tcpOffsetZ = 5;
    });
    return core.GetDofSide()->AcquireContext(JerkRequest());
}
void SetFiveBarHybridDrives(CalcContext& c, double shift) {
    c.dofJets[0] = {0.2 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.7, 1.1, -0.4, 0.5};
    c.dofJets[2] = {0.3, -0.7, 0.6, -0.1};
}

void BM_FiveBarHybridForward(benchmark::State& state) {
    CTrafoCore<KyH3D_2CC> core;
    CalcContext* context = FiveBarHybridContext(core);
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9,
                [&](double step) { SetFiveBarHybridDrives(*context, step); });
}

void BM_FiveBarHybridInverse(benchmark::State& state) {
    CTrafoCore<KyH3D_2CC> core;
    CalcContext* context = FiveBarHybridContext(core);
    SetFiveBarHybridDrives(*context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

BENCHMARK(BM_FiveBarHybridForward);
BENCHMARK(BM_FiveBarHybridInverse);

// ---- the paired-guide platform: forward and inverse to jerk ----
void ConfigurePairedGuides(CTrafoCore<KyP4D_4X>& core) {
    StartWithBenchFrames(core, [&](auto& m) {
        m.pairDriveSpacing[0] = 10, m.pairDriveSpacing[1] = -5;
        m.railPoint1[0] = -400, m.railPoint2[0] = 400, m.jointPlaneHeight = 20;
        m.armLength = 300, m.platformWidth = 100;
    });
}
void SetPairedGuideDrives(CalcContext& c, double shift) {
    c.dofJets[0] = {200.0 + shift, 15.0, -3.0, 0.2};
    c.dofJets[1] = {250.0, -10.0, 4.0, 0.5};
    c.dofJets[2] = {-200.0, 12.0, 6.0, -0.1};
    c.dofJets[3] = {-230.0, 8.0, -2.0, 0.3};
}

void BM_PairedGuidesForward(benchmark::State& state) {
    CTrafoCore<KyP4D_4X> core;
    ConfigurePairedGuides(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9,
                [&](double shift) { SetPairedGuideDrives(*context, shift); });
}

void BM_PairedGuidesInverse(benchmark::State& state) {
    CTrafoCore<KyP4D_4X> core;
    ConfigurePairedGuides(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetPairedGuideDrives(*context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

BENCHMARK(BM_PairedGuidesForward);
BENCHMARK(BM_PairedGuidesInverse);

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
    StartWithBenchFrames(core, [&](auto& m) {
        m.innerArmLength = 300, m.outerArmLength = 600, m.secondInnerArmLength = 250, m.secondOuterArmLength = 300;
        m.jointDisplacement = 100, m.tcpDistance = 100, m.secondArmCentre = {250, 150};
        m.couplerVector = {50, 80, 0}, m.jointAngle = 90;
    });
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
    StartWithBenchFrames(core, [&](auto& m) {
        m.cableAnchorPoints[0] = {-1000, -1000, 2000}, m.cableAnchorPoints[1] = {1000, -1000, 2000};
        m.cableAnchorPoints[2] = {1000, 1000, 2000}, m.cableAnchorPoints[3] = {-1000, 1000, 2000};
        m.platformLengthX = 200, m.platformLengthY = 200;
        if constexpr (requires { m.tcpMass; }) m.tcpMass = mass, m.cableDensity = density;
    });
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
