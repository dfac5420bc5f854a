/*
 * Turns a move's specification and start state into one target position. ComputeMoveTarget selects
 * by kind; the modulo kind first plans an immediate stop and counts from its end, while the other
 * kinds need no trajectory.
 */
#include "axis/commands/moves/move_target.h"

#include <cmath>

#include "axis/commands/companions/timed_states.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/stops.h"
#include "runtime/services/fatal.h"

namespace {
namespace move_target_detail {

// Written as "greater than" tests, so NaN is refused as well as zero.
bool AllPositive(const DynamicLimits& l) {
    return l.velocity > 0.0 && l.acceleration > 0.0 && l.deceleration > 0.0 && l.jerk > 0.0;
}

}  // namespace move_target_detail
}  // namespace

MoveTargetResult ComputeModuloTarget(const AxisState5& start, const MoveTargetSpec& spec, const DynamicLimits& limits,
                                     const std::optional<DynamicLimits>& transition) {
    using move_target_detail::AllPositive;
    if (!AllPositive(limits) || (transition && !AllPositive(*transition))) RaiseFatal(kRaiseEmptyValue);
    DynamicLimits force = limits;
    if (transition) {
        // Braking uses the larger of both limit sets, which gives the shorter stop and so the
        // earliest point of rest.
        force = {std::fmax(limits.velocity, transition->velocity), std::fmax(limits.acceleration, transition->acceleration),
                 std::fmax(limits.deceleration, transition->deceleration), std::fmax(limits.jerk, transition->jerk)};
    }
    KnotSample s;
    s.position.remainder = start.position;
    s.position.Normalize();
    s.velocity = start.velocity;
    s.acceleration = start.acceleration;
    KnotBuffer11 stop;
    stop.Reset(s);
    double reference = start.position;
    const LimitRecord record{force.velocity, force.acceleration, force.deceleration, force.jerk};
    // If no stop can be planned, the count starts at the start position. With a start at 350 and a
    // stop 20 further on, the reference is 370.
    if (AppendStopForLimits(record, HigherLimits{force.deceleration, force.jerk}, stop.View()))
        reference = stop.View().Last().position.ToDouble();
    const ModuloDistance d = ComputeModuloDistance(reference, spec.value, spec.directionMode, spec.moduloPeriod,
                                                   static_cast<double>(spec.turns), spec.moduloTolerance);
    return {d.result, d.position};
}

MoveTargetResult ComputeMoveTarget(const AxisState5& start, MoveTargetSpec& spec, const DynamicLimits& limits,
                                   const std::optional<DynamicLimits>& transition) {
    switch (spec.kind) {
        case kMoveTargetComputed:
            // An empty function is refused here, before the call.
            if (!spec.compute) return {kHrInvalidParameter, 0.0};
            return spec.compute(start, limits, transition);
        case kMoveTargetModulo:
            return ComputeModuloTarget(start, spec, limits, transition);
        case kMoveTargetDistance:
            // Counted from the start position even when the axis is moving: start 10 and distance
            // 5 give 15, wherever a stop would end.
            return {S_OK_, start.position + spec.value};
        case kMoveTargetAbsolute:
            return {S_OK_, spec.value};
        default:
            return {kHrInvalidParameter, 0.0};
    }
}
