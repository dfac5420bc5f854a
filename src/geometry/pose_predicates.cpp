/*
 * Tests a few entries of a relative pose against kGeometryAbsTolerance; a NaN in an entry that is
 * read makes the predicate false.
 */
#include "geometry/pose_predicates.h"

#include <cmath>

#include "math/tolerant_compare.h"

bool IsCoplanarPose(const Frame3x4& pose) {
    return std::fabs(std::fabs(pose.R(2, 2)) - 1.0) <= kGeometryAbsTolerance &&
           std::fabs(pose.t.z) <= kGeometryAbsTolerance;
}

bool IsDirectionInXYPlane(const Frame3x4& pose) {
    return std::fabs(pose.R(2, 0)) < kGeometryAbsTolerance && std::fabs(pose.t.z) <= kGeometryAbsTolerance;
}

bool IsCollinearWithXAxis(const Frame3x4& pose) {
    // Together a squared sine, so a tilt up to about 1e-6 passes, while the offsets must stay
    // within 1e-12.
    const double r10 = pose.R(1, 0), r20 = pose.R(2, 0);
    return std::fabs(pose.t.y) <= kGeometryAbsTolerance && std::fabs(pose.t.z) <= kGeometryAbsTolerance &&
           r10 * r10 + r20 * r20 <= kGeometryAbsTolerance;
}

Vec3 CircleExtentFactors(const Frame3x4& frame) { return CircleExtentFactorsOf({frame.R(0, 2), frame.R(1, 2), frame.R(2, 2)}); }
