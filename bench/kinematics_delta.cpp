// areas: kinematics
// The rotary parallel machines' cyclic work on the shared core, with base,
// offset and tool frames: the rotary Y-delta's forward (closed form and
// refined with hooks) and inverse up to jerk, the two-arm picker's forward
// and inverse up to jerk and its closed-form drive torques, both classes'
// link tree states to jerk after a forward, the Y-delta's inverse and
// forward dynamics over its link tree, the same for the equal-arm delta
// (its torques closed form) and the hybrid four-axis delta (its link tree
// with the tool axis), the T-delta's and the hybrid four-axis delta's
// forward, inverse and link states, closed form and with hooks. ns per
// call; a call that allocates fails the benchmark.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/parallel2/two_arm_picker.h"
#include "kinematics/parallel3/hybrid_delta.h"
#include "kinematics/parallel3/rotary_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "ortelia/ortelia.h"

namespace {

void Configure(CTrafoCore<KyP3D_3CdeltaY>& core, double hook) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.innerLength[0] = 200, m.innerLength[1] = 220;
    m.outerLength[0] = 500, m.outerLength[1] = 480;
    m.jointDisplacement[0][0] = 100, m.jointDisplacement[1][0] = 90;
    m.tcpDistance[0] = 50, m.tcpDistance[1] = 45;
    m.enclosedAngle = 110;
    m.upperHook[0] = hook;
    m.innerMass[0] = 1.2, m.innerMass[1] = 0.9;
    m.outerMass[0] = 0.6, m.outerMass[1] = 0.5;
    m.platformMass = 2.0;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP2D_2Cpicker>& core, double) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.length[0] = 300, m.length[1] = 500, m.spacing[0] = 100, m.spacing[1] = 40;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

void SetDrives(CTrafoCore<KyP3D_3CdeltaY>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.3 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.4, 1.1, -0.4, 0.5};
    c.dofJets[2] = {0.2, -0.7, 0.6, -0.1};
}
void SetDrives(CTrafoCore<KyP2D_2Cpicker>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.5 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.2, 1.1, -0.4, 0.5};
}

// The hybrid four-axis delta: the fourth axis turning, masses set on the
// model (no parameter sets them).
void Configure(CTrafoCore<KyH4D_3CC>& core, double hook) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.innerArmLength = 200, m.outerArmLength = 500, m.jointDisplacementLength = 100, m.tcpDistanceLength = 50;
    m.upperHookLength = hook;
    m.rotaryAxisOffset = {30, 0, -80};
    m.innerMass[0] = 1.2, m.outerMass[0] = 0.6, m.platformMass = 2.0;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void Configure(CTrafoCore<KyP3D_3CdeltaT>& core, double hook) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.innerLength[0] = 200, m.innerLength[1] = 250;
    m.outerLength[0] = 500, m.outerLength[1] = 550;
    m.jointDisplacement[0][0] = 100, m.jointDisplacement[1][0] = 120, m.jointDisplacement[1][2] = 30;
    m.tcpDistance[0] = 50, m.tcpDistance[1] = 60;
    m.upperHook[0] = hook;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
// The equal-arm rotary delta: the same drives, closed-form torques with a
// stick body.
void Configure(CTrafoCore<KyP3D_3Cdelta>& core, double hook) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.innerArmLength = 200, m.outerArmLength = 500, m.jointDisplacementParam = 100, m.tcpDistanceParam = 50;
    m.upperHookLength = hook;
    m.innerArmMass = 1.2, m.outerArmMass = 0.6, m.stickMass = 2.0, m.driveInertia = 800;
    m.stickBodyMass = 0.7, m.stickBodyCentre = 80, m.stickBodyInertia = 0.01;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}
void SetDrives(CTrafoCore<KyH4D_3CC>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.3 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.4, 1.1, -0.4, 0.5};
    c.dofJets[2] = {0.2, -0.7, 0.6, -0.1};
    c.dofJets[3] = {0.5, 1.3, -0.8, 0.0};
}
void SetDrives(CTrafoCore<KyP3D_3Cdelta>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.3 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.4, 1.1, -0.4, 0.5};
    c.dofJets[2] = {0.2, -0.7, 0.6, -0.1};
}
void SetDrives(CTrafoCore<KyP3D_3CdeltaT>&, CalcContext& c, double shift) {
    c.dofJets[0] = {0.2 + shift, 0.9, -0.3, 0.2};
    c.dofJets[1] = {0.4, 1.1, -0.4, 0.5};
    c.dofJets[2] = {0.3, -0.7, 0.6, -0.1};
}

