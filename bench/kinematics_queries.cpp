// areas: kinematics
// The query faces of a class core: the twist Jacobian on the DOF and ACS
// sides (one forward per column) with base and tool frames, both row kinds
// of a six-joint arm, the spectrum of its chart rows and of a 6 x 6
// Jacobian result, and the link energies of a context with bodies on the
// base, a middle link and the tool end. Each reports the module allocations
// it made; every case reuses its vectors and must report 0.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kinematics/base/trafo_core.h"
#include "kinematics/kernels/joint_frames.h"
#include "math/frames/frame_state.h"
#include "ortelia/ortelia.h"

namespace {

// Translation (x, y, z); the point jet is the frame state.
struct QueryBenchClass {
    using Model = CKinModelBase;
    // DofCodes() returns one code per DOF, and both Forward and Inverse index dofJets from 0 to 2,
    // so a change of this count has to be carried through all three, and through the q array in
    // BM_TwistJacobianDof.
    static constexpr uint32_t kDofCount = 3;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);
    static const uint16_t* DofCodes() {
        static const uint16_t codes[] = {0x11, 0x21, 0x31};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& c) {
        const CoordinateJet* q = c.dofJets;
        const PointJet p = {{q[0].pos, q[1].pos, q[2].pos},
                            {q[0].vel, q[1].vel, q[2].vel},
                            {q[0].acc, q[1].acc, q[2].acc},
                            {q[0].jerk, q[1].jerk, q[2].jerk}};
        FrameStateFromPointJet(c.mechanismFrameState, p);
        return 0;
    }
    // Writes positions alone: the vel, acc and jerk of the three jets keep what they held, and the
    // rotation in the pose is not looked at.
    static int32_t Inverse(const Model&, CalcContext& c) {
        const FrameState& s = c.mechanismFrameState;
        c.dofJets[0].pos = s.pose.t.x;
        c.dofJets[1].pos = s.pose.t.y;
        c.dofJets[2].pos = s.pose.t.z;
        return 0;
    }
};
using QueryBenchCore = CTrafoCore<QueryBenchClass>;

// The inner block destroys the edit handle before Start() runs, so the core starts on the
// committed parameters with no edit still open.
void StartQueryBenchCore(QueryBenchCore& core) {
    {
        ParamEditHandle<QueryBenchCore::Block> edit = core.parameters().BeginParameterEdit();
        edit.block()->model.baseCoords = ChartCoords6{{100, 20, 30, 10, 20, 30}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{0, 0, 50, 0, 10, 0}, 1541};
        edit.Commit();
    }
    core.Start();
}

void BM_TwistJacobianDof(benchmark::State& state) {
    QueryBenchCore core;
    StartQueryBenchCore(core);
    const double q[3] = {1, 2, 3};
    RtVector<double> jac;
    // Lets jac reach its size before the baseline count is read. Without this call its first
    // growth would be counted as an allocation of the loop.
    core.GetTwistJacobian(q, jac);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.GetTwistJacobian(q, jac));
        benchmark::DoNotOptimize(jac[1]);
    }
    // A total over the loop, not a rate: one allocation per pass over 1000 passes would show as
    // 1000.
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_TwistJacobianDof);

// Six revolute joints (z, y, y, z, y, z) with link offsets.
struct ArmBenchClass {
    using Model = CKinModelBase;
    static constexpr uint32_t kDofCount = 6;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);
    // One code per joint in the order Forward chains them: 0x64 for the z joints, 0x54 for the y
    // joints. Swapping a joint there means swapping its code here.
    static const uint16_t* DofCodes() {
        static const uint16_t codes[] = {0x64, 0x54, 0x54, 0x64, 0x54, 0x64};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& c) {
        const CoordinateJet* q = c.dofJets;
        FrameState joints[6];
        MakeRevoluteZFrameState(0, 0, 100, q[0], joints[0]);
        MakeRevoluteYFrameState(20, 0, 50, q[1], joints[1]);
        MakeRevoluteYFrameState(0, 0, 200, q[2], joints[2]);
        MakeRevoluteZFrameState(30, 0, 40, q[3], joints[3]);
        MakeRevoluteYFrameState(0, 0, 150, q[4], joints[4]);
        MakeRevoluteZFrameState(0, 10, 60, q[5], joints[5]);
        c.mechanismFrameState = joints[0];
        // Each joint is multiplied on the right, so its offset and rotation are taken in the frame
        // of the joint before it; the products do not commute, so the order is the arm's build.
        // With all joints at zero the offsets simply add up, to (50, 10, 600).
        for (int k = 1; k < 6; ++k) PostMultiplyFrameState(c.mechanismFrameState, joints[k]);
        return 0;
    }
    // Writes no joints and returns a negative code, one below kMissingInput. The arm benchmarks
    // get by without an inverse because their queries start from joint positions.
    static int32_t Inverse(const Model&, CalcContext&) { return static_cast<int32_t>(0x98118F86u); }
};
using ArmBenchCore = CTrafoCore<ArmBenchClass>;

