// areas: kinematics
// The DOF link registry's cyclic work: a 6-DOF node's slot jets written
// within their limits and read back through the graph, as a core's ACS side
// does every cycle; and the actuator-to-DOF mapping models
// up to jerk, forward and inverse, as a coupling record calls them every
// motion cycle (by ACS id list, the spiral and drum synced to the last
// position). ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include "kinematics/base/trafo_core.h"
#include "kinematics/graph/acs_dof_models.h"
#include "kinematics/graph/axis_links.h"
#include "kinematics/graph/kin_node_graph.h"
#include "ortelia/ortelia.h"

namespace {

constexpr double kBenchPi = 3.14159265358979323846;
constexpr uint32_t kBenchIds[2] = {3, 5};

CAcsDofParams BenchSet(int32_t kind, double k, std::initializer_list<double> p, uint8_t branch = 1) {
    CAcsDofParams set;
    InitAcsDofParams(set, kind);
    set.ratio = k;
    set.branch = branch;
    int i = 0;
    for (double v : p) set.p[i++] = v;
    return set;
}

RtSharedPtr<CAcsDofModel> BenchModel(int32_t kind) {
    RtSharedPtr<CAcsDofModel> m = MakeAcsToDofModel(kind, 4096, 40, kBenchIds[0], kBenchIds[1]);
    switch (kind) {
        case kAcsDofSpiral: m->SetParameters(BenchSet(kind, 1.0, {0.0, 2.0 * kBenchPi, 100.0})); break;
        case kAcsDofDrum: m->SetParameters(BenchSet(kind, 1.0, {50.0, 100.0, 10.0, 5000.0, 0.0, 0.0})); break;
        case kAcsDofHydraulic: m->SetParameters(BenchSet(kind, 1.0, {3.0, 0.5, 4.0, -0.5})); break;
        case kAcsDofCrank: m->SetParameters(BenchSet(kind, 1.0, {1.0, 3.0, 0.5})); break;
        default: break;
    }
    return m;
}

// The ACS positions swept by each kind: a band of 100 mm, rope over several
// layers, a cylinder between 2 and 6, a crank over its half turn.
double BenchAcs(int32_t kind, int i) {
    const double u = 0.5 + 0.45 * std::sin(0.001 * i);
    switch (kind) {
        case kAcsDofSpiral: return 720.0 * u;
        case kAcsDofDrum: return 5000.0 * u;
        case kAcsDofHydraulic: return 2.0 + 4.0 * u;
        case kAcsDofCrank: return 0.2 + 2.7 * u;
        default: return 10.0 * u;
    }
}

void ReportAllocations(benchmark::State& state, int64_t before) {
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

constexpr int kBenchSamples = 1024;

// Neighbouring ACS jets of the sweep, one cycle apart.
void FillAcs(int32_t kind, CoordinateJet (*acs)[2]) {
    for (int s = 0; s < kBenchSamples; ++s) {
        acs[s][0] = CoordinateJet{BenchAcs(kind, 8 * s), 1.5, -0.25, 3.0};
        acs[s][1] = CoordinateJet{BenchAcs(kind, 8 * s + 500), 0.5, 0.1, 0.0};
    }
}

void BM_ModelForwardJerk(benchmark::State& state) {
    const int32_t kind = static_cast<int32_t>(state.range(0));
    RtSharedPtr<CAcsDofModel> m = BenchModel(kind);
    static CoordinateJet acs[kBenchSamples][2];
    FillAcs(kind, acs);
    int i = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        CoordinateJet joint;
        benchmark::DoNotOptimize(m->ForwardFromAcs(acs[i % kBenchSamples], kBenchIds, 2, joint));
        benchmark::DoNotOptimize(joint);
        m->SyncFromAcs(kBenchIds, 2, acs[i % kBenchSamples]);
        ++i;
    }
    ReportAllocations(state, before);
}

void BM_ModelInverseJerk(benchmark::State& state) {
    const int32_t kind = static_cast<int32_t>(state.range(0));
    RtSharedPtr<CAcsDofModel> m = BenchModel(kind);
    // The joint jets of the swept ACS positions, mapped back.
    static CoordinateJet sweep[kBenchSamples][2];
    static CoordinateJet joints[kBenchSamples];
    FillAcs(kind, sweep);
    for (int s = 0; s < kBenchSamples; ++s) m->ForwardFromAcs(sweep[s], kBenchIds, 2, joints[s]);
    CoordinateJet acs[2] = {};
    int i = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m->InverseToAcs(joints[i % kBenchSamples], kBenchIds, 2, acs));
        benchmark::DoNotOptimize(acs);
        m->SyncFromAcsTargets(kBenchIds, 2, acs);
        ++i;
    }
    ReportAllocations(state, before);
}

// ---- the registry's jets of one node ----

struct RegistryBenchClass {
    using Model = CKinModelBase;
    static constexpr uint32_t kDofCount = 6;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F87u);
    static const uint16_t* DofCodes() {
        static const uint16_t codes[6] = {0x11, 0x21, 0x31, 0x11, 0x21, 0x31};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext&) { return 0; }
    static int32_t Inverse(const Model&, CalcContext&) { return 0; }
};

// A graph with one 6-DOF node whose DOF i drives slot i.
struct RegistryBenchNode {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    RtSharedPtr<CTrafoCoreBase> core = MakeShared<CTrafoCore<RegistryBenchClass>>();
    RegistryBenchNode() {
        core->AttachToGraph(graph, 7);
        graph->AddKinematicNode(core, 7);
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(graph->registry(), 6, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        for (uint32_t i = 0; i < 6; ++i) dofs.PushBack(core->GetDofSide()->GetDofDescriptor(i));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(graph->registry(), slots, dofs, links);
    }
    ~RegistryBenchNode() { graph->RemoveAllNodes(); }
};

void BM_RegistrySetNodeDofJets(benchmark::State& state) {
    RegistryBenchNode node;
    CoordinateJet jets[6];
    for (int k = 0; k < 6; ++k) jets[k] = CoordinateJet{100.0 * k - 2500.0, 1500.0, -20000.0, 5.0};
    int i = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        jets[i % 6].pos += 0.5;
        benchmark::DoNotOptimize(node.graph->SetNodeDofJets(7, jets, 6));
        ++i;
    }
    ReportAllocations(state, before);
}

void BM_RegistryCopyNodeDofJets(benchmark::State& state) {
    RegistryBenchNode node;
    CoordinateJet jets[6] = {};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        node.graph->CopyNodeDofJets(7, jets);
        benchmark::DoNotOptimize(jets);
    }
    ReportAllocations(state, before);
}

}  // namespace

BENCHMARK(BM_RegistrySetNodeDofJets);
BENCHMARK(BM_RegistryCopyNodeDofJets);
BENCHMARK(BM_ModelForwardJerk)
    ->ArgName("kind")
    ->Arg(kAcsDofSpiral)
    ->Arg(kAcsDofDrum)
    ->Arg(kAcsDofHydraulic)
    ->Arg(kAcsDofCrank)
    ->Arg(kAcsDofRatio)
    ->Arg(kAcsDofProject);
BENCHMARK(BM_ModelInverseJerk)
    ->ArgName("kind")
    ->Arg(kAcsDofSpiral)
    ->Arg(kAcsDofDrum)
    ->Arg(kAcsDofHydraulic)
    ->Arg(kAcsDofCrank)
    ->Arg(kAcsDofRatio);
