/*
 * Implements a motion law that is a straight line between two points, with dy / dx as its constant
 * velocity. The setters store optional end velocities, CheckConstraints compares them with the
 * line, and Compute stores the slope that evaluation, extrema and the inverse search read, so it
 * has to run before them.
 */
#include "axis/cam/laws/linear_law.h"

#include "math/nearly_equal.h"

namespace {
namespace linear_law_detail {

// Only a velocity can be given; higher orders must be absent or 0.
int32_t StoreVelocity(double& stored, const double* velocity, const double* acceleration, const double* jerk) {
    // Rejected before anything is stored, so the earlier velocity survives a refused call.
    if ((acceleration && *acceleration != 0) || (jerk && *jerk != 0)) return kMfBadConditions;
    stored = velocity ? *velocity : MotionFunction::kUnset;
    return kMfOk;
}

// A velocity that is given and not ~0 must be the slope.
bool VelocityFits(double v, double slope) {
    // An unset velocity passes as not finite. With slope 2, a given 0 is accepted but 1.9 is not.
    if (!std::isfinite(v) || std::fabs(v) <= 1e-12) return true;
    return IsNearlyEqual(v, slope, 1e-12, 1e-12);
}

}  // namespace linear_law_detail
}  // namespace

int32_t LinearMotionFunction::SetRawStartConditions(const double* velocity, const double* acceleration,
                                                    const double* jerk) {
    return linear_law_detail::StoreVelocity(startVelocity, velocity, acceleration, jerk);
}

int32_t LinearMotionFunction::SetRawEndConditions(const double* velocity, const double* acceleration,
                                                  const double* jerk) {
    return linear_law_detail::StoreVelocity(endVelocity, velocity, acceleration, jerk);
}

int32_t LinearMotionFunction::CheckConstraints() {
    // Calculated afresh, so the check does not depend on Compute having run.
    const double s = dy / dx;
    if (!linear_law_detail::VelocityFits(startVelocity, s) || !linear_law_detail::VelocityFits(endVelocity, s))
        return kMfBadConditions;
    return kMfOk;
}

int32_t LinearMotionFunction::Compute() {
    slope = dy / dx;
    return kMfOk;
}

int32_t LinearMotionFunction::EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                            double* jerk) {
    if (position) *position = y0 + (x - x0) * slope;
    if (velocity) *velocity = slope;
    if (acceleration) *acceleration = 0;
    if (jerk) *jerk = 0;
    return kMfOk;
}

int32_t LinearMotionFunction::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    if (count >= 4) return kMfBadArgument;
    // With dy = 0 both extrema are the start point.
    minima[0] = dy >= 0 ? MotionExtremum{x0, y0} : MotionExtremum{x1, y1};
    maxima[0] = dy <= 0 ? MotionExtremum{x0, y0} : MotionExtremum{x1, y1};
    for (uint32_t i = 1; i <= count; ++i) minima[i] = maxima[i] = {x0, i == 1 ? slope : 0.0};
    return kMfOk;
}

int32_t LinearMotionFunction::FindMasterPositions(double slave, RtVector<double>& positions, double /*tolerance*/) {
    positions.Clear();
    // The range test is exact. A line from (0, 0) to (5, 10) has slope 2 and answers slave 4 with
    // 2; a flat line answers x0, which avoids dividing by almost zero.
    if (std::fmin(y0, y1) <= slave && slave <= std::fmax(y0, y1))
        positions.PushBack(std::fabs(slope) <= 1e-12 ? x0 : x0 + (slave - y0) / slope);
    return kMfOk;
}

// Ignores the offered storage and allocates the copy with new.
MotionFunction* LinearMotionFunction::Clone(void*, size_t) const { return new LinearMotionFunction(*this); }
