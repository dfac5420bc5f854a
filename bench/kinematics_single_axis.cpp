// areas: kinematics
// The single-axis transformations' cyclic work on the shared core: the
// forward up to jerk (rotary axis with tool offset, revolute DH joint), the
// inverse's refusal that hands the node to the chain, inverse and forward
// dynamics (also with a moving parent on the tool end), the link energies
// of a rotary axis with bodies and a chain's two passes through it. ns per call;
// allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/serial12/single_axes.h"
#include "ortelia/ortelia.h"

namespace {

// A graph of one node, or of one node with a kinematic parent as node 9.
class BenchNodeGraph final : public IKinNodeGraph {
public:
    BenchNodeGraph() = default;
    explicit BenchNodeGraph(const RtSharedPtr<CTrafoCoreBase>& parent) : parent_(parent) {}
    int32_t ConnectNodes(uint32_t, uint32_t) override { return 0; }
    uint32_t GetNodeKind(uint32_t id) override { return parent_ && id == 9 ? kKinNodeKindKinematic : 0; }
    RtSharedPtr<CTrafoCoreBase> GetKinematicNode(uint32_t id) override { return id == 9 ? parent_ : nullptr; }
    uint32_t GetNodeDofCount(uint32_t) override { return 1; }
    void CopyNodeDofJets(uint32_t, CoordinateJet*) override {}
    CoordinateJet GetNodeDofJet(uint32_t, uint32_t) override { return {0, 0, 0, 0}; }
    double GetNodeDofPosition(uint32_t, uint32_t) override { return 0.0; }
    int32_t SetNodeDofJets(uint32_t, const CoordinateJet*, uint32_t) override { return 0; }
    void UnregisterNodeDofs(uint32_t) override {}
    int32_t BuildChainCoupling(uint32_t, AcsDofCoupling&) override { return 0; }
    int32_t RefreshNodeChains(uint32_t) override { return 0; }
    void RecomputeChainsWithNode(uint32_t) override {}
    void RemoveNodeRecursive(uint32_t) override {}
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByNumber(uint32_t, uint32_t) override { return {}; }
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByOid(uint32_t, uint32_t) override { return {}; }
    int32_t RegisterLinkRecord(const KinLinkRecord&) override { return 0; }
    void MakeAxisLinkSlots(uint32_t, RtVector<RtSharedPtr<IKinAxisLinkSlot>>&) override {}
    int32_t ResolveAxisLinks(const RtVector<RtSharedPtr<IKinAxisLinkSlot>>&,
                             const RtVector<RtSharedPtr<DofDescriptor>>&) override {
        return 0;
    }

private:
    RtSharedPtr<CTrafoCoreBase> parent_;
};

template <class Class>
void Configure(CTrafoCore<Class>& core, bool bodies) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.p[0] = 40, m.p[1] = -20, m.p[2] = 15;
    m.derived[0] = 35;
    if (bodies) {
        m.baseRigidBody = RigidBodyRecord{{1, 1, 1, 0, 0, 0, 0, 0, 0, 1}};
        m.toolRigidBody = RigidBodyRecord{{2000, 3000, 4000, 10, 20, 30, 50, -20, 10, 3}};
    }
    (void)edit.Commit();
    edit.Release();
    if (bodies) (void)core.AddRigidBody(1, RigidBodyRecord{{5000, 6000, 7000, 0, 0, 0, 20, 10, 0, 2}});
    (void)core.Start();
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core, false);
    KinEvalRequest request = KinematicDefaultRequest();
    for (int i = 0; i < 4; ++i) request.orders[i] = 1;
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double q = 0.1;
    RunCounted(state, [&] {
        context->dofJets[0] = {q, 0.7, -0.3, 0.2};
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        q += 1e-6;
    });
    core.GetDofSide()->ReleaseContext(context);
}

void BM_InverseRefusal(benchmark::State& state) {
    CTrafoCore<KyS1D_C> core;
    Configure(core, false);
    KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    RunCounted(state, [&] { benchmark::DoNotOptimize(core.GetDofSide()->Inverse(*context)); });
    core.GetDofSide()->ReleaseContext(context);
}

