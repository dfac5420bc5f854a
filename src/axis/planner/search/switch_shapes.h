// The shape data a switch search starts from: the last phase of the
// trajectory, the class limits and the interval [x0, x1] of the switch value
// that the phase spans. The trajectory must hold at least two knots.
#pragma once

#include <optional>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/search/switch_search.h"

// x0 the velocity of K, x1 the velocity of L (a zero-jerk last phase).
SwitchShapeDescription DescribeExitAccelerationPhase(const ClassLimits& limits, const KnotTrajectory& trajectory);
// x0 the acceleration of K, x1 the acceleration of L (a positive-jerk phase).
SwitchShapeDescription DescribeExitJerkPhase(const ClassLimits& limits, const KnotTrajectory& trajectory);
// x0 the zero-crossing acceleration from K (0 when there is none), x1 the one
// from (min(v_L, 0), a_L).
SwitchShapeDescription DescribeReverseViaAcceleration(const ClassLimits& limits, const KnotTrajectory& trajectory);
// x0 0 when `fromRest` is set, else the zero-crossing acceleration from K (0
// when there is none); x1 the one from L.
SwitchShapeDescription DescribeReverseViaJerk(const ClassLimits& limits, const KnotTrajectory& trajectory,
                                              bool fromRest);

// The acceleration at which a phase of jerk -reversalJerk from (v, a) passes
// velocity 0: the first non-negative root of +-sqrt(a^2 + 2 reversalJerk v);
// no value when there are roots but none is non-negative, and nothing at all
// when there is no root.
std::optional<double> ZeroCrossingAcceleration(double velocity, double acceleration, double reversalJerk);
