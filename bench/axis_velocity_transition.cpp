// areas: axis
// Velocity transitions and stops as the velocity and jog commands and the
// move planner's candidates run them: one call builds the whole trajectory.
#include <benchmark/benchmark.h>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/transitions/stops.h"

namespace {

const TransitionLimits kLimits{2.0, 3.0, 20.0};
const HigherLimits kSameLimits{3.0, 20.0};
const HigherLimits kHigherLimits{6.0, 80.0};

void RunTransition(benchmark::State& state, double v, double a, double target, const HigherLimits& higher) {
    KnotBuffer18 b;
    const KnotSample start{MakeExtendedPosition(125.0), v, a};
    for (auto _ : state) {
        b.Reset(start);
        bool ok = AppendVelocityTransition(target, kLimits, higher, b.View());
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(b);
    }
}

// From rest to a velocity: ramp, hold, final approach.
void BM_AppendVelocityTransition_FromRest(benchmark::State& state) { RunTransition(state, 0.0, 0.0, 1.5, kSameLimits); }
BENCHMARK(BM_AppendVelocityTransition_FromRest);

// Overshooting start: the acceleration is taken back and the velocity
// approached from above.
void BM_AppendVelocityTransition_Overshoot(benchmark::State& state) {
    RunTransition(state, 1.2, 1.8, 1.0, kSameLimits);
}
BENCHMARK(BM_AppendVelocityTransition_Overshoot);

// Moving backwards to a forward target: braking through standstill.
void BM_AppendVelocityTransition_Reversal(benchmark::State& state) {
    RunTransition(state, -1.0, -0.5, 1.0, kSameLimits);
}
BENCHMARK(BM_AppendVelocityTransition_Reversal);

// The same reversal with the higher deceleration and jerk.
void BM_AppendVelocityTransition_ReversalHigherLimits(benchmark::State& state) {
    RunTransition(state, -1.0, -0.5, 1.0, kHigherLimits);
}
BENCHMARK(BM_AppendVelocityTransition_ReversalHigherLimits);

void RunStop(benchmark::State& state, double v, double a, const TransitionLimits& second) {
    const KnotSample start{MakeExtendedPosition(-40.0), v, a};
    for (auto _ : state) {
        std::optional<KnotBuffer11> stop = PlanStopFromState(start, kLimits, second);
        benchmark::DoNotOptimize(stop);
    }
}

void BM_PlanStopFromState_Cruising(benchmark::State& state) { RunStop(state, 1.5, 0.0, kLimits); }
BENCHMARK(BM_PlanStopFromState_Cruising);

// Still accelerating: the acceleration is taken back before braking.
void BM_PlanStopFromState_Accelerating(benchmark::State& state) { RunStop(state, 1.0, 1.5, kLimits); }
BENCHMARK(BM_PlanStopFromState_Accelerating);

// Braking harder than the deceleration allows, under a second record with a
// higher jerk.
void BM_PlanStopFromState_ExcessDecelerationHigherJerk(benchmark::State& state) {
    RunStop(state, 0.6, -4.0, TransitionLimits{2.0, 3.0, 80.0});
}
BENCHMARK(BM_PlanStopFromState_ExcessDecelerationHigherJerk);

}  // namespace
