/*
 * Decides by which shape the motion leaves the trajectory's last phase and sets up the search
 * record for it. The jerk of that phase separates the acceleration shapes from the jerk shapes;
 * under the higher limits a trial reversal is computed first, and the plain exit is used when the
 * trial does not end short of the target. The trials work on samples and leave the trajectory as
 * it is. The finished record already tells whether the two starting candidates hit or bracket the
 * target, so its progress has to be read before any step is taken.
 */
#include "axis/planner/search/switch_search_start.h"

#include <cmath>
#include <variant>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/search/switch_shapes.h"

namespace {

// K, the knot before the last; the jerk that leads from it to the last knot is stored in the last
// knot.
const TrajectoryKnot& StartKnot(const KnotTrajectory& trajectory) {
    if (trajectory.Count() < 2) RaiseAbsentValue();
    return trajectory.knots[trajectory.Count() - 2];
}

// Strict, so a rest exactly on the target does not count as short, and neither does a NaN
// difference.
bool RestsShortOf(const ExtendedPosition& target, const KnotSample& rest) {
    return ExtendedPosition::Subtract(target, rest.position).ToDouble() > 0;
}

// From a state, the acceleration ramped to 0 with the given jerk magnitude.
KnotSample RampAccelerationToZero(const KnotSample& s, double jerk) {
    if (s.acceleration == 0) return s;
    return AdvanceWithJerkToAcceleration(s, 0.0, s.acceleration < 0 ? jerk : -jerk);
}

// Residuals 0.3 and -0.1 give Searching, 0.3 and 0.1 NotBracketed, 0 and 0.1 Found at the lower
// end. If both are 0 the lower end wins.
SwitchProgress ProgressOf(const SearchBracket& bracket) {
    const double rLow = bracket.Low().residual;
    const double rHigh = bracket.High().residual;
    if (rLow == 0) return SwitchProgress{SwitchProgressState::Found, kLowerEnd};
    if (rHigh == 0) return SwitchProgress{SwitchProgressState::Found, kUpperEnd};
    if (std::signbit(rLow) == std::signbit(rHigh)) return SwitchProgress{SwitchProgressState::NotBracketed, kLowerEnd};
    return SwitchProgress{SwitchProgressState::Searching, kLowerEnd};
}

}  // namespace

bool ReversalViaAccelerationStopsShort(const ExtendedPosition& target, const LimitsWithHigherDecelerationAndJerk& limits,
                                       const KnotTrajectory& trajectory) {
    const TrajectoryKnot& K = StartKnot(trajectory);
    const TrajectoryKnot& L = trajectory.Last();
    // A reversal needs a start that moves in the negative direction while the acceleration already
    // pushes it back. The negated comparisons also turn NaN away.
    if (!(K.velocity < 0) || !(K.acceleration > 0)) return false;
    // Ramping a to 0 with jerk -J still adds a^2 / (2J) to the velocity, so the ramp has to begin
    // at minus that amount to end at rest. With a = 2 and J = 4 it begins at -0.5 and gains 0.5 in
    // half a second. L's acceleration equals K's on a zero-jerk phase.
    const double vSwitch = -(L.acceleration * L.acceleration) / (2 * limits.higherJerk);
    // From a K already at or past this velocity the ramp would have to begin before the phase
    // does.
    if (!(K.velocity < vSwitch)) return false;
    const KnotSample S = AdvanceWithAccelerationToVelocity(K, vSwitch);
    return RestsShortOf(target, RampAccelerationToZero(S, limits.higherJerk));
}

ReversalViaJerkFlags ReversalViaJerkStopsShort(const ExtendedPosition& target,
                                               const LimitsWithHigherDecelerationAndJerk& limits,
                                               const KnotTrajectory& trajectory, double lastPhaseJerk) {
    const double J = limits.higherJerk;
    if (!(lastPhaseJerk == J) || !(limits.jerk < J)) return {};
    if (trajectory.Last().velocity > 0) return {};
    const TrajectoryKnot& K = StartKnot(trajectory);
    // Rising from a to p and falling to 0 changes the velocity by (2p^2 - a^2) / (2J). Setting
    // this to -v gives p^2 = a^2 / 2 - vJ, which is q. For v = -1, a = 0, J = 4, q is 4 and p is
    // 2: each half takes 0.5 s and gains 0.5. A negative q means that no such peak exists.
    const double q = K.acceleration * K.acceleration / 2 - K.velocity * J;
    if (q < 0) return {};
    // The acceleration at which a rise with +J must turn into a fall with -J
    // to come to rest.
    const double aSwitch = std::sqrt(q);
    // K is already beyond the peak, so there is no rise to try and the rest point is not computed.
    // With a = 2, v = 0 and J = 4 the peak is about 1.41, and the reversal shape is chosen with
    // `high` false.
    if (!(aSwitch >= K.acceleration)) return ReversalViaJerkFlags{true, false};
    KnotSample S = K;
    if (aSwitch != K.acceleration) S = AdvanceWithJerkToAcceleration(K, aSwitch, aSwitch > K.acceleration ? J : -J);
    return ReversalViaJerkFlags{RestsShortOf(target, RampAccelerationToZero(S, J)), true};
}

std::optional<SwitchShapeDescription> DescribeSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                                                           const KnotTrajectory& trajectory) {
    const double jerk = trajectory.Last().jerk;
    const auto* higher = std::get_if<LimitsWithHigherDecelerationAndJerk>(&limits);
    if (jerk == 0) {
        if (higher && ReversalViaAccelerationStopsShort(target, *higher, trajectory))
            return DescribeReverseViaAcceleration(limits, trajectory);
        return DescribeExitAccelerationPhase(limits, trajectory);
    }
    if (jerk > 0) {
        if (higher) {
            const ReversalViaJerkFlags flags = ReversalViaJerkStopsShort(target, *higher, trajectory, jerk);
            // `high` becomes `fromRest`: when the peak can be reached from K, the interval starts
            // at acceleration 0 instead of at K's zero crossing.
            if (flags.low) return DescribeReverseViaJerk(limits, trajectory, flags.high);
        }
        return DescribeExitJerkPhase(limits, trajectory);
    }
    return std::nullopt;
}

PlannerVariant StartSwitchSearch(const ExtendedPosition& target, const ClassLimits& limits,
                                 const KnotTrajectory& trajectory, const StopSlotRoles& roles) {
    // one object returned on both ways, made in the caller's place: a
    // search record is large
    PlannerVariant plan;
    const std::optional<SwitchShapeDescription> shape = DescribeSwitchSearch(target, limits, trajectory);
    if (!shape) return plan;  // no plan
    // The union leaves the record unconstructed, so it must be made before any field is written.
    SwitchSearch& s = plan.MakeSearch();
    InitSearchBracket(s.bracket, shape->x0, shape->x1, roles, target);
    s.shape = *shape;
    s.target = target;
    s.radius = InitProjectionRadius(shape->x0, shape->x1, RelativeItpSettings());
    s.iterations = 0;
    s.progress = ProgressOf(s.bracket);
    // Set last, because the kind is read from the shape stored above; until then the plan still
    // reads as no plan. Shape 1 with limit class 2 gives index 6.
    plan.index = static_cast<int64_t>(s.Kind());
    return plan;
}
