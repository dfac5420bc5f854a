// areas: kinematics
// The per-evaluation costs of the transformation core base: claiming and
// releasing a calculation context, a reader's pin of the active parameter
// block (alone and under a writer swapping blocks), and the coupling
// mappings of a 6-DOF one-to-one coupling with drive terms. Each reports
// the module allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "kinematics/base/acs_dof_coupling.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/param_double_buffer.h"
#include "ortelia/ortelia.h"

namespace {

struct BenchBlock {
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    double values[8] = {};
    void CopyEditableFrom(const BenchBlock& s) {
        for (int i = 0; i < 8; ++i) values[i] = s.values[i];
    }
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
        ReleaseCalcContext(c);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    ClearCalcContextPool(holder);
}
BENCHMARK(BM_ContextClaim);

void BM_ActiveModelRead(benchmark::State& state) {
    ParamDoubleBuffer<BenchBlock> buffer;
    buffer.Activate();
    std::atomic<bool> stop{false};
    std::thread writer;
    if (state.range(0) != 0) {
        writer = std::thread([&] {
            double v = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                ParamEditHandle<BenchBlock> edit = buffer.BeginParameterEdit();
                if (edit.block() == nullptr) continue;
                edit.block()->values[0] = ++v;
                edit.Commit();
            }
        });
    }
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        ActiveModelGuard<BenchBlock> guard(buffer);
        benchmark::DoNotOptimize(guard.result() == 0 ? guard->values[0] : 0.0);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
    stop.store(true);
    if (writer.joinable()) writer.join();
}
BENCHMARK(BM_ActiveModelRead)->Arg(0)->Arg(1)->UseRealTime();

void BM_CouplingRoundTrip(benchmark::State& state) {
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    uint32_t ids[6] = {1, 2, 3, 4, 5, 6};
    SetCouplingIndexMaps(c, ids, 6, ids, 6, ids, 6);
    for (int i = 0; i < 6; ++i) {
        c.coefficientMatrix[i * 6 + i] = 1.0 + i;
        c.axisLinks[i] = {1, 100, 50, 10, 2, 0.5};
    }
    ComputeCouplingInverse(c);
    const KinEvalRequest request = KinematicDefaultRequest();
    CoordinateJet acs[6] = {{1, 2, 3, 4}, {1, -2, 3, 4}, {1, 2, 3, 4}, {0, 0, 0, 0}, {5, 1, 0, 0}, {-1, 0, 1, 0}};
    CoordinateJet dof[6];
    double dofForces[6] = {1, 2, 3, 4, 5, 6};
    double acsForces[6];
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        MapAcsToDofJets(c, request, acs, dof);
        for (double& f : acsForces) f = 0.0;
        MapDofToAcsJets(c, request, dof, dofForces, acs, acsForces);
        benchmark::DoNotOptimize(acsForces[5]);
    }
    state.counters["allocations"] = static_cast<double>(OrteliaGetMemStats().allocations - before);
}
BENCHMARK(BM_CouplingRoundTrip);

}  // namespace
