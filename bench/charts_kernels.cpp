// areas: charts
// The chart kernels on the conversion path: frame states to and from
// position-and-angle jets, a rotation-based Euler-angle member and the atan2
// jet. The allocator counters are reported per run (they must not move).
#include <benchmark/benchmark.h>

#include "charts/kernels/euler_to_rotation.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/jets_to_frame.h"
#include "charts/kernels/scalar_jets.h"
#include "math/frames/angle_sequences.h"
#include "ortelia/ortelia.h"

namespace {

// Times conversion kernels as free functions, with no chart object involved. One constant frame
// state feeds all benchmarks except the atan2 one, which has its own numbers. Where a kernel needs
// jets as input, they are first derived from that frame by the kernel of the same angle order,
// outside the timed loop. The templates take the kernels as arguments, so each angle order is a
// separate instantiation.
FrameState MakeFrame() {
    FrameState f;
    SinCos3 cache;
    RotationFromAnglesXYZ({0.3, -0.7, 1.9}, cache, f.pose.R);
    f.pose.t = {1, 2, 3};
    f.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    f.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    f.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    return f;
}

// Computed once during static initialisation, before main can start any benchmark, and only read
// afterwards.
const FrameState kFrame = MakeFrame();

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

// With the kernel as a template argument, the call target is known at compile time and no function
// pointer is loaded in the loop.
template <void (*ToJets)(const FrameState&, StackedJets6&)>
void BM_FrameToJets(benchmark::State& state) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    StackedJets6 jets;
    for (auto _ : state) {
        ToJets(kFrame, jets);
        benchmark::DoNotOptimize(jets);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_FrameToJets<ConvertFrameToMcsJets_CBA>)->Name("FrameToJets/CBA");
BENCHMARK(BM_FrameToJets<ConvertFrameToMcsJets_CBC>)->Name("FrameToJets/CBC");

// Both kernels must use the same angle order, since ToFrame reads the angles that ToJets wrote; a
// mixed pair would still compile but rebuild a different rotation.
template <void (*ToJets)(const FrameState&, StackedJets6&),
          void (*ToFrame)(const double*, const double*, const double*, const double*, FrameState&)>
void BM_JetsToFrame(benchmark::State& state) {
    StackedJets6 jets;
    ToJets(kFrame, jets);
    const OrteliaMemStats before = OrteliaGetMemStats();
    FrameState f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(jets);
        // The blocks go in by derivative order, from position in block 0 to jerk in block 3.
        ToFrame(jets.Block(0), jets.Block(1), jets.Block(2), jets.Block(3), f);
        benchmark::DoNotOptimize(f);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_JetsToFrame<ConvertFrameToMcsJets_CBA, ConvertMcsJetsToFramePosToJerk_CBA>)
    ->Name("JetsToFramePosToJerk/CBA");
BENCHMARK(BM_JetsToFrame<ConvertFrameToMcsJets_CBC, ConvertMcsJetsToFramePosToJerk_CBC>)
    ->Name("JetsToFramePosToJerk/CBC");

void BM_EulerToRotationVelToJerk(benchmark::State& state) {
    StackedJets6 jets;
    ConvertFrameToMcsJets_BCA(kFrame, jets);
    // The rotation is supplied from the frame, as the kernel covers only velocity to jerk; those
    // three parts start out zeroed.
    RotationState rs = {kFrame.pose.R, {}, {}, {}};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(jets);
        // Each order takes six numbers, three positions and then three angles. The angles
        // therefore start at 3, their velocities at 6 + 3 = 9, and the next orders at 15 and 21.
        ConvertEulerToRotationVelToJerk_BCA(jets.v + 3, jets.v + 9, jets.v + 15, jets.v + 21, rs);
        benchmark::DoNotOptimize(rs);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_EulerToRotationVelToJerk)->Name("EulerToRotationVelToJerk/BCA");

void BM_Atan2JetPosToJerk(benchmark::State& state) {
    // Each array is a value followed by its three derivatives. The derivatives of atan2 divide by
    // x * x + y * y, here 0.81 + 0.16 = 0.97, well away from zero.
    const double y[4] = {0.4, 0.3, -0.2, 0.5}, x[4] = {0.9, -0.1, 0.25, -0.3};
    double out[4];
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(y);
        Atan2JetPosToJerk(out, y, x);
        benchmark::DoNotOptimize(out);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_Atan2JetPosToJerk);

}  // namespace
