// areas: kinematics
// The per-evaluation costs of the transformation core base: claiming and
// releasing a calculation context, a reader's pin of the active parameter
// block (alone and under a writer swapping blocks), the coupling mappings of
// a 6-DOF one-to-one coupling with drive terms, and a class core's forward,
// inverse (DOF and ACS side, position only and to jerk) and commit with base
// and tool frames. Each reports the module allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/param_double_buffer.h"
#include "kinematics/base/trafo_core.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

// Times the steps of an evaluation first alone, then together in a complete core. BenchBlock is a
// small parameter block for the double buffer, and BenchXyzClass is a three-axis model that lets
// CTrafoCore run with very little arithmetic of its own. StartBenchCore commits frames and
// coupling and starts the core, and has to run before a core is measured. Every benchmark reads
// the allocation count after its setup and again straight after the loop, so the counter is the
// total for the loop, not a value per call.
struct BenchBlock {
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    double values[8] = {};
    // Copies the values alone. valid and useCount describe the state of one particular block, so
    // they stay with it.
    void CopyEditableFrom(const BenchBlock& s) {
        for (int i = 0; i < 8; ++i) values[i] = s.values[i];
    }
    // Accepts every block, so validation adds no work to a commit.
    int32_t ValidateTo() { return 0; }
};

void BM_ContextClaim(benchmark::State& state) {
    CalcContextPoolHolder holder;
    ResetCalcContextPool(holder, sizeof(CalcContext));
    const KinEvalRequest request = KinematicDefaultRequest();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        CalcContext* c = AcquireCalcContext(holder, request);
        benchmark::DoNotOptimize(c);
        // Released within the same iteration, so this loop never holds more than one context.
        ReleaseCalcContext(c);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    // Comes after the last release, when no context is claimed any more.
    ClearCalcContextPool(holder);
}
BENCHMARK(BM_ContextClaim);

void BM_ActiveModelRead(benchmark::State& state) {
    ParamDoubleBuffer<BenchBlock> buffer;
    // Makes a block active before the first reader or the writer touches the buffer.
    buffer.Activate();
    std::atomic<bool> stop{false};
    std::thread writer;
    if (state.range(0) != 0) {
        writer = std::thread([&] {
            double v = 0;
            // Relaxed order is enough: the flag carries no other data, and the join below does the
            // synchronising.
            while (!stop.load(std::memory_order_relaxed)) {
                ParamEditHandle<BenchBlock> edit = buffer.BeginParameterEdit();
                // No block to edit on this attempt. The handle is dropped and the loop tests stop
                // again, so the writer can still end.
                if (edit.block() == nullptr) continue;
                edit.block()->values[0] = ++v;
                edit.Commit();
            }
        });
    }
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        ActiveModelGuard<BenchBlock> guard(buffer);
        // The guard is dereferenced only when its result is 0; otherwise 0.0 stands in and the
        // loop goes on.
        benchmark::DoNotOptimize(guard.result() == 0 ? guard->values[0] : 0.0);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    // Must come before the join, which would otherwise wait for ever. With argument 0 no thread
    // was started, so joinable is false.
    stop.store(true);
    if (writer.joinable()) writer.join();
}
// Argument 1 adds the writer. Wall-clock time is used, so time the reader spends waiting counts
// too.
BENCHMARK(BM_ActiveModelRead)->Arg(0)->Arg(1)->UseRealTime();

void BM_CouplingRoundTrip(benchmark::State& state) {
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    uint32_t ids[6] = {1, 2, 3, 4, 5, 6};
    // The same id list for all three maps pairs entry i with entry i throughout.
    SetCouplingIndexMaps(c, ids, 6, ids, 6, ids, 6);
    for (int i = 0; i < 6; ++i) {
        // Row stride is 6, so i = 2 sets element 14 to 3.0. The diagonal runs from 1 to 6 with no
        // zero, so the matrix can be inverted.
        c.coefficientMatrix[i * 6 + i] = 1.0 + i;
        c.axisLinks[i] = {1, 100, 50, 10, 2, 0.5};
    }
    // Has to follow the last change to the matrix, since the inverse is computed from it.
    ComputeCouplingInverse(c);
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet acs[6] = {{1, 2, 3, 4}, {1, -2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0, 0}, {5, 1, 0, 0}, {-1, 0, 1, 0}};
    CoordinateJet dof[6];
    double dofForces[6] = {1, 2, 3, 4, 5, 6};
    double acsForces[6];
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        MapAcsToDofJets(c, request, acs, dof);
        // Cleared on each pass, so every mapping starts from the same zero forces.
        for (double& f : acsForces) f = 0.0;
        // The jets are written back into acs, which makes this pass's result the next pass's
        // input.
        MapDofToAcsJets(c, request, dof, dofForces, acs, acsForces);
        benchmark::DoNotOptimize(acsForces[5]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_CouplingRoundTrip);

// A Cartesian (x, y, z) class: the point jet is the frame state.
struct BenchXyzClass {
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
        Vec3 v, a, j;
        // The counterpart of the point jet conversion in Forward: rates are taken at the frame's
        // origin, not read straight from the state's fields.
        OriginVelAccJerkOfFrameState(s, v, a, j);
        c.dofJets[0] = {s.pose.t.x, v.x, a.x, j.x};
        c.dofJets[1] = {s.pose.t.y, v.y, a.y, j.y};
        c.dofJets[2] = {s.pose.t.z, v.z, a.z, j.z};
        return 0;
    }
};
using BenchXyzCore = CTrafoCore<BenchXyzClass>;

