/*
 * Finds real roots in ascending order and uses them to cross two phase-plane parabolas and to time
 * the arrival at a value. A list's count tells how many of its two slots are valid; no solution is
 * a count of 0 or an empty optional.
 */
#include "axis/planner/foundation/phase_plane.h"

#include <cmath>
#include <limits>

namespace {

RootList NoRoot() { return RootList{}; }
RootList OneRoot(double x) { return RootList{{x, 0.0}, 1}; }
RootList TwoRoots(double lo, double hi) { return RootList{{lo, hi}, 2}; }

}  // namespace

RootList SquareRoots(double c2, double c0) {
    if (c2 == 0) return NoRoot();
    if (c0 == 0) return OneRoot(0.0);
    if ((c0 < 0) != (c2 < 0)) {
        double s = std::sqrt(-c0 / c2);
        return TwoRoots(-s, s);
    }
    return NoRoot();
}

RootList SolveQuadratic(double c2, double c1, double c0) {
    if (c2 != 0) {
        double q = c1 / c2;
        // Quarter discriminant of t^2 + q t + c0/c2: the coefficients 1, -3, 2 give d = 0.25 and
        // the roots 1 and 2.
        double d = q * q / 4 - c0 / c2;
        if (d < 0) return NoRoot();
        if (d == 0) return OneRoot(-q / 2);
        if (!(d > 0)) return NoRoot();  // NaN coefficients
        double s = std::sqrt(d);
        return TwoRoots(-q / 2 - s, -q / 2 + s);
    }
    if (c1 != 0) return OneRoot(-c0 / c1);
    return NoRoot();
}

PhasePlanePointList IntersectAccelerationParabolas(const PhasePlaneState& s1, const PhasePlaneState& s2) {
    const double r1 = s1.secondRate;
    const double r2 = s2.secondRate;
    // Both curves read x = offset + w^2 / (2r). Equal rates leave A at 0, which yields no crossing
    // even for coinciding parabolas.
    double A = (1 / r1 - 1 / r2) / 2;
    double B = (s1.value - s1.rate * s1.rate / (2 * r1)) - (s2.value - s2.rate * s2.rate / (2 * r2));
    // Reciprocals of huge rates may cancel to 0 although the rates differ.
    if (A == 0) A = (r2 - r1) / (r1 * r1);
    RootList w = SquareRoots(A, B);
    // The larger |secondRate| divides, so rounding in wi moves the value least.
    const PhasePlaneState& ref = std::fabs(r1) < std::fabs(r2) ? s2 : s1;
    PhasePlanePointList out;
    for (uint32_t i = 0; i < w.count; ++i) {
        double wi = w.roots[i];
        out.points[i] = {ref.value + (wi - ref.rate) * (wi + ref.rate) / (2 * ref.secondRate), wi};
    }
    out.count = w.count;
    return out;
}

std::optional<double> TimeToReachPosition(const PhasePlanePoint& p, double X, double r) {
    if (p.value == X) return 0.0;
    RootList t = SolveQuadratic(r / 2, p.rate, p.value - X);
    // The roots ascend, so the first non-negative one is the earliest.
    for (uint32_t i = 0; i < t.count; ++i) {
        if (t.roots[i] >= 0) return t.roots[i];
    }
    return std::nullopt;
}

