// areas: kinematics
// The per-cycle costs of a kinematic chain: the forward to jerk over six
// revolute nodes, an inverse through the path's one kinematic element, a
// numeric inverse of 50 iterations over the six joints, and the chain
// wrapper's TransformForward from three actuators to XYZ. Each reports the
// module allocations it made per call (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "charts/base/chart_codes.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/chain/kin_chain.h"
#include "kinematics/graph/axis_links.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "ortelia/ortelia.h"

namespace {

// Times forward and inverse calls on chains assembled from small BenchClass nodes, each a fixed
// offset with at most one joint after it. AddNode takes a node through attach, registration,
// connection to its parent, the offset's commit and Start, and a chain is created over the graph
// once its nodes exist. The benchmarks read the allocation count just before the timed loop and
// hand it to ReportAllocations right after, so setup and teardown stay out of the figure. At the
// end the graph drops its chains before its nodes.
struct BenchModel : CKinModelBase {
    Frame3x4 offset = kIdentityFrame;
};

// 0: a fixed offset; 1: prismatic x after it; 6: revolute z after it.
template <int Kind>
struct BenchClass {
    using Model = BenchModel;
    // Kind 0 has no coordinate, so Forward must not read dofJets for it; the constexpr test there
    // removes that code altogether.
    static constexpr uint32_t kDofCount = Kind == 0 ? 0 : 1;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);
    static const uint16_t* DofCodes() {
        static const uint16_t codes[2] = {Kind == 1 ? uint16_t{0x11} : uint16_t{0x64}, 0};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& context) {
        // The offset is constant, so its velocity, acceleration and jerk are zero and all motion
        // comes from the joint.
        FrameState f = {m.offset, {}, {}, {}};
        if constexpr (Kind != 0) {
            const CoordinateJet& q = context.dofJets[0];
            FrameState joint = {kIdentityFrame, {}, {}, {}};
            if constexpr (Kind == 1) {
                joint.pose.t = {q.pos, 0, 0};
                joint.vel.v = {q.vel, 0, 0};
                joint.acc.v = {q.acc, 0, 0};
                joint.jerk.v = {q.jerk, 0, 0};
            } else {
                // The joint turns about its own fixed z axis, so the coordinate's rates are
                // directly the z components of the angular rates.
                RotationAboutZ(joint.pose.R, q.pos);
                joint.vel.w = {0, 0, q.vel};
                joint.acc.w = {0, 0, q.acc};
                joint.jerk.w = {0, 0, q.jerk};
            }
            // The joint is applied after the offset, so it moves along or about the axes the
            // offset has already turned.
            PostMultiplyFrameState(f, joint);
        }
        context.mechanismFrameState = f;
        return 0;
    }
    static int32_t Inverse(const Model& m, CalcContext& context) {
        if constexpr (Kind == 1) {
            FrameState local = context.mechanismFrameState;
            // Undoes the offset from the left, which leaves the joint's own motion. With the
            // offset (1, 2, 3) turned about x and q = 12, Forward gives x = 13, and removing the
            // offset gives 12 again.
            PreMultiplyFrameState(local, InvertFrameState(FrameState{m.offset, {}, {}, {}}));
            context.dofJets[0] = {local.pose.t.x, local.vel.v.x, local.acc.v.x, local.jerk.v.x};
            return 0;
        }
        (void)m;
        (void)context;
        // Kinds 0 and 6 leave the context untouched and report that they cannot solve for
        // themselves. A path of kinds 0, 1, 0 thus has one node with a closed-form inverse, and a
        // path of six revolutes has none.
        return kChainNoKinematicElement;
    }
};

template <int Kind>
RtSharedPtr<CTrafoCoreBase> AddNode(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t id, uint32_t parent,
                                    const Frame3x4& offset) {
    RtSharedPtr<CTrafoCore<BenchClass<Kind>>> core = MakeShared<CTrafoCore<BenchClass<Kind>>>();
    core->AttachToGraph(graph, id);
    graph->AddKinematicNode(core, id);
    // A parent of 0 means a root node, so real ids start at 1.
    if (parent != 0) (void)graph->ConnectNodes(parent, id);
    {
        // The edit handle goes out of scope before Start is called.
        auto edit = core->parameters().BeginParameterEdit();
        edit.block()->model.offset = offset;
        (void)edit.Commit();
    }
    (void)core->Start();
    return core;
}

Frame3x4 Offset(double angle, const Vec3& t) {
    Frame3x4 f = kIdentityFrame;
    RotationAboutX(f.R, angle);
    // The translation is stored as given, in the parent's axes; the angle does not turn it.
    f.t = t;
    return f;
}

