/*
 * Extends a knot trajectory by phases of constant jerk: each appender reads the last knot,
 * integrates the position from it and pushes a knot later by the phase's duration. Where a target
 * or candidate end state is given, it is stored exactly instead of the integrated one, so rounding
 * does not pass on to the next phase. The velocity thresholds tell where an acceleration must
 * begin to return to 0 to meet a velocity bound. The trajectory must already hold a knot, and a
 * full storage is fatal.
 */
#include "axis/planner/foundation/phase_regime.h"

#include "axis/planner/foundation/phase_appenders.h"

#include <algorithm>
#include <limits>

namespace {

constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Timed, candidate and cruise phases: a full storage is fatal 17.
void PushTimed(const KnotTrajectory& t, const TrajectoryKnot& k) {
    if (!t.Push(k)) RaiseKnotStorageFull();
}

}  // namespace

PhaseStepResult AppendTimedJerkPhase(const KnotTrajectory& trajectory, double budget, double jerk,
                                     const KnotSample& start, const PhaseCandidate& candidate) {
    const TrajectoryKnot& L = trajectory.Last();
    const double d = candidate.duration < budget ? candidate.duration : budget;
    // Also taken when the budget is 0 or negative: no knot is made, yet the candidate counts as
    // completed and its next regime is answered.
    if (!(d > 0)) return PhaseStepResult{0.0, jerk, L.position, L.velocity, L.acceleration, candidate.nextRegime, true};
    PhaseStepResult r;
    r.duration = d;
    r.jerk = jerk;
    // With a budget of 2 and a duration of 5 the phase is cut at 2, and regime 0 with completed
    // false reports the cut. A duration equal to the budget counts as completed.
    if (candidate.duration > budget) {
        JerkState s{start.velocity, start.acceleration, start.position};
        s.Advance(budget, jerk);
        r.position = s.position;
        r.velocity = s.velocity;
        r.acceleration = s.acceleration;
        r.nextRegime = 0;
        r.completed = false;
    } else {
        KnotSample e = AdvancePositionWithJerk(start, candidate.duration, jerk, candidate.endVelocity,
                                               candidate.endAcceleration);
        r.position = e.position;
        r.velocity = e.velocity;
        r.acceleration = e.acceleration;
        r.nextRegime = candidate.nextRegime;
        r.completed = true;
    }
    TrajectoryKnot k;
    // The knot continues from the last knot, whereas r.position continues from start; the caller
    // passes the last knot's state as start if the two are to agree.
    k.position = phase_regime_detail::IntegratedPosition(L, d, jerk);
    k.velocity = r.velocity;
    k.acceleration = r.acceleration;
    k.time = L.time + d;
    k.jerk = jerk;
    k.tag = PhaseTag::Start;
    PushTimed(trajectory, k);
    return r;
}

PhaseStepResult AppendCommandedJerkPhase(const KnotTrajectory& trajectory, double duration, double jerk) {
    const TrajectoryKnot L = trajectory.Last();
    // A negative or NaN duration becomes 0, but a knot is still pushed, at the time of the last
    // one.
    const double T = duration > 0 ? duration : 0.0;
    JerkState s{L.velocity, L.acceleration, L.position};
    s.Advance(T, jerk);
    TrajectoryKnot k;
    k.position = s.position;
    k.velocity = s.velocity;
    k.acceleration = s.acceleration;
    k.time = L.time + T;
    k.jerk = jerk;
    k.tag = PhaseTag::Start;
    PushTimed(trajectory, k);
    // The position, velocity and acceleration answered are those before the phase; the state after
    // it is in the knot just pushed.
    return PhaseStepResult{T, jerk, L.position, L.velocity, L.acceleration, 0, false};
}

// The three appenders the approaches call most are compiled as one body
// each with the integration and the push they make.
[[gnu::flatten]] uint64_t ApplyPhaseCandidate(const KnotTrajectory& trajectory, const PhaseCandidate& candidate,
                                              double jerk) {
    return phase_regime_detail::ApplyCandidate(phase_regime_detail::DirectKnots{trajectory}, candidate, jerk);
}

