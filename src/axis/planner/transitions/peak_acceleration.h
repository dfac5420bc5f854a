// The highest acceleration that a change of the velocity by a given amount
// may reach: a jerk ramp down to zero acceleration must fit into the change,
// and neither the acceleration limit nor the higher deceleration may be
// passed.
#pragma once

#include <cstdint>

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
PeakAcceleration SelectPeakAcceleration(const VelocityChangeLimits& limits, double higherDeceleration);