void StartArmBenchCore(ArmBenchCore& core) {
    {
        ParamEditHandle<ArmBenchCore::Block> edit = core.parameters().BeginParameterEdit();
        edit.block()->model.mcsChartType = 1541;
        edit.block()->model.baseCoords = ChartCoords6{{10, -20, 5, 10, 5, -15}, 1541};
        edit.block()->model.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        edit.Commit();
    }
    core.Start();
}

// One position per joint. The fifth value, 0.7, tilts that y joint so that the z axes of the
// fourth and sixth joints do not run parallel.
const double kArmBenchPose[6] = {0.3, -0.4, 0.9, 0.2, 0.7, -0.5};

// Row kind 0: twist rows, 1: chart rows.
void BM_ArmJacobian6(benchmark::State& state) {
    ArmBenchCore core;
    StartArmBenchCore(core);
    const bool chartRows = state.range(0) != 0;
    RtVector<double> jac;
    // The warm-up takes the same row kind as the loop, so jac is already sized by the very call
    // that is measured.
    if (chartRows) core.GetChartJacobian(kArmBenchPose, jac);
    else core.GetTwistJacobian(kArmBenchPose, jac);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chartRows ? core.GetChartJacobian(kArmBenchPose, jac)
                                           : core.GetTwistJacobian(kArmBenchPose, jac));
        benchmark::DoNotOptimize(jac[1]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_ArmJacobian6)->Arg(0)->Arg(1);

// Chart rows and their spectrum into a reused vector.
void BM_ArmJacobianSpectrum6(benchmark::State& state) {
    ArmBenchCore core;
    StartArmBenchCore(core);
    RtVector<double> out;
    core.GetJacobianSpectrum(kArmBenchPose, true, out);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        core.GetJacobianSpectrum(kArmBenchPose, true, out);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_ArmJacobianSpectrum6);

void BM_JacobianSpectrum6(benchmark::State& state) {
    RtVector<double> jac;
    // Element 0 comes ahead of the matrix entries, which start at index 1; the loops that read
    // jac[1] rely on the same layout.
    jac.PushBack(0.0);
    // The diagonal runs from 2 to 7 and the rest is antisymmetric: (2, 0) is 0.2 and (0, 2) is
    // -0.2. The symmetric part is thus a positive diagonal, which keeps the matrix regular while
    // it is still not symmetric.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) jac.PushBack(r == c ? 2.0 + r : 0.1 * (r - c));
    RtVector<double> out;
    GetJacobianSpectrum(jac, true, out);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        GetJacobianSpectrum(jac, true, out);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_JacobianSpectrum6);

void BM_AddLinkEnergy(benchmark::State& state) {
    QueryBenchCore core;
    StartQueryBenchCore(core);
    const RigidBodyRecord body = {{4e3, 5e3, 6e3, 10, -20, 30, 50, -40, 120, 2.5}};
    // With three DOFs, index 0 is the base and 4 the tool end, which leaves 2 as a link in
    // between.
    for (uint32_t link : {0u, 2u, 4u}) core.AddRigidBody(link, body);
    const KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // No forward runs in this benchmark. The link states are filled by hand, link 2 for instance
    // at (20, -5, 300), all with the same twist, so the loop times the energy sum and not the
    // kinematics.
    for (uint32_t i = 0; i < core.GetLinkCount(); ++i) {
        IdentityFrameState(context->globalLinkStates[i]);
        context->globalLinkStates[i].pose.t = {10.0 * i, -5.0, 300.0};
        context->globalLinkStates[i].vel = {{100.0, -20.0, 5.0}, {0.1, 0.2, -0.3}};
    }
    double kinetic = 0.0, potential = 0.0;
    core.AddLinkEnergy(kinetic, potential, *context);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // Both sums start again from zero on each pass; otherwise the energies of earlier passes
        // could pile up in them.
        kinetic = 0.0;
        potential = 0.0;
        benchmark::DoNotOptimize(core.AddLinkEnergy(kinetic, potential, *context));
        benchmark::DoNotOptimize(kinetic);
        benchmark::DoNotOptimize(potential);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    // The context is handed back to the side it came from, after the counter has been read, so the
    // release stays out of the count.
    core.GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_AddLinkEnergy);

}  // namespace
