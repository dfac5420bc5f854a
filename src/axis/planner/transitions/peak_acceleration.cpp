#include "axis/planner/transitions/peak_acceleration.h"

#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {
// The negative double nearest to 0: the ramp rate when the jerk is not > 0.
constexpr double kSmallestNegativeRate = -4.9406564584124654e-324;
}  // namespace

PeakAcceleration SelectPeakAcceleration(const VelocityChangeLimits& limits, double higherDeceleration) {
    const double z = -limits.jerk < 0 ? -limits.jerk : kSmallestNegativeRate;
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
