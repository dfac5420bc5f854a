// areas: kinematics
// The oval track's cyclic work on the shared core: the forward up to jerk on
// a straight and on an arc, inverse and forward dynamics of the mover, and
// a mover's track-to-mover conversion through the blueprint object's
// ILegacyNcPosition. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/frames/ruk_circular.h"
#include "kinematics/objects/ruk_track_objects.h"
#include "ortelia/ortelia.h"

namespace {

void Configure(CTrafoCore<KyS1D_RukCircular>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.straightLength = 1000.0;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

void BM_RukForwardJerk(benchmark::State& state) {
    CTrafoCore<KyS1D_RukCircular> core;
    Configure(core);
    KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    double s = static_cast<double>(state.range(0));
    RunCounted(state, [&] {
        context->dofJets[0] = {s, 700.0, -300.0, 20.0};
        benchmark::DoNotOptimize(core.GetDofSide()->Forward(*context));
        benchmark::DoNotOptimize(context->toolFrameState);
        s += 1e-6;
    });
    core.GetDofSide()->ReleaseContext(context);
}

void BM_RukInverseDynamics(benchmark::State& state) {
    CTrafoCore<KyS1D_RukCircular> core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    CoordinateJet q = {2000.0, 700.0, -300.0, 0.0};
    double force = 0.0;
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(core.InverseDynamicsFromDofs(request, &q, &force));
        benchmark::DoNotOptimize(force);
    });
}

void BM_RukForwardDynamics(benchmark::State& state) {
    CTrafoCore<KyS1D_RukCircular> core;
    Configure(core);
    KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet q = {2000.0, 700.0, 0.0, 0.0};
    const double drive = 0.5;
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(core.ForwardDynamicsFromDofs(request, &q, &drive));
        benchmark::DoNotOptimize(q.acc);
    });
}

// A standard track of 2000 with one mover (lateral offset 10) registered.
void BM_RukTrackToMover(benchmark::State& state) {
    auto* track = static_cast<KyRukStandard*>(static_cast<IServedObject*>(CreateRukStandard()));
    auto* mover = static_cast<KyRukMoverBlueprint*>(static_cast<IServedObject*>(CreateRukMoverBlueprint()));
    track->AddRef();
    mover->AddRef();
    mover->SetObjectId(0x05010402);
    const double rail = 2000.0, lateral = 10.0;
    (void)track->SetObjPara(kPidRukTotalRailLength, sizeof rail, &rail, 0);
    (void)mover->SetObjPara(0x05010024, sizeof lateral, &lateral, 0);
    (void)track->TrackCore().Activate();
    (void)track->AddMover(mover);
    ILegacyNcPosition* nc = nullptr;
    (void)mover->QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc));
    NcPositionRecord in = {1, static_cast<double>(state.range(0)), 100.0, 5.0}, out{};
    RunCounted(state, [&] {
        benchmark::DoNotOptimize(nc->TrackToMover(&in, &out));
        benchmark::DoNotOptimize(out);
        in.position += 1e-6;
    });
    nc->Release();
    (void)track->RemoveMover(0x05010402);
    mover->Release();
    track->Release();
}

}  // namespace

// A straight, the first arc.
BENCHMARK(BM_RukForwardJerk)->Arg(300)->Arg(2000);
BENCHMARK(BM_RukInverseDynamics);
BENCHMARK(BM_RukForwardDynamics);
// A straight, a curve.
BENCHMARK(BM_RukTrackToMover)->Arg(200)->Arg(800);
