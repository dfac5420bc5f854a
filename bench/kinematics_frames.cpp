// areas: kinematics
// The frames' cyclic work on the shared core: the offset's forward with the
// finish steps (base, offset and tool frames, a body), the linear frame's
// forward reading its axis, the static frame's inverse and the chain's two
// passes through a massive offset. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/frames/frames.h"
#include "ortelia/ortelia.h"

namespace {

// An axis that answers a moving jet.
class BenchAxis final : public IKinAxisLink {
public:
    // Accepts and discards the jet, so a write never disturbs the position the reads produce.
    int32_t WriteJet(const CoordinateJet&) override { return 0; }
    int32_t ReadJet(CoordinateJet& out) override {
        // Every read advances the position, so no two evaluations see the same input: the first
        // gives 100.001, the second 100.002. The velocity of 5.0 is a constant and is not derived
        // from this step.
        position += 0.001;
        out = {position, 5.0, -2.0, 0.0};
        return 0;
    }
    double position = 100.0;
};

class BenchLinearCore final : public CTrafoCore<KyT1D_Linear> {
public:
    // Answers with the same axis whatever number is asked for, so the core needs no axis
    // registered elsewhere.
    RtSharedPtr<IKinAxisLink> ResolveAxisLinkByNumber(uint32_t) override { return axis; }
    RtSharedPtr<IKinAxisLink> axis = MakeShared<BenchAxis>();
};

template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.baseRigidBody = RigidBodyRecord{{900, 700, 500, 10, 20, 30, 50, -20, 10, 3}};
    // Decided at compile time: a model without an axisId member skips the statement. The comma
    // puts both assignments under the one condition.
    if constexpr (requires { m.axisId; }) m.axisId = 3, m.axisOffset = 10.0;
    (void)edit.Commit();
    // Released by hand because the handle is still in scope when Start is called.
    edit.Release();
    (void)core.Start();
}

void BM_OffsetForwardWithFinishSteps(benchmark::State& state) {
    CTrafoCore<KyT0D_Offset> core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    request.stateFlag = 1;
    CoordinateJet jets[2] = {};
    FrameState out;
    RunCounted(state, [&] {
        (void)core.GetDofFrameMapping()->ForwardWithContext(request, jets, nullptr, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_OffsetForwardWithFinishSteps);

void BM_LinearForward(benchmark::State& state) {
    BenchLinearCore core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet jets[2] = {};
    FrameState out;
    RunCounted(state, [&] {
        (void)core.GetDofFrameMapping()->ForwardWithContext(request, jets, nullptr, out);
        benchmark::DoNotOptimize(out);
    });
}
BENCHMARK(BM_LinearForward);

void BM_StaticInverse(benchmark::State& state) {
    CTrafoCore<KyFrame_Static> core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    FrameState target;
    // Gives the target an identity pose first, so that only the translation has to be set.
    IdentityFrameState(target);
    target.pose.t = {120, -40, 300};
    McsConfiguration config = MakeMcsConfiguration();
    CoordinateJet jets[2] = {};
    RunCounted(state, [&] {
        (void)core.GetDofFrameMapping()->InverseWithContext(request, target, &config, jets);
        benchmark::DoNotOptimize(jets);
    });
}
BENCHMARK(BM_StaticInverse);

void BM_OffsetChainPasses(benchmark::State& state) {
    CTrafoCore<KyT0D_Offset> core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    // Both passes take a context from the caller, so one is claimed for the whole run.
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    // The base turns and accelerates as well as moving, with zero jerk, so neither pass works on a
    // state at rest.
    FrameState base = {kIdentityFrame, {{120, -40, 15}, {0.3, -0.2, 0.5}}, {{-800, 250, 9806.65}, {1.5, 0.7, -2}}, {}};
    FrameState end;
    Twist wrench;
    // One iteration runs both passes, so the reported time is their sum.
    RunCounted(state, [&] {
        (void)core.ChainLinkPass(*context, base, end);
        (void)core.ChainWrenchPass(*context, Twist{{1, 2, 3}, {4, 5, 6}}, nullptr, wrench);
        benchmark::DoNotOptimize(wrench);
    });
    // Released while the core that supplied it is still alive.
    core.GetDofSide()->ReleaseContext(context);
}
BENCHMARK(BM_OffsetChainPasses);

}  // namespace
