// The velocity-limit sections of a move along a route: consecutive
// intervals of the route coordinate (0 at the start of the mover's current
// track; decreasing for a backward move), each with the highest velocity
// allowed there: the command's V, the tracks' speed limits and, with the
// curve mode, sqrt(a_c * radius) in curves. Built in the preparation task.
#pragma once

#include <cstdint>
#include <optional>

#include "planar/motion/track/route_track.h"
#include "runtime/containers/rt_vector.h"

inline constexpr uint16_t kDynamicsModeNone = 1;
inline constexpr uint16_t kDynamicsModeCurveLimited = 2;
inline constexpr double kSectionReach = 1e20;

struct VelocitySection {
    double start;
    double end;
    double limit;
    // The highest speed at the section's end from which every later
    // section's limit can still be kept (filled by the profile).
    double exitSpeed;
};

using VelocitySections = RtVector<VelocitySection>;

struct SectionRequest {
    const RtSharedPtr<IRouteTrack>* tracks;
    uint64_t trackCount;
    double V;
    uint16_t dynamicsMode;
    double curveAcceleration;
    double position;
    std::optional<double> target;
    bool forward;
};

// 0; the list replaced.
int32_t BuildVelocitySections(const SectionRequest& request, VelocitySections& out);

// The move's direction for a request of one track with a target: forward
// exactly when the target lies ahead; otherwise forward.
bool IsForwardRequest(uint64_t trackCount, double position, const std::optional<double>& target);
