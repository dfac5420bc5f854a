// areas: kinematics
// The composite arms' cyclic work on the shared core: the five-joint arm's
// forward and inverse at jerk order, with base and tool frames and a lateral
// offset; the six-joint arm's closed-form inverse at jerk order, and its
// offset wrist's nearest and by-index searches at their worst (a far seed;
// the last index; a target out of reach), with the residual evaluations
// per call. ns per call; allocs/call must stay 0.
#include <benchmark/benchmark.h>

#include "bench_kinematics.h"

#include "kinematics/composite/five_joint_arm.h"
#include "kinematics/composite/six_joint_arm.h"
#include "ortelia/ortelia.h"

namespace {

// The geometry is written into an edit block, which is committed and released before the core
// starts. Keep this order when adding parameters, so that Start meets the complete set.
void Configure(CTrafoCore<KyS5D_CBBBC>& core) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.baseOffset = {0, 0, 250};
    m.shoulderOffset = 40;
    // A nonzero lateral offset keeps the offset terms in the measured forward and inverse.
    m.lateralOffset = 25;
    m.innerArmLength = 400;
    m.outerArmLength = 350;
    m.wristLength = 90;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

// Each jet holds a position followed by its first, second and third derivative. Only the first
// joint's position varies, which lets a caller change the input a little per call while the rest
// of the pose stays put.
void SetJets(CoordinateJet* q, double first) {
    q[0] = {first, 0.7, -0.3, 0.2};
    q[1] = {0.4, -0.2, 0.4, 0.1};
    q[2] = {-0.9, 0.3, 0.2, -0.5};
    q[3] = {0.6, -0.1, 0.3, 0.2};
    q[4] = {0.2, 0.5, -0.1, 0.3};
}

void BM_CbbbcForwardJerk(benchmark::State& state) {
    CTrafoCore<KyS5D_CBBBC> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    TimeForward(state, *core.GetDofSide(), context, 1.0, 1e-6, [&](double q) { SetJets(context->dofJets, q); });
}

void BM_CbbbcInverseJerk(benchmark::State& state) {
    CTrafoCore<KyS5D_CBBBC> core;
    Configure(core);
    const KinEvalRequest request = JerkRequest();
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetJets(context->dofJets, 1.0);
    (void)core.GetDofSide()->Forward(*context);
    // The target is copied out because the inverse works in the same context. Since it comes from
    // the forward of real joints, it can be reached.
    const FrameState target = context->toolFrameState;
    context->configRecord->half[0] = 1;
    context->configRecord->half[1] = 1;
    context->toolFrameState = target;
    // One untimed call checks the selectors and the target first. An error set here keeps a
    // benchmark loop that follows from running.
    if (core.GetDofSide()->Inverse(*context) != 0) state.SkipWithError("the target is not reached");
    TimeInverseTo(state, *core.GetDofSide(), context, target, 2);
}

// The wrist offset decides which inverse is measured: 0 gives the closed form, and the 25 used by
// the other benchmarks gives the searches.
void ConfigureSix(CTrafoCore<Ky_CBBCB>& core, double wristOffset) {
    auto edit = core.parameters().BeginParameterEdit();
    auto& m = edit.block()->model;
    SetBenchFrames(m);
    m.baseOffset = {0, 0, 250};
    m.armLength1 = 400, m.armLength2 = 350, m.armLength3 = 80;
    m.shoulderOffset = 50, m.lateralOffset = 40, m.elbowOffset = 30;
    m.wristLateralOffset = wristOffset;
    (void)edit.Commit();
    edit.Release();
    (void)core.Start();
}

void SetSixJets(CoordinateJet* q) {
    const double p[6] = {0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    // The derivatives grow with the joint index: joint 0 gets {0.3, 0.1, 0, 0} and joint 5 gets
    // {0.8, 0.6, -0.25, 0.1}.
    for (int i = 0; i < 6; ++i) q[i] = {p[i], 0.1 * (i + 1), -0.05 * i, 0.02 * i};
}

// The inverse of the joints' own pose with the selectors; `far` moves the
// target out of reach, `seed` offsets the sixth joint the search starts at.
void SixInverse(benchmark::State& state, double wristOffset, const KinEvalRequest& request, int32_t sign,
                int32_t branch, double seed, bool far) {
    CTrafoCore<Ky_CBBCB> core;
    ConfigureSix(core, wristOffset);
    CalcContext* context = core.GetDofSide()->AcquireContext(request);
    SetSixJets(context->dofJets);
    (void)core.GetDofSide()->Forward(*context);
    FrameState target = context->toolFrameState;
    // The three arm lengths 400, 350 and 80 add up to 830, so a target at 3000 is well beyond the
    // arm.
    if (far) target.pose.t = {3000, 0, 0};
    const int32_t half[4] = {2, 1, sign, branch};
    for (int i = 0; i < 4; ++i) context->configRecord->half[i] = half[i];
    // An unreachable target must give exactly this code. A zero result counts as unexpected there,
    // just as an error does for a reachable one.
    const int32_t expected = far ? static_cast<int32_t>(0x98118159u) : 0;
    CbbcbContextPart& part = CbbcbPartOf(*context);
    uint64_t evaluations = 0, calls = 0;
    RunCounted(state, [&] {
        // The inverse leaves its answer in the joint jets it starts from, so they are reset before
        // every call. Otherwise the second call would begin at the solution and the search would
        // look cheaper than it is.
        SetSixJets(context->dofJets);
        // The offset is added to the value just reset, so it does not build up: a seed of 2.5
        // starts each search at 0.8 + 2.5 = 3.3.
        context->dofJets[5].pos += seed;
        context->toolFrameState = target;
        // Cleared per call and summed below, so the total covers exactly the calls made here.
        part.evaluations = 0;
        if (core.GetDofSide()->Inverse(*context) != expected) state.SkipWithError("unexpected result");
        evaluations += part.evaluations;
        ++calls;
        benchmark::DoNotOptimize(context->dofJets[5]);
    });
    // The body counts its own calls because RunCounted decides how often it runs. The part belongs
    // to the context, so the context is released only after the last use of it.
    state.counters["evals/call"] = static_cast<double>(evaluations) / static_cast<double>(calls > 0 ? calls : 1);
    core.GetDofSide()->ReleaseContext(context);
}

void BM_CbbcbSphericalInverseJerk(benchmark::State& state) { SixInverse(state, 0.0, JerkRequest(), 1, 0, 0.0, false); }

// Switching off the third-derivative order leaves a request up to acceleration for the
// offset-wrist searches.
KinEvalRequest AccelerationRequest() {
    KinEvalRequest request = JerkRequest();
    request.orders[3] = 0;
    return request;
}

void BM_CbbcbNearestFromTheJoints(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 0, 0, 0.0, false);
}
// The target stays the joints' own pose and only the start moves, so the extra evaluations over
// BM_CbbcbNearestFromTheJoints are the price of a poor seed.
void BM_CbbcbNearestFarSeed(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 0, 0, 2.5, false);
}
void BM_CbbcbNearestOutOfReach(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 0, 0, 0.0, true);
}
// The by-index benchmarks put a nonzero index in the last selector, where the nearest searches
// pass 0.
void BM_CbbcbByIndexFirst(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 2, 2, 0.0, false);
}
void BM_CbbcbByIndexSecond(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 2, 1, 0.0, false);
}
// With no solution to find, the search can end only by giving up, which the expected error code
// confirms.
void BM_CbbcbByIndexOutOfReach(benchmark::State& state) {
    SixInverse(state, 25.0, AccelerationRequest(), 1, 1, 0.0, true);
}

}  // namespace

BENCHMARK(BM_CbbbcForwardJerk);
BENCHMARK(BM_CbbbcInverseJerk);
BENCHMARK(BM_CbbcbSphericalInverseJerk);
BENCHMARK(BM_CbbcbNearestFromTheJoints);
BENCHMARK(BM_CbbcbNearestFarSeed);
BENCHMARK(BM_CbbcbNearestOutOfReach);
BENCHMARK(BM_CbbcbByIndexFirst);
BENCHMARK(BM_CbbcbByIndexSecond);
BENCHMARK(BM_CbbcbByIndexOutOfReach);