void StartBenchCore(BenchXyzCore& core) {
    {
        // The edit handle lives in this inner scope, so it is gone before Start runs.
        ParamEditHandle<BenchXyzCore::Block> edit = core.parameters().BeginParameterEdit();
        CKinModelBase& m = edit.block()->model;
        // Both frames are set to non-zero coordinates, so the base and tool steps have real work
        // to do.
        m.baseCoords = ChartCoords6{{100, 20, 30, 10, 20, 30}, 1541};
        m.toolCoords = ChartCoords6{{0, 0, 50, 0, 10, 0}, 1541};
        AcsDofCoupling& c = edit.block()->coupling;
        uint32_t ids[3] = {1, 2, 3};
        SetCouplingIndexMaps(c, ids, 3, ids, 3, ids, 3);
        // A factor of 2 on each axis keeps the coupling one-to-one but makes ACS and DOF values
        // differ, so the ACS side is not a plain copy.
        for (int i = 0; i < 3; ++i) c.coefficientMatrix[i * 3 + i] = 2.0;
        ComputeCouplingInverse(c);
        edit.Commit();
    }
    core.Start();
}

// Arg 0: position only; 1: to jerk.
KinEvalRequest BenchRequest(int64_t jerk) {
    KinEvalRequest r = KinematicDefaultRequest();
    // Position only clears orders 1 and 2. For a non-zero argument they keep their defaults and
    // order 3 is added.
    if (jerk == 0) r.orders[1] = r.orders[2] = 0;
    else r.orders[3] = 1;
    return r;
}

void BM_CoreForward(benchmark::State& state) {
    BenchXyzCore core;
    StartBenchCore(core);
    const KinEvalRequest request = BenchRequest(state.range(0));
    CoordinateJet q[3] = {{1, 0.1, 0.01, 0.001}, {2, 0.2, 0.02, 0.002}, {3, 0.3, 0.03, 0.003}};
    FrameState out;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        core.GetDofFrameMapping()->ForwardWithContext(request, q, nullptr, out);
        benchmark::DoNotOptimize(out.pose.t.x);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_CoreForward)->Arg(0)->Arg(1);

// Arg 0/1 as above; second arg 0: DOF side, 1: ACS side.
void BM_CoreInverse(benchmark::State& state) {
    BenchXyzCore core;
    StartBenchCore(core);
    const KinEvalRequest request = BenchRequest(state.range(0));
    CoordinateJet q[3] = {{1, 0.1, 0.01, 0.001}, {2, 0.2, 0.02, 0.002}, {3, 0.3, 0.03, 0.003}};
    FrameState s;
    // The target is always computed to jerk, even when the timed inverse asks for position alone,
    // so all four argument pairs solve for the same state.
    core.GetDofFrameMapping()->ForwardWithContext(BenchRequest(1), q, nullptr, s);
    IKinFrameMapping* mapping = state.range(1) == 0 ? core.GetDofFrameMapping() : core.GetAcsFrameMapping();
    // Three entries suit both sides, because the coupling maps three axes to three coordinates.
    CoordinateJet out[3];
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        mapping->InverseWithContext(request, s, nullptr, out);
        benchmark::DoNotOptimize(out[0].pos);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_CoreInverse)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

void BM_CoreEvaluateAndCommit(benchmark::State& state) {
    BenchXyzCore core;
    StartBenchCore(core);
    const CoordinateJet q[3] = {{1, 0.1, 0.01, 0}, {2, 0.2, 0.02, 0}, {3, 0.3, 0.03, 0}};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) benchmark::DoNotOptimize(core.GetDofSide()->EvaluateAndCommit(q));
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_CoreEvaluateAndCommit);

}  // namespace