struct SixJointChain {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    RtSharedPtr<CKinChain> chain;
    SixJointChain() {
        graph->SetChainFactory(&ChainFactory());
        // Node 1 gets parent 0 and becomes the root. Each joint axis is tilted against the one
        // before it: node 2 by 0.8 rad at (80, 5, 100), node 6 by 2.4 rad at (240, 5, 100).
        for (uint32_t i = 1; i <= 6; ++i)
            AddNode<6>(graph, i, i - 1, Offset(0.4 * i, {40.0 * i, 5.0, 100.0}));
        chain = CreateKinematicChain(graph, 6, 0);
    }
    ~SixJointChain() {
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
};

void ReportAllocations(benchmark::State& state, int64_t before) {
    // A run that was skipped has zero iterations; dividing by 1 then avoids 0/0.
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    // An average, so a single allocation still shows: one in 1000 calls reads 0.001, not 0.
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

void BM_ChainForwardToJerk(benchmark::State& state) {
    SixJointChain s;
    KinEvalRequest request = KinematicDefaultRequest();
    // Adds jerk to the orders of the default request.
    request.orders[3] = 1;
    CalcContext* context = s.chain->GetDofSide()->AcquireContext(request);
    // The jets are written into the array the context already points to; no local array is
    // supplied.
    for (uint32_t i = 0; i < 6; ++i) context->dofJets[i] = {0.1 * i, 0.2, -0.3, 0.4};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.chain->GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
    }
    ReportAllocations(state, before);
    s.chain->GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_ChainForwardToJerk);

void BM_ChainInverseThroughKinematicElement(benchmark::State& state) {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    graph->SetChainFactory(&ChainFactory());
    AddNode<0>(graph, 1, 0, Offset(0.3, {10, 20, 30}));
    AddNode<1>(graph, 2, 1, Offset(-0.2, {1, 2, 3}));
    AddNode<0>(graph, 3, 2, Offset(0.5, {0, 0, 40}));
    {
        // This scope drops the chain reference before the graph removes its chains and nodes.
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
        KinEvalRequest request = KinematicDefaultRequest();
        request.mode = 0;
        CalcContext* context = chain->GetDofSide()->AcquireContext(request);
        context->dofJets[0] = {12.0, 0.5, 0.25, 0.0};
        (void)chain->GetDofSide()->Forward(*context);
        // The target comes from a forward at q = 12, so it is a pose the path can reach.
        const FrameState target = context->toolFrameState;
        const int64_t before = OrteliaGetMemStats().allocations;
        for (auto _ : state) {
            context->toolFrameState = target;
            benchmark::DoNotOptimize(chain->GetDofSide()->Inverse(*context));
        }
        ReportAllocations(state, before);
        chain->GetDofSide()->ReleaseContext(context);
    }
    graph->RemoveAllChains();
    graph->RemoveAllNodes();
}
BENCHMARK(BM_ChainInverseThroughKinematicElement);

// Tolerance 0: every call runs the full 50 iterations.
void BM_ChainNumericInverse50(benchmark::State& state) {
    SixJointChain s;
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 0;
    request.tolerance = 0.0;
    request.iterationLimit = 50;
    CalcContext* context = s.chain->GetDofSide()->AcquireContext(request);
    // The target is built from joint angles 0.2, 0.3 up to 0.7 rad.
    for (uint32_t i = 0; i < 6; ++i) context->dofJets[i] = {0.2 + 0.1 * i, 0, 0, 0};
    (void)s.chain->GetDofSide()->Forward(*context);
    const FrameState target = context->toolFrameState;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // Puts the start 0.1 rad away from the solution on every joint. Without the reset, the
        // next call would begin at the previous call's result.
        for (uint32_t i = 0; i < 6; ++i) context->dofJets[i] = {0.3 + 0.1 * i, 0, 0, 0};
        context->toolFrameState = target;
        benchmark::DoNotOptimize(s.chain->GetDofSide()->Inverse(*context));
    }
    ReportAllocations(state, before);
    s.chain->GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_ChainNumericInverse50);

void BM_ChainWrapperTransformForward(benchmark::State& state) {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    graph->SetChainFactory(&ChainFactory());
    // Holds one link per node for the whole measurement, since the links array of each loop pass
    // is destroyed at its end.
    RtVector<RtSharedPtr<DofSlotLink>> kept;
    for (uint32_t i = 1; i <= 3; ++i) {
        RtSharedPtr<CTrafoCoreBase> core = AddNode<1>(graph, i, i - 1, Offset(i == 1 ? 0.0 : 1.5707963267948966, {}));
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(graph->registry(), 1, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        dofs.PushBack(core->GetDofSide()->GetDofDescriptor(0));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(graph->registry(), slots, dofs, links);
        kept.PushBack(links[0]);
    }
    {
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
        (void)chain->SetChainChartType(kMcsChartXYZ);
        IKinChainMember* member = ChainFactory().CreateChainWrapper(chain, nullptr, nullptr, nullptr, 0);
        IChainWrapperCoordTransform* coord = nullptr;
        (void)member->QueryInterface(kIidChainWrapperCoordTransform, reinterpret_cast<void**>(&coord));
        const double in[3] = {10, -20, 30};
        double out[3];
        const int64_t before = OrteliaGetMemStats().allocations;
        for (auto _ : state) {
            benchmark::DoNotOptimize(coord->Forward(chain->GetDefaultRequest(), nullptr, in, 3, out, 3));
            benchmark::DoNotOptimize(out[0]);
        }
        ReportAllocations(state, before);
        // QueryInterface handed out a reference of its own, so coord and member each need a
        // Release, and both come before the chain reference ends with the scope.
        coord->Release();
        member->Release();
    }
    // The links are let go before the graph removes the nodes they were resolved for.
    kept.Clear();
    graph->RemoveAllChains();
    graph->RemoveAllNodes();
}
BENCHMARK(BM_ChainWrapperTransformForward);

}  // namespace
