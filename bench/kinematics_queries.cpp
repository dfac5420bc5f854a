// areas: kinematics
// The query faces of a class core: the twist Jacobian on the DOF and ACS
// sides (one forward per column) with base and tool frames, the spectrum
// of a 6 x 6 Jacobian, and the link energies of a context with bodies on
// the base, a middle link and the tool end. Each reports the module
// allocations it made; the Jacobian reuses its vector and must report 0, as
// must the energies.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kinematics/base/trafo_core.h"
#include "math/frames/frame_state.h"
#include "ortelia/ortelia.h"

namespace {

// Translation (x, y, z); the point jet is the frame state.
struct QueryBenchClass {
    using Model = CKinModelBase;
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
    static int32_t Inverse(const Model&, CalcContext& c) {
        const FrameState& s = c.mechanismFrameState;
        c.dofJets[0].pos = s.pose.t.x;
        c.dofJets[1].pos = s.pose.t.y;
        c.dofJets[2].pos = s.pose.t.z;
        return 0;
    }
};
using QueryBenchCore = CTrafoCore<QueryBenchClass>;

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
    core.GetTwistJacobian(q, jac);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core.GetTwistJacobian(q, jac));
        benchmark::DoNotOptimize(jac[1]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_TwistJacobianDof);

void BM_JacobianSpectrum6(benchmark::State& state) {
    RtVector<double> jac;
    jac.PushBack(0.0);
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
    for (uint32_t link : {0u, 2u, 4u}) core.AddRigidBody(link, body);
    const KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    for (uint32_t i = 0; i < core.GetLinkCount(); ++i) {
        IdentityFrameState(context->globalLinkStates[i]);
        context->globalLinkStates[i].pose.t = {10.0 * i, -5.0, 300.0};
        context->globalLinkStates[i].vel = {{100.0, -20.0, 5.0}, {0.1, 0.2, -0.3}};
    }
    double kinetic = 0.0, potential = 0.0;
    core.AddLinkEnergy(kinetic, potential, *context);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        kinetic = 0.0;
        potential = 0.0;
        benchmark::DoNotOptimize(core.AddLinkEnergy(kinetic, potential, *context));
        benchmark::DoNotOptimize(kinetic);
        benchmark::DoNotOptimize(potential);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    core.GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_AddLinkEnergy);

}  // namespace
