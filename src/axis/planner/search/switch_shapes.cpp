/*
 * Turns the last phase of a trajectory into the interval of switch values that a search runs over.
 * For the exit shapes the ends are read directly from K and L; for the reversal shapes each end is
 * converted into the acceleration at which the reversal jerk carries it through velocity 0. A
 * missing crossing is tolerated at the start knot but raises an error at the end knot.
 */
#include "axis/planner/search/switch_shapes.h"

#include <algorithm>
#include <variant>

#include "runtime/util/no_value.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {

struct LastPhase {
    const TrajectoryKnot& K;
    const TrajectoryKnot& L;
};

LastPhase LastPhaseOf(const KnotTrajectory& trajectory) {
    if (trajectory.Count() < 2) RaiseAbsentValue();
    const uint64_t n = trajectory.Count();
    return LastPhase{trajectory.knots[n - 2], trajectory.knots[n - 1]};
}

SwitchShapeDescription Describe(SwitchShape shape, const ClassLimits& limits, const LastPhase& p, double x0,
                                double x1) {
    SwitchShapeDescription d;
    d.shape = shape;
    // These pointers lead into the trajectory's own knots, so the description holds only while the
    // knots stay in place. The limits are copied.
    d.phase = StateSegmentRef{&p.K, &p.L.jerk, &p.L};
    d.limits = limits;
    d.x0 = x0;
    d.x1 = x1;
    return d;
}

// The crossing from a start knot; a state that never passes velocity 0
// starts the bracket at acceleration 0.
double CrossingFromStart(double velocity, double acceleration, double reversalJerk) {
    return ZeroCrossingAcceleration(velocity, acceleration, reversalJerk).value_or(0.0);
}

// The crossing from an end knot must exist: the stop from it reaches the
// target only through a zero crossing.
double CrossingFromEnd(double velocity, double acceleration, double reversalJerk) {
    const std::optional<double> x = ZeroCrossingAcceleration(velocity, acceleration, reversalJerk);
    if (!x) RaiseEmptyValue();
    return *x;
}

}  // namespace

std::optional<double> ZeroCrossingAcceleration(double velocity, double acceleration, double reversalJerk) {
    // On a phase of jerk -J the acceleration x at velocity 0 satisfies x^2 = a^2 + 2Jv. For v = 1,
    // a = 1, J = 4 the roots are 3 and -3, and 3 is returned, the crossing where the velocity is
    // rising. For v = -1 the right side is -7 and there is no crossing.
    const RootList roots = VelocitiesAtPosition(PhasePlaneState{velocity, acceleration, -reversalJerk}, 0.0);
    if (roots.count == 0) return std::nullopt;
    for (uint32_t i = 0; i < roots.count; ++i) {
        if (roots.roots[i] >= 0) return roots.roots[i];
    }
    return kNoValueMarker;
}

SwitchShapeDescription DescribeExitAccelerationPhase(const ClassLimits& limits, const KnotTrajectory& trajectory) {
    const LastPhase p = LastPhaseOf(trajectory);
    return Describe(SwitchShape::ExitAccelerationPhase, limits, p, p.K.velocity, p.L.velocity);
}

SwitchShapeDescription DescribeExitJerkPhase(const ClassLimits& limits, const KnotTrajectory& trajectory) {
    const LastPhase p = LastPhaseOf(trajectory);
    return Describe(SwitchShape::ExitJerkPhase, limits, p, p.K.acceleration, p.L.acceleration);
}

SwitchShapeDescription DescribeReverseViaAcceleration(const ClassLimits& limits, const KnotTrajectory& trajectory) {
    const LastPhase p = LastPhaseOf(trajectory);
    const double J = ReversalJerk(limits);
    const double x0 = CrossingFromStart(p.K.velocity, p.K.acceleration, J);
    // If L already moves forward, the phase itself passed velocity 0 at its constant acceleration,
    // and the clamp makes x1 that acceleration. With v = 0.7, a = 2 and J = 4 it gives 2, whereas
    // the unclamped velocity would give about 3.1, which the phase never has.
    const double x1 = CrossingFromEnd(std::min(p.L.velocity, 0.0), p.L.acceleration, J);
    return Describe(SwitchShape::ReverseViaAcceleration, limits, p, x0, x1);
}

SwitchShapeDescription DescribeReverseViaJerk(const ClassLimits& limits, const KnotTrajectory& trajectory,
                                              bool fromRest) {
    const LastPhase p = LastPhaseOf(trajectory);
    const double J = ReversalJerk(limits);
    // A reversal that can rise and fall back to rest reaches velocity 0 with acceleration 0, which
    // is then the lowest switch value.
    const double x0 = fromRest ? 0.0 : CrossingFromStart(p.K.velocity, p.K.acceleration, J);
    // No clamp is needed on the path from DescribeSwitchSearch, which chooses this shape only when
    // L's velocity is not positive.
    const double x1 = CrossingFromEnd(p.L.velocity, p.L.acceleration, J);
    return Describe(SwitchShape::ReverseViaJerk, limits, p, x0, x1);
}
