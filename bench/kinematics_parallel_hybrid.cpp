// areas: kinematics
// The planar, hybrid and four-axis parallel machines' cyclic work on the
// shared core, with base, offset and tool frames: each class's forward and
// inverse at the highest order it computes, the cable machine with sag at a
// typical and at its worst pose. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"
#include "kinematics/parallel4/paired_guides.h"
#include "ortelia/ortelia.h"

namespace {

// Each class adds one block here: its configuration, drives and
// BENCHMARK registrations.

// ---- the paired-guide platform: forward and inverse to jerk ----
void ConfigurePairedGuides(CTrafoCore<KyP4D_4X>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.pairDriveSpacing[0] = 10, m.pairDriveSpacing[1] = -5;
    m.railPoint1[0] = -400, m.railPoint2[0] = 400, m.jointPlaneHeight = 20;
    m.armLength = 300, m.platformWidth = 100;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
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

}  // namespace
