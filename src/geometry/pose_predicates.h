// Predicates on the pose of one entity in the frame of another, and the axis
// extents of a tilted circle.
#pragma once

#include <cmath>

#include "math/frames/geometry_types.h"

// A's xy plane is B's xy plane (normals parallel or opposite).
bool IsCoplanarPose(const Frame3x4& pose);
// A's x axis lies in B's xy plane.
bool IsDirectionInXYPlane(const Frame3x4& pose);
// A's x axis lies on B's x axis.
bool IsCollinearWithXAxis(const Frame3x4& pose);
// sqrt(1 - n_i^2) per axis for the frame's z axis n: times a radius, the half
// extents of the axis-aligned box of a circle with normal n. Values of
// 1 - n_i^2 in [-1e-8, 0) give 0, more negative ones NaN.
Vec3 CircleExtentFactors(const Frame3x4& frame);
// The same for the normal n itself, inline for the bounds of every query.
inline Vec3 CircleExtentFactorsOf(const Vec3& n) {
    auto factor = [](double c) {
        constexpr double kRoundingSlack = 1e-8;    // 1 - c^2 this far below zero is rounding
        const double r = 1.0 - c * c;
        return r < 0.0 && r >= -kRoundingSlack ? 0.0 : std::sqrt(r);
    };
    return {factor(n.x), factor(n.y), factor(n.z)};
}
