// The highest acceleration that a change of the velocity by a given amount
// may reach: a jerk ramp down to zero acceleration must fit into the change,
// and neither the acceleration limit nor the higher deceleration may be
// passed.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"

// The negative double nearest to 0: the ramp rate when the jerk is not > 0.
inline constexpr double kPeakSmallestNegativeRate = -4.9406564584124654e-324;

// The velocity change still available (> 0) and the limits of the ramp.
struct VelocityChangeLimits {
    double span;
    double acceleration;  // the acceleration limit, > 0
    double deceleration;  // not read
    double jerk;          // of the ramp down to zero acceleration
};

// Which bound gives the peak; callers use the value as their case number.
enum class PeakSource : uint64_t {
    Ramp = 0,                // sqrt(2 jerk span)
    HigherDeceleration = 1,  // the higher deceleration
    AccelerationLimit = 2,   // the acceleration limit
};

struct PeakAcceleration {
    PeakSource source;
    double peak;
};

// The smallest of the three bounds, the earlier of ramp, acceleration limit
// and higher deceleration on ties. A span, acceleration limit or higher
// deceleration that is not > 0 (NaN included) is a broken precondition and
// fatal. A jerk that is not > 0 ramps at the smallest rate there is.
// Inline: the class-3 transitions ask it for their case and reversal.
inline PeakAcceleration SelectPeakAcceleration(const VelocityChangeLimits& limits, double higherDeceleration) {
    const double z = -limits.jerk < 0 ? -limits.jerk : kPeakSmallestNegativeRate;
    // From velocity change `span` left at acceleration 0, back to where the
    // change began: the acceleration the ramp starts from.
    const RootList roots = VelocitiesAtPosition(PhasePlaneState{limits.span, 0.0, z}, 0.0);
    uint32_t i = 0;
    while (i < roots.count && roots.roots[i] < 0) ++i;
    if (i == roots.count) RaiseEmptyValue();
    const double ramp = roots.roots[i];
    if (!(ramp > 0) || !(limits.acceleration > 0) || !(higherDeceleration > 0)) RaiseEmptyValue();

    PeakAcceleration best{PeakSource::Ramp, ramp};
    if (limits.acceleration < best.peak) best = {PeakSource::AccelerationLimit, limits.acceleration};
    if (higherDeceleration < best.peak) best = {PeakSource::HigherDeceleration, higherDeceleration};
    return best;
}
