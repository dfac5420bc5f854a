#include "geometry/pose_predicates.h"

#include <cmath>

#include "geometry/tolerant_compare.h"

namespace {

// 1 - n_i^2 this far below zero is rounding and counts as zero.
constexpr double kExtentRoundingSlack = 1e-8;

double ExtentFactor(double n) {
    const double r = 1.0 - n * n;
    if (r < 0.0 && r >= -kExtentRoundingSlack) return 0.0;
    return std::sqrt(r);
}

}  // namespace

bool IsCoplanarPose(const Frame3x4& pose) {
    return std::fabs(std::fabs(pose.R(2, 2)) - 1.0) <= kGeometryAbsTolerance &&
           std::fabs(pose.t.z) <= kGeometryAbsTolerance;
}

bool IsDirectionInXYPlane(const Frame3x4& pose) {
    return std::fabs(pose.R(2, 0)) < kGeometryAbsTolerance && std::fabs(pose.t.z) <= kGeometryAbsTolerance;
}

bool IsCollinearWithXAxis(const Frame3x4& pose) {
    const double r10 = pose.R(1, 0), r20 = pose.R(2, 0);
    return std::fabs(pose.t.y) <= kGeometryAbsTolerance && std::fabs(pose.t.z) <= kGeometryAbsTolerance &&
           r10 * r10 + r20 * r20 <= kGeometryAbsTolerance;
}

Vec3 CircleExtentFactors(const Frame3x4& frame) {
    return {ExtentFactor(frame.R(0, 2)), ExtentFactor(frame.R(1, 2)), ExtentFactor(frame.R(2, 2))};
}
