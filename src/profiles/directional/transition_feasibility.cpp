/*
 * Decides whether constant-jerk phases respect acceleration bounds that depend on the direction of
 * motion, and whether a plan uses its limits fully. A chain is checked phase by phase, each as a
 * transition between two points of velocity and acceleration. Since acceleration is monotone
 * within a phase, testing the end points and the velocity at each bound crossed in between is
 * enough. The saturation test is separate and looks at jerks, cruises and plateaus.
 */
#include "profiles/directional/transition_feasibility.h"

#include <cmath>

namespace {

bool IsPointInside(const DirectionalLimitBox& box, PhasePlanePoint p, const StateTolerance& tol) {
    return IsAccelerationAllowedForDirection(box, {p.velocity, p.acceleration, 0.0}, tol);
}

// Taking the minimum moves the bound outward for either sign: with tolerances 0.01 and 0.05, -10
// becomes -10.1, while +10 becomes 9.95.
double WidenLow(double lo, const StateTolerance& tol) {
    return std::fmin(std::fmin((1.0 + tol.relative) * lo, lo - tol.accelerationTolerance), lo);
}

double WidenHigh(double hi, const StateTolerance& tol) {
    return std::fmax(std::fmax((1.0 + tol.relative) * hi, hi + tol.accelerationTolerance), hi);
}

}  // namespace

// Integrates from the end point nearer to x, which limits rounding. From (v 1, a 0) to (v 3, a 2)
// with j = 1, x = 1.5 gives 3 + (2.25 - 4) / 2 = 2.125. j must not be 0.
double VelocityAtAccelerationOnTransition(PhasePlanePoint p0, PhasePlanePoint p1, double x, double j) {
    if (std::fabs(p1.acceleration - x) < std::fabs(p0.acceleration - x))
        return p1.velocity + (x * x - p1.acceleration * p1.acceleration) / (2.0 * j);
    return p0.velocity + (x * x - p0.acceleration * p0.acceleration) / (2.0 * j);
}

bool CheckTransitionFeasible(PhasePlanePoint p0, PhasePlanePoint p1, double j, const DirectionalLimitBox& box,
                             const StateTolerance& tol) {
    if (!IsPointInside(box, p0, tol) || !IsPointInside(box, p1, tol)) return false;
    if (p0.velocity == p1.velocity && p0.acceleration == p1.acceleration) return true;
    const double tv = tol.velocityTolerance;
    const double loF = WidenLow(box.aminForward, tol);
    const double hiF = WidenHigh(box.amaxForward, tol);
    const double loB = WidenLow(box.aminBackward, tol);
    const double hiB = WidenHigh(box.amaxBackward, tol);
    // Leaving a window at once, or arriving at its bound from outside.
    if (p0.velocity > tv && p0.acceleration == loF && j < 0.0) return false;
    if (p0.velocity < -tv && p0.acceleration == hiB && j > 0.0) return false;
    if (p1.velocity > tv && p1.acceleration == hiF && j < 0.0) return false;
    if (p1.velocity < -tv && p1.acceleration == loB && j > 0.0) return false;
    if (j == 0.0) return true;
    const double lo = std::fmin(p0.acceleration, p1.acceleration);
    const double hi = std::fmax(p0.acceleration, p1.acceleration);
    const double forward[2] = {loF, hiF};
    const double backward[2] = {loB, hiB};
    // Crossing a bound matters only while moving in the direction it governs: from v = -1, a = 4
    // with j = -1, a forward bound of 2 is met at v = 5, so the phase fails.
    for (double x : forward)
        if (lo < x && x < hi && VelocityAtAccelerationOnTransition(p0, p1, x, j) > tv) return false;
    for (double x : backward)
        if (lo < x && x < hi && VelocityAtAccelerationOnTransition(p0, p1, x, j) < -tv) return false;
    return true;
}

bool CheckTransitionChainFeasible(const PhaseBuffer& plan, const DirectionalLimitBox& box,
                                  const StateTolerance& tol) {
    // A plan of n phases has n + 1 records, so an empty one still has a state to check.
    const uint32_t n = plan.Count();
    if (n == 0) return IsPointInside(box, PointOf(plan.records[0]), tol);
    for (uint32_t i = 0; i < n; ++i)
        if (!CheckTransitionFeasible(PointOf(plan.records[i]), PointOf(plan.records[i + 1]), plan.records[i].jerk,
                                     box, tol))
            return false;
    return true;
}

bool HasUnsaturatedPhase(const PhaseBuffer& plan, const DirectionalLimitBox& box, const StateTolerance& tol) {
    const double tv = tol.velocityTolerance;
    const double ta = tol.accelerationTolerance;
    uint32_t cruises = 0;
    for (uint32_t i = 0; i < plan.Count(); ++i) {
        const PhaseRecord& r = plan.records[i];
        const double vNext = plan.records[i + 1].velocity;
        const double v = r.velocity;
        const double a = r.acceleration;
        // Jerks are compared exactly, so phases must carry the box's own values.
        if (r.jerk == box.jmax || r.jerk == box.jmin) continue;
        if (r.jerk != 0.0) return true;
        if (std::fabs(a) <= ta) {
            // A second cruise counts as unsaturated even at a velocity limit.
            if (++cruises == 2) return true;
            if (std::fabs(v - box.vmax) <= tv || std::fabs(v - box.vmin) <= tv) continue;
        }
        if (v >= -tv) {
            if (std::fabs(a - box.aminForward) <= ta || std::fabs(a - box.amaxForward) <= ta) {
                // A plateau at a forward bound that ends in backward motion is saturated only if
                // both directions share that bound.
                if (vNext < -tv && box.aminBackward != box.aminForward) return true;
                continue;
            }
            if (v > tv) return true;
        }
        // v <= tv here.
        if (std::fabs(a - box.amaxBackward) <= ta || std::fabs(a - box.aminBackward) <= ta) {
            if (vNext > tv && box.amaxBackward != box.amaxForward) return true;
            continue;
        }
        return true;
    }
    return false;
}