[[gnu::flatten]] KnotPhaseRecord AppendJerkPhaseToState(const KnotTrajectory& trajectory, double targetVelocity,
                                                        double targetAcceleration, double defaultJerk, PhaseTag tag) {
    // The jerk is (aT^2 - a0^2) / (2 dv): from velocity 0, acceleration 2 to velocity 1,
    // acceleration 0 it is -2, over 1 s. With dv = 0 the default jerk is used. A time that is not
    // positive appends nothing.
    return phase_regime_detail::JerkPhaseToState(phase_regime_detail::DirectKnots{trajectory}, targetVelocity, targetAcceleration, defaultJerk, tag);
}

[[gnu::flatten]] KnotPhaseRecord AppendHoldToVelocity(const KnotTrajectory& trajectory, double targetVelocity,
                                                      double targetAcceleration, double defaultJerk, PhaseTag tag) {
    // The time is dv / a0: from velocity 1 to 5 at acceleration 2 it takes 2 s. At acceleration 0,
    // or with the target behind, nothing is appended.
    return phase_regime_detail::HoldToVelocity(phase_regime_detail::DirectKnots{trajectory}, targetVelocity, targetAcceleration, defaultJerk, tag);
}

CruiseResult AppendCruise(const KnotTrajectory& trajectory, double budget, double used, PhaseTag tag) {
    const TrajectoryKnot& L = trajectory.Last();
    // The velocity is carried over unchanged while the position still counts the last
    // acceleration, so that acceleration must be 0 for a consistent cruise. An overspent budget
    // gives a knot of zero duration.
    const double d = budget - used > 0 ? budget - used : 0.0;
    TrajectoryKnot k;
    k.position = phase_regime_detail::IntegratedPosition(L, d, 0.0);
    k.velocity = L.velocity;
    k.acceleration = L.acceleration;
    k.time = L.time + d;
    k.jerk = 0.0;
    k.tag = tag;
    PushTimed(trajectory, k);
    return CruiseResult{budget, true};
}

double AppendApproachAndCruise(const KnotTrajectory& trajectory, double budget, const UpperLimitBox& box) {
    KnotPhaseRecord approach =
        AppendPhaseToVelocityAndAcceleration(trajectory, box.vmax, 0.0, budget, box.jmin, PhaseTag::ApproachMaxVelocity);
    // A phase that answers a negative duration took no time on the
    // trajectory; the cruise fills the whole budget then.
    const double used = approach.duration > 0 ? approach.duration : 0.0;
    if (used < budget) AppendCruise(trajectory, budget, used, PhaseTag::CruiseMaxVelocity);
    return budget;
}

double MaxVelocityThreshold(double acceleration, const LimitBox& box) {
    // With vmax 10, jmin -1 and acceleration 2 the threshold is 10 - 4 / 2 = 8. A jmin that is not
    // negative is replaced by the smallest negative double, so the divisor keeps its sign and is
    // never 0.
    return MaxVelocityThreshold(acceleration, box.vmax, box.jmin < 0 ? box.jmin : -kTiny);
}

double MaxVelocityThreshold(double acceleration, const UpperLimitBox& box) {
    return MaxVelocityThreshold(acceleration, box.vmax, box.jmin < 0 ? box.jmin : -kTiny);
}

double MinVelocityThreshold(double acceleration, double velocityBound, double positiveJerk) {
    // Bound -10, acceleration -2 and jerk 1 give -10 + 4 / 2 = -8: from there the acceleration
    // reaches 0 just at the bound.
    if (acceleration < 0) return velocityBound + acceleration * acceleration / (2 * positiveJerk);
    return velocityBound;
}

double MinVelocityThreshold(double acceleration, const LimitBox& box) {
    return MinVelocityThreshold(acceleration, box.vmin, box.jmax > 0 ? box.jmax : kTiny);
}

PhaseTag RegimeTagOfCase6(uint64_t brakingCase) {
    static constexpr PhaseTag kTags[6] = {
        PhaseTag::ReduceToStandstillNegative, PhaseTag::ReduceToStandstillPositive,
        PhaseTag::HoldAccelerationNegative,   PhaseTag::HoldBrakingPositive,
        PhaseTag::HoldBrakingNegative,        PhaseTag::HoldAccelerationPositive,
    };
    // The table's order defines the cases, so a reordering changes which tag a braking case gets;
    // an index past it traps before the read.
    if (brakingCase >= 6) TrapUnreachable();
    return kTags[brakingCase];
}
