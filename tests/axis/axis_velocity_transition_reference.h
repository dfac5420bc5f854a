// The profiles' own time-optimal velocity transition, reached through a
// separate translation unit: its phase record shares a name with the
// planner's, so the two headers never meet in one file.
#pragma once

#include <cstdint>

namespace transition_reference {

struct ReferencePlan {
    bool planned = false;
    double duration = 0.0;
    uint32_t phases = 0;  // of non-zero length
};

// From (v0, a0) to (v1, 0) with accelerations in [amin, amax] and jerks in
// [-jerk, jerk], velocities unbounded.
ReferencePlan PlanReferenceTransition(double v0, double a0, double v1, double amin, double amax, double jerk);

}  // namespace transition_reference
