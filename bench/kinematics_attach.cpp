// areas: kinematics
// The per-cycle costs of an attachment: the forward to jerk and the inverse
// to jerk of a KyAttach_XYZC over 2 and 8 hook chains (each chain one
// prismatic node, so the cost is the attachment's and its chains' frame
// arithmetic). Each reports the module allocations it made per call (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench_kinematics.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/chain/kin_chain.h"
#include "kinematics/frames/attachments.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

// Times one jerk-order Forward and one Inverse of an attachment core whose hooks each sit on a
// slide of their own. AttachBench builds the setup in a fixed order: slides under ids 1 to the
// hook count, then the attachment under id 100, then one hook frame per slide, which names its
// slide by id. Each benchmark claims a context, points its jets at a local array and makes one
// unmeasured call to catch a refusal. RunCounted then repeats the call, and the context is
// released before AttachBench empties the graph.
struct SlideModel : CKinModelBase {
    double y = 0.0;
};

// A slide along x at a fixed y: its end is (q, y, 0).
struct SlideClass {
    using Model = SlideModel;
    static constexpr uint32_t kDofCount = 1;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);
    static const uint16_t* DofCodes() {
        // Static, so the pointer handed back stays valid after the call.
        static const uint16_t codes[1] = {0x11};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& context) {
        const CoordinateJet& q = context.dofJets[0];
        // Resets the whole state first: the rotation stays identity and the angular parts zero,
        // because only the linear parts are filled in below.
        context.mechanismFrameState = {kIdentityFrame, {}, {}, {}};
        context.mechanismFrameState.pose.t = {q.pos, m.y, 0};
        context.mechanismFrameState.vel.v = {q.vel, 0, 0};
        context.mechanismFrameState.acc.v = {q.acc, 0, 0};
        context.mechanismFrameState.jerk.v = {q.jerk, 0, 0};
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        const FrameState& s = context.mechanismFrameState;
        // Reads x alone. A y position or a rotation in the frame has no effect on the result,
        // which is 0 in every case.
        context.dofJets[0] = {s.pose.t.x, s.vel.v.x, s.acc.v.x, s.jerk.v.x};
        return 0;
    }
};

struct AttachBench {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    RtSharedPtr<CTrafoCore<KyAttach_XYZC>> core;
    explicit AttachBench(uint32_t hooks) {
        graph->SetChainFactory(&ChainFactory());
        for (uint32_t i = 0; i < hooks; ++i) {
            RtSharedPtr<CTrafoCore<SlideClass>> slide = MakeShared<CTrafoCore<SlideClass>>();
            slide->AttachToGraph(graph, 1 + i);
            graph->AddKinematicNode(slide, 1 + i);
            {
                // The inner braces end the edit handle's life before Start is called.
                auto edit = slide->parameters().BeginParameterEdit();
                edit.block()->model.y = 0.0;
                (void)edit.Commit();
            }
            (void)slide->Start();
        }
        core = MakeShared<CTrafoCore<KyAttach_XYZC>>();
        core->AttachToGraph(graph, 100);
        graph->AddKinematicNode(core, 100);
        CAttachHookAccess<KyAttach_XYZC> access(*core);
        // Hooks spaced along x: every slide carries its own at the same offset.
        for (uint32_t i = 0; i < hooks; ++i) {
            Frame3x4 f = kIdentityFrame;
            // Offsets run 0, 100, 200 and so on, up to 700 with eight hooks.
            f.t = {100.0 * i, 0, 0};
            (void)access.AddHookFrame(1 + i, 0, f);
        }
        (void)core->Start();
    }
    ~AttachBench() {
        // Drops this object's reference to the attachment before the graph is emptied, chains
        // first and nodes after.
        core = RtSharedPtr<CTrafoCore<KyAttach_XYZC>>();
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
};

void BM_AttachForwardToJerk(benchmark::State& state) {
    const uint32_t hooks = static_cast<uint32_t>(state.range(0));
    AttachBench b(hooks);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = b.core->GetDofSide()->AcquireContext(request);
    CoordinateJet jets[kTrafoMaxCoordinates];
    // The positions agree with the hook offsets: slide 3 stands at 310 and its hook at 300, which
    // leaves 10, as for every other slide. With equal rates on all slides, the hooks describe one
    // common motion.
    for (uint32_t i = 0; i < hooks; ++i) jets[i] = {10.0 + 100.0 * i, 2.0, -1.0, 0.5};
    // The context now points into this stack frame, so jets has to outlive every Forward up to the
    // release.
    context->dofJets = jets;
    // SkipWithError marks the run as failed but does not return, so control still reaches the
    // release at the end.
    if (b.core->GetDofSide()->Forward(*context) < 0) state.SkipWithError("forward refused");
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(b.core->GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
    });
    b.core->GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_AttachForwardToJerk)->Arg(2)->Arg(8);

void BM_AttachInverseToJerk(benchmark::State& state) {
    const uint32_t hooks = static_cast<uint32_t>(state.range(0));
    AttachBench b(hooks);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = b.core->GetDofSide()->AcquireContext(request);
    CoordinateJet jets[kTrafoMaxCoordinates];
    context->dofJets = jets;
    FrameState target = {kIdentityFrame, {}, {}, {}};
    // The same motion along x that the forward benchmark's slides describe: 10, 2, -1, 0.5.
    target.pose.t = {10, 0, 0};
    target.vel.v = {2, 0, 0};
    target.acc.v = {-1, 0, 0};
    target.jerk.v = {0.5, 0, 0};
    context->toolFrameState = target;
    if (b.core->GetDofSide()->Inverse(*context) < 0) state.SkipWithError("inverse refused");
    RunCounted(state, [&] {
        // Restored before each call, so every iteration solves for the same target whatever the
        // last one left in the context.
        context->toolFrameState = target;
        benchmark::DoNotOptimize(b.core->GetDofSide()->Inverse(*context));
        benchmark::DoNotOptimize(jets[0]);
    });
    b.core->GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_AttachInverseToJerk)->Arg(2)->Arg(8);

}  // namespace
