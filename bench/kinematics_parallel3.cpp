// areas: kinematics
// The parallel machines' cyclic work on the shared core, with base, offset
// and tool frames: the triangle's forward and inverse (positions), the
// two-wheel machine's, the triaglide's, the three legs' and the rail
// tripod's (refined: with joint segments) forward and inverse up to jerk,
// the telescopic tripod's two iterative solvers. ns per call; allocs/call
// must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include <type_traits>

#include "kinematics/parallel2/two_wheel.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/telescopic_tripod.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel3/triangle.h"
#include "ortelia/ortelia.h"

namespace {

// Overloads on the core type take the place of a switch: the templates below call Configure(core)
// and the compiler picks the machine. A class without an overload does not compile. Every overload
// commits and releases its edit before Start().
void Configure(CTrafoCore<KyP3D_3Ztriangle>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    // The sides can close a triangle, since 300 + 350 is more than 400.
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

void Configure(CTrafoCore<KyP3D_3Ztriaglide>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    // In plan the three points lie on a circle of radius 200, 120 degrees apart, as sqrt(100^2 +
    // 173.205^2) = 200. The differing heights 5, -8 and 12 keep the machine from being fully
    // symmetric.
    m.railPoint[0] = {200, 0, 5}, m.railPoint[1] = {-100, 173.20508075688772, -8};
    m.railPoint[2] = {-100, -173.20508075688772, 12};
    m.armLength = 300, m.platformRadius = 50;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP3D_3L>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    // The points do not lie on one line, so the three leg lengths fix the platform point up to a
    // mirror image in their plane.
    m.basePoint[0] = {0, 0, 0}, m.basePoint[1] = {100, 0, 10}, m.basePoint[2] = {0, 100, -5};
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP3D_3Xtripod>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.armLength = 500, m.tcpSideLength = 100, m.upperJointLength = 15, m.lowerJointLength = 5;
    m.hookOffset = 30, m.armTiltAngle = 10, m.armOffset = 20;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP3D_3Ltripod>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.lowerRadius = 200, m.upperRadius = 100;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

// The unnamed core argument serves only to select the overload. shift moves the first drive's
// position and leaves its rates and the other drives alone, so 0 gives the nominal pose and small
// values give neighbouring ones.
void SetDrives(CTrafoCore<KyP3D_3Ztriaglide>&, CalcContext& c, double shift) {
    c.dofJets[0] = {150 + shift, 3, -1, 0.5};
    c.dofJets[1] = {170, -2, 0.5, 0.2};
    c.dofJets[2] = {160, 1, 0.3, -0.4};
}
void SetDrives(CTrafoCore<KyP3D_3L>&, CalcContext& c, double shift) {
    c.dofJets[0] = {150 + shift, 3, -1, 0.5};
    c.dofJets[1] = {130, -2, 0.5, 0.2};
    c.dofJets[2] = {170, 1, 0.3, -0.4};
}
void SetDrives(CTrafoCore<KyP3D_3Xtripod>&, CalcContext& c, double shift) {
    c.dofJets[0] = {450 + shift, 3, -1, 0.5};
    c.dofJets[1] = {430, -2, 0.5, 0.2};
    c.dofJets[2] = {470, 1, 0.3, -0.4};
}
void SetDrives(CTrafoCore<KyP3D_3Ltripod>&, CalcContext& c, double shift) {
    // The drives stand still, so the forward that makes the inverse's target starts from zero
    // rates.
    c.dofJets[0] = {325.9 + shift, 0, 0, 0};
    c.dofJets[1] = {307.6, 0, 0, 0};
    c.dofJets[2] = {315.5, 0, 0, 0};
}
void SetDrives(CTrafoCore<KyP3D_3Ztriangle>&, CalcContext& c, double shift) {
    // Positions are enough here, as RequestOf clears the higher orders for this class.
    c.dofJets[0] = {100 + shift, 0, 0, 0};
    c.dofJets[1] = {120, 0, 0, 0};
    c.dofJets[2] = {90, 0, 0, 0};
}
void SetDrives(CTrafoCore<KyP2D_2C>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.7 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {2.1, 1.1, -0.4, 0.5};
}

// Starts from the jerk request and only takes orders away, so a class not named here is measured
// with the full request.
template <class Class>
KinEvalRequest RequestOf() {
    KinEvalRequest request = JerkRequest();
    // The triangle computes positions at every order: ask for them alone;
    // the telescopic tripod positions and (inverse) leg rates.
    if constexpr (std::is_same_v<Class, KyP3D_3Ztriangle>) request.orders[1] = request.orders[2] = request.orders[3] = 0;
    // Orders 0 and 1 stay as JerkRequest() set them.
    if constexpr (std::is_same_v<Class, KyP3D_3Ltripod>) request.orders[2] = request.orders[3] = 0;
    return request;
}

template <class Class>
void BM_Forward(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = RequestOf<Class>();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // The callback rewrites all drives from constants on each call, so nothing a previous call
    // left in the jets carries over.
    TimeForward(state, *core.GetDofSide(), context, 0.0, 1e-9,
                [&](double shift) { SetDrives(core, *context, shift); });
}

template <class Class>
void BM_Inverse(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = RequestOf<Class>();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // The nominal pose, shift 0, is solved forward once, untimed, to get a target that belongs to
    // a real set of drives.
    SetDrives(core, *context, 0.0);
    // Any nonzero code stops the benchmark here, positive ones included, so the target comes from
    // a clean solve.
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    McsConfiguration config = MakeMcsConfiguration();
    // The same two values are set for every class. The record is attached after the forward, so it
    // is this code's input to the timed inverse and not to the solve that made the target.
    config.half[0] = 2, config.half[1] = 1;
    context->configRecord = &config;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

}  // namespace

// Forward and inverse are registered in pairs; a new machine also needs its Configure and
// SetDrives overloads, and a line in RequestOf if it does not compute every order.
BENCHMARK(BM_Forward<KyP3D_3Ztriangle>);
BENCHMARK(BM_Inverse<KyP3D_3Ztriangle>);
BENCHMARK(BM_Forward<KyP2D_2C>);
BENCHMARK(BM_Inverse<KyP2D_2C>);
BENCHMARK(BM_Forward<KyP3D_3Ztriaglide>);
BENCHMARK(BM_Inverse<KyP3D_3Ztriaglide>);
BENCHMARK(BM_Forward<KyP3D_3L>);
BENCHMARK(BM_Inverse<KyP3D_3L>);
BENCHMARK(BM_Forward<KyP3D_3Xtripod>);
BENCHMARK(BM_Inverse<KyP3D_3Xtripod>);
BENCHMARK(BM_Forward<KyP3D_3Ltripod>);
BENCHMARK(BM_Inverse<KyP3D_3Ltripod>);
