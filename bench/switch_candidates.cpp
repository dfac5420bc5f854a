// areas: axis
// One candidate of a switch search per kind: the switch state on the last
// phase and the stop of the limit class, as every search step builds it;
// and finishing a planned move at its target. Both run on the planning
// path, so they must stay small and allocate nothing.
#include <benchmark/benchmark.h>

#include <variant>

#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"
#include "axis/planner/search/switch_candidates.h"

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

const ClassLimits kClasses[4] = {
    SymmetricLimits{5, 2, 3},
    LimitsWithHigherDeceleration{5, 2, 1.5, 3, 2.5},
    AsymmetricLimits{5, 2, 1.5, 3},
    LimitsWithHigherDecelerationAndJerk{5, 2, 1.5, 3, 2.5, 6},
};

// The last phase of each shape (kind / 4) and the span of its switch value.
struct ShapeSetup {
    KnotBuffer7 phase;
    double x0, x1;
};

ShapeSetup MakeShape(int shape) {
    ShapeSetup s;
    KnotTrajectory t = s.phase.View();
    switch (shape) {
        case 0:
            s.phase.Reset(At(0, -1, 0));
            t.AppendPhase(0.5, 6, 3, PhaseTag::Free);
            s.x0 = 0, s.x1 = 2;
            break;
        case 1:
            s.phase.Reset(At(0, 0.5, 0.5));
            t.AppendPhase(1, 1, 1.5, PhaseTag::Free);
            s.x0 = 0.5, s.x1 = 1.5;
            break;
        case 2:
            s.phase.Reset(At(0, -2, 1));
            t.AppendPhase(1.5, 0, 1, PhaseTag::Free);
            s.x0 = 0, s.x1 = 1;
            break;
        default:
            s.phase.Reset(At(10, 1, 2));
            t.AppendPhase(1, 0, 2, PhaseTag::Free);
            s.x0 = 1, s.x1 = 3;
            break;
    }
    return s;
}

void BM_SwitchCandidate(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const int shape = kind / 4;
    const ClassLimits& limits = kClasses[kind % 4];
    const ShapeSetup s = MakeShape(shape);
    const StateSegmentRef phase{&s.phase.knots[0], &s.phase.knots[1].jerk, &s.phase.knots[1]};
    StopSlot slot;
    constexpr int kValues = 64;
    int i = 0;
    for (auto _ : state) {
        const double x = s.x0 + (s.x1 - s.x0) * (i + 0.5) / kValues;
        std::visit(
            [&](const auto& l) {
                switch (shape) {
                    case 0:
                        BuildReverseViaJerkCandidate(x, l, s.phase.knots[0], slot);
                        break;
                    case 1:
                        BuildExitJerkPhaseCandidate(x, phase, l, slot);
                        break;
                    case 2:
                        BuildReverseViaAccelerationCandidate(x, l, s.phase.knots[0], slot);
                        break;
                    default:
                        BuildExitAccelerationPhaseCandidate(x, phase, l, slot);
                        break;
                }
            },
            limits);
        benchmark::DoNotOptimize(slot);
        i = (i + 1) % kValues;
    }
}
BENCHMARK(BM_SwitchCandidate)->DenseRange(0, 15);

// A transition, its stop and a residual of 1e-7: overshoot tests, cruise
// insertion and smoothing.
void BM_FinishAtTarget(benchmark::State& state) {
    const LimitRecord L{3, 2, 1.5, 8};
    const HigherLimits H{1.5, 8};
    const ClassLimits cls = ClassifyLimits(L, H);
    KnotBuffer18 move;
    move.Reset(At(1e9, 0, 0));
    AppendVelocityTransition(2.5, {L.acceleration, L.deceleration, L.jerk}, H, move.View());
    StopSlot stop;
    stop.emplace().Reset(move.View().Last());
    AppendStopForLimits(L, H, stop->View());
    move.View().Append(stop->View());
    ExtendedPosition target = move.View().Last().position;
    target.AddDouble(1e-7);
    KnotBuffer18 work;
    for (auto _ : state) {
        work.Assign(move);
        FinishAtTarget(cls, stop, work.View(), work.View(), target, 0);
        benchmark::DoNotOptimize(work);
    }
}
BENCHMARK(BM_FinishAtTarget);

}  // namespace