template <class Class>
void BM_Forward(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core, static_cast<double>(state.range(0)));
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double shift = 0.0;
    RunAllocationFree(state, [&] {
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
    Configure(core, static_cast<double>(state.range(0)));
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetDrives(core, *context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    const FrameState target = context->toolFrameState;
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

void BM_PickerTorques(benchmark::State& state) {
    CPickerModel m;
    m.length[0] = 300, m.length[1] = 500, m.spacing[0] = 100, m.spacing[1] = 40;
    m.armMass[0] = 1.2, m.armMass[1] = 0.8, m.linkMass[0] = m.linkMass[1] = 0.1, m.tcpMass = 0.5;
    m.driveInertia = 2500;
    (void)m.DerivedValues();
    FrameState s;
    IdentityFrameState(s);
    s.pose.t = {40, -420, 0};
    s.vel.v = {120, -80, 0};
    s.acc.v = {-900, 1500, 0};
    double tau[2];
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(KyP2D_2Cpicker::ComputeJointTorques(m, s, tau));
        benchmark::DoNotOptimize(tau[0]);
        s.pose.t.x += 1e-9;
    });
}

// Arm jets below the base (the hybrid's fourth axis turning), gravity on.
template <class Class>
void BM_DeltaInverseDynamics(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core, static_cast<double>(state.range(0)));
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[4] = {{0.3, 0.9, -3.0, 0.0}, {0.4, 1.1, 4.0, 0.0}, {0.2, -0.7, 6.0, 0.0}, {0.5, 1.3, -2.0, 0.0}};
    double tau[4] = {};
    RunAllocationFree(state, [&] {
        benchmark::DoNotOptimize(core.InverseDynamicsFromDofs(request, q, tau));
        benchmark::DoNotOptimize(tau[0]);
        q[0].pos += 1e-9;
    });
}

template <class Class>
void BM_DeltaForwardDynamics(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core, static_cast<double>(state.range(0)));
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q[4] = {{0.3, 0.9, 0.0, 0.0}, {0.4, 1.1, 0.0, 0.0}, {0.2, -0.7, 0.0, 0.0}, {0.5, 1.3, 0.0, 0.0}};
    const double drive[4] = {1.5, -0.5, 2.0, 0.3};
    RunAllocationFree(state, [&] {
        benchmark::DoNotOptimize(core.ForwardDynamicsFromDofs(request, q, drive));
        benchmark::DoNotOptimize(q[0].acc);
        q[0].pos += 1e-9;
    });
}

// The link states as the energy takes them: the class's hook on the
// context a forward filled.
template <class Class>
void BM_LinkStates(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core, static_cast<double>(state.range(0)));
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetDrives(core, *context, 0.0);
    if (core.GetDofSide()->Forward(*context) != 0) state.SkipWithError("forward refused");
    {
        ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
        FrameState links[CTrafoCore<Class>::kLinks];
        RunAllocationFree(state, [&] {
            Class::LinkStates(guard->model, *context, links);
            benchmark::DoNotOptimize(links[CTrafoCore<Class>::kLinks - 1]);
            context->dofJets[0].pos += 1e-9;
        });
    }
    core.GetDofSide()->ReleaseContext(context);
}

}  // namespace

// Argument: the hook length (0: closed form, 10: refined forward).
BENCHMARK(BM_Forward<KyP3D_3CdeltaY>)->Arg(0)->Arg(10);
BENCHMARK(BM_Inverse<KyP3D_3CdeltaY>)->Arg(0)->Arg(10);
BENCHMARK(BM_Forward<KyP2D_2Cpicker>)->Arg(0);
BENCHMARK(BM_Inverse<KyP2D_2Cpicker>)->Arg(0);
BENCHMARK(BM_PickerTorques);
BENCHMARK(BM_LinkStates<KyP3D_3CdeltaY>)->Arg(0);
BENCHMARK(BM_LinkStates<KyP2D_2Cpicker>)->Arg(0);
BENCHMARK(BM_Forward<KyH4D_3CC>)->Arg(0)->Arg(10);
BENCHMARK(BM_Inverse<KyH4D_3CC>)->Arg(0)->Arg(10);
BENCHMARK(BM_LinkStates<KyH4D_3CC>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaInverseDynamics<KyH4D_3CC>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaForwardDynamics<KyH4D_3CC>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaInverseDynamics<KyP3D_3CdeltaY>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaForwardDynamics<KyP3D_3CdeltaY>)->Arg(0)->Arg(10);
BENCHMARK(BM_Forward<KyP3D_3Cdelta>)->Arg(0)->Arg(10);
BENCHMARK(BM_Inverse<KyP3D_3Cdelta>)->Arg(0)->Arg(10);
BENCHMARK(BM_LinkStates<KyP3D_3Cdelta>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaInverseDynamics<KyP3D_3Cdelta>)->Arg(0)->Arg(10);
BENCHMARK(BM_DeltaForwardDynamics<KyP3D_3Cdelta>)->Arg(0)->Arg(10);
BENCHMARK(BM_Forward<KyP3D_3CdeltaT>)->Arg(0)->Arg(10);
BENCHMARK(BM_Inverse<KyP3D_3CdeltaT>)->Arg(0)->Arg(10);
BENCHMARK(BM_LinkStates<KyP3D_3CdeltaT>)->Arg(0)->Arg(10);
