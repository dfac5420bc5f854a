// areas: kinematics
// The planar parallel two-axis transformations' cyclic work on the shared
// core: forward and inverse up to jerk of the diagonal slides, the equal-arm
// scissors, the rail table, the bent lever, the link scissors, the
// two-carriage arms, the two actuators and the two-crank linkage, each with
// base, offset and tool frames. ns per call; a step that allocates fails
// the benchmark.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include <type_traits>

#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel2/two_crank_linkage.h"
#include "ortelia/ortelia.h"

namespace {

// Writes the bench frames and the class's dimensions in one parameter edit, then starts the core.
// The blocks are if constexpr because each names model members that other classes need not have; a
// plain if would have to compile for every Class. A class without a block, such as KyP2D_2Y, gets
// the frames alone.
template <class Class>
void Configure(CTrafoCore<Class>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors2>) m.armLength = 100.0;
    // The comma joins the assignments into one statement, so the condition governs both; a
    // semicolon between them would leave the second unconditional.
    if constexpr (std::is_same_v<Class, KyP2D_2Xtable>) m.railAngle[0] = 30.0, m.railAngle[1] = -30.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors>) m.armLength = 100.0, m.linkLength = 20.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors3>) {
        m.leftArmLength = 100.0, m.rightArmLength = 200.0, m.displacement[0] = 100.0, m.displacement[1] = 50.0;
        m.scissorAngle = 20.0;
    }
    if constexpr (std::is_same_v<Class, KyP2D_2X>) m.armLength = 100.0, m.motorDisplacement = 100.0, m.linkLength = 20.0;
    if constexpr (std::is_same_v<Class, KyP2D_2L>) m.rotorDistance = 100.0, m.p21[0] = 10.0, m.p21[1] = -15.0;
    if constexpr (std::is_same_v<Class, KyP2D_2Cspecific>) {
        // The array sizes 18, 7 and 3 are repeated as the loop bounds below and must change
        // together with them.
        const double w[18] = {50, 400, 150, 60, 500, 150, 10, 10, 300, 300, 200, 300, 300, 300, 300, 60, 60, 100};
        const double o[7] = {200, 150, 100, 300, 150, 150, 100};
        const double g[3] = {30, 150, 10};
        for (int i = 0; i < 18; ++i) m.wheelRadius[i] = w[i];
        for (int i = 0; i < 7; ++i) m.wheelOffset[i] = o[i];
        for (int i = 0; i < 3; ++i) m.wheelAngle[i] = g[i];
    }
    (void)edit.Commit();
    // The edit is committed and released before the core starts.
    edit.Release();
    (void)core.Start();
}

// Joint jets inside each workspace.
template <class Class>
void SampleJets(CoordinateJet* q) {
    // These positions belong to the dimensions set in Configure; changing one side can move the
    // sample out of the workspace. Both drives get different, nonzero rates, so the derivative
    // terms do not vanish.
    if constexpr (std::is_same_v<Class, KyP2D_2Xscissors3>) {
        q[0] = {0.0, 0.7, -0.3, 0.2};
        q[1] = {100.0, 1.1, -0.4, 0.5};
    } else if constexpr (std::is_same_v<Class, KyP2D_2X>) {
        q[0] = {0.0, 0.7, -0.3, 0.2};
        q[1] = {20.0, 1.1, -0.4, 0.5};
    } else if constexpr (std::is_same_v<Class, KyP2D_2L>) {
        q[0] = {80.0, 0.7, -0.3, 0.2};
        q[1] = {120.0, 1.1, -0.4, 0.5};
    } else if constexpr (std::is_same_v<Class, KyP2D_2Cspecific>) {
        q[0] = {2.0, 0.07, -0.03, 0.02};
        q[1] = {0.3, 0.11, -0.04, 0.05};
    } else if constexpr (std::is_same_v<Class, KyP2D_2Xscissors>) {
        q[0] = {-40.0, 0.7, -0.3, 0.2};
        q[1] = {140.0, 1.1, -0.4, 0.5};
    } else {
        // Shared by the classes without a branch of their own: KyP2D_2Y, KyP2D_2Xscissors2 and
        // KyP2D_2Xtable.
        q[0] = {12.5, 0.7, -0.3, 0.2};
        q[1] = {30.0, 1.1, -0.4, 0.5};
    }
}

template <class Class>
void BM_ForwardJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    CoordinateJet q[2];
    SampleJets<Class>(q);
    context->dofJets[0] = q[0];
    context->dofJets[1] = q[1];
    // An untimed trial call, so a sample outside the workspace is reported as an error instead of
    // being timed as a quick refusal. Only negative codes count as refused; a positive one passes.
    if (core.GetDofSide()->Forward(*context) < 0) state.SkipWithError("forward refused");
    // The callback writes both jets in full and then replaces the first position, so each call
    // gets the same rates at the position it is handed.
    TimeForward(state, *core.GetDofSide(), context, q[0].pos, 1e-9, [&](double first) {
        context->dofJets[0] = q[0];
        context->dofJets[0].pos = first;
        context->dofJets[1] = q[1];
    });
}

template <class Class>
void BM_InverseJerk(benchmark::State& state) {
    CTrafoCore<Class> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SampleJets<Class>(context->dofJets);
    McsConfiguration config = MakeMcsConfiguration();
    // Attached before the forward, so both directions run with the same record. config is a local
    // and has to outlive every use of the context.
    context->configRecord = &config;
    if (core.GetDofSide()->Forward(*context) < 0) state.SkipWithError("forward refused");
    // A copy, not a reference: the target stays fixed whatever later calls do to the context.
    const FrameState target = context->toolFrameState;
    // The inverse is tried once on the forward's own result before timing starts.
    if (core.GetDofSide()->Inverse(*context) < 0) state.SkipWithError("inverse refused");
    TimeInverseTo(state, *core.GetDofSide(), context, target, 1);
}

}  // namespace

// Each class is registered once per direction. A new class needs a line in both groups, a block in
// Configure if it has dimensions, and a branch in SampleJets if the default drives do not suit it.
BENCHMARK(BM_ForwardJerk<KyP2D_2Y>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors2>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xtable>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors3>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Xscissors>);
BENCHMARK(BM_ForwardJerk<KyP2D_2X>);
BENCHMARK(BM_ForwardJerk<KyP2D_2L>);
BENCHMARK(BM_ForwardJerk<KyP2D_2Cspecific>);
BENCHMARK(BM_InverseJerk<KyP2D_2Y>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors2>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xtable>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors3>);
BENCHMARK(BM_InverseJerk<KyP2D_2Xscissors>);
BENCHMARK(BM_InverseJerk<KyP2D_2X>);
BENCHMARK(BM_InverseJerk<KyP2D_2L>);
BENCHMARK(BM_InverseJerk<KyP2D_2Cspecific>);