struct DynamicsBench {
    DynamicsBench() {
        core.AttachToGraph(graph, 7);
        Configure(core, true);
        request.flags[1] = 1;
    }
    RtSharedPtr<IKinNodeGraph> graph = MakeShared<BenchNodeGraph>();
    CTrafoCore<KyS1D_C> core;
    KinEvalRequest request = KinematicDefaultRequest();
};

void BM_InverseDynamics(benchmark::State& state) {
    DynamicsBench b;
    CoordinateJet q = {0.3, 1.1, -0.4, 0.0};
    double force = 0.0;
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(b.core.InverseDynamicsFromDofs(b.request, &q, &force));
        benchmark::DoNotOptimize(force);
    });
}

// A moving parent (a linear axis with a base body) riding on the tool end:
// the wrench recursion's parent terms, its forward included.
void BM_InverseDynamicsMovingParent(benchmark::State& state) {
    RtSharedPtr<CTrafoCore<KyS1D_X>> parent = MakeShared<CTrafoCore<KyS1D_X>>();
    Configure(*parent, true);
    RtSharedPtr<IKinNodeGraph> graph = MakeShared<BenchNodeGraph>(parent);
    CTrafoCore<KyS1D_C> core;
    core.AttachToGraph(graph, 7);
    Configure(core, true);
    (void)core.SetMovingParentId(9);
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    const CoordinateJet q = {0.3, 1.1, -0.4, 0.0};
    const Twist wrench = {{10, -20, 30}, {400, 500, -600}};
    double force = 0.0;
    ActiveModelGuard<CKinParamBlock<KyS1D_C::Model>> guard(core.parameters());
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(KyS1D_C::Dynamics::InverseDynamics(guard->model, &q, &force, wrench, *context));
        benchmark::DoNotOptimize(force);
    });
    core.GetDofSide()->ReleaseContext(context);
}

void BM_ForwardDynamics(benchmark::State& state) {
    DynamicsBench b;
    CoordinateJet q = {0.3, 1.1, 0.0, 0.0};
    const double drive = 2.5;
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(b.core.ForwardDynamicsFromDofs(b.request, &q, &drive));
        benchmark::DoNotOptimize(q.acc);
    });
}

void BM_Energies(benchmark::State& state) {
    DynamicsBench b;
    CoordinateJet q = {0.3, 1.1, -0.4, 0.0};
    double kinetic = 0.0, potential = 0.0;
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(b.core.EnergyFromDofs(b.request, &q, kinetic, potential));
        benchmark::DoNotOptimize(kinetic);
    });
}

// A chain's two passes through the axis: the link pass from a base state
// at rest under gravity, then the wrench pass with a load at the end.
void BM_ChainPasses(benchmark::State& state) {
    DynamicsBench b;
    CalcContext* context = b.core.GetDofSide()->AcquireContext(b.request);
    b.core.CopyContextVector3(*context);
    FrameState base;
    FrameStateFromPose(kIdentityFrame, base);
    base.acc.v = {-context->gravityVector[0], -context->gravityVector[1], -context->gravityVector[2]};
    const Twist load = {{10, -20, 30}, {400, 500, -600}};
    RunAllocationFree(state, [&] {
        context->dofJets[0] = {0.3, 1.1, -0.4, 0.0};
        FrameState end;
        double force = 0.0;
        Twist reaction;
        benchmark::DoNotOptimize(b.core.ChainLinkPass(*context, base, end));
        benchmark::DoNotOptimize(b.core.ChainWrenchPass(*context, load, &force, reaction));
        benchmark::DoNotOptimize(force);
    });
    b.core.GetDofSide()->ReleaseContext(context);
}

}  // namespace

BENCHMARK(BM_ForwardJerk<KyS1D_C>);
BENCHMARK(BM_ForwardJerk<KyS1D_Cdh>);
BENCHMARK(BM_InverseRefusal);
BENCHMARK(BM_InverseDynamics);
BENCHMARK(BM_InverseDynamicsMovingParent);
BENCHMARK(BM_ForwardDynamics);
BENCHMARK(BM_Energies);
BENCHMARK(BM_ChainPasses);
