/*
 * Evaluates, bounds and inverts polynomial motion laws of degree 3, 5 and 7. Raw boundary
 * conditions are stored first, CheckConstraints tests them for finite values, and Compute turns
 * them, with dx and dy, into ascending coefficients in t = x - x0. Evaluation, extrema and the
 * search for master positions all read those coefficients, so they mean something only once
 * Compute has run. The three classes share both searches through the helpers below, which solve
 * the polynomial and map the results through the symmetry warp.
 */
#include "axis/cam/laws/polynomial_laws.h"

#include "math/motion_law.h"
#include "math/nearly_equal.h"
#include "math/polynomial_evaluation.h"
#include "math/roots/roots.h"
#include "ortelia/ortelia.h"

namespace {
namespace polynomial_laws_detail {

constexpr double kTiny = 1e-12;

// The k-th derivative of p (ascending, `degree`) at t by Horner's scheme.
double Derivative(const double* c, int degree, int k, double t) {
    // Example with c = {0, 1, 2, 3}, degree 3, k = 1 and t = 2: the sum runs 9, 22, 45, which is 1
    // + 4t + 9t^2 at 2. A k above the degree leaves the loop unentered and gives 0.
    double sum = 0;
    for (int i = degree; i >= k; --i) {
        double factor = 1;
        for (int j = 0; j < k; ++j) factor *= i - j;
        sum = sum * t + factor * c[i];
    }
    return sum;
}

// Roots in [0, dx] of the k-th derivative of p, with `shift` subtracted from
// its constant term. Solved in s = t / dx with the coefficients scaled to a
// largest magnitude of 1, so the finders' absolute trimming does not depend
// on the segment's units.
int32_t RootsInSegment(const double* c, int degree, int k, double shift, double dx, double* roots, uint32_t* count) {
    *count = 0;
    // Number of coefficients the derivative has. With one or none it is constant and has no
    // isolated root, so a cubic at k = 3 reports an empty list.
    const int n = degree - k + 1;
    if (n <= 1) return kMfOk;
    double q[8];
    double scale = 0, power = 1;
    for (int m = 0; m < n; ++m) {
        double factor = 1;
        for (int j = 0; j < k; ++j) factor *= m + k - j;
        q[m] = factor * c[m + k] * power;
        // Only the constant term takes the shift, and power is still 1 here. For m above 0 the
        // factor dx^m rewrites the polynomial in s, so a root t appears as t / dx.
        if (m == 0) q[m] = factor * c[k] - shift;
        power *= dx;
        if (!std::isfinite(q[m])) return kMfOk;
        scale = std::fmax(scale, std::fabs(q[m]));
    }
    if (scale == 0) return kMfOk;
    for (int m = 0; m < n; ++m) q[m] /= scale;
    double found[8];
    uint32_t nFound = 0;
    const int32_t code = CamPolynomialRealRoots(q, static_cast<uint32_t>(n), found, &nFound);
    if (code != kRootsOk) return code;
    for (uint32_t r = 0; r < nFound; ++r) {
        const double s = found[r];
        // Written as a negation so that a NaN root is dropped too. Roots up to kTiny outside are
        // kept and clamped, so rounding does not lose one that lies on an end.
        if (!(s >= -kTiny && s <= 1 + kTiny)) continue;
        const double t = (s < 0 ? 0 : (s > 1 ? 1 : s)) * dx;
        // Looking at the last kept root is enough as long as the finder delivers them in ascending
        // order.
        if (*count > 0 && std::fabs(t - roots[*count - 1]) <= kTiny) continue;
        roots[(*count)++] = t;
    }
    return kMfOk;
}

struct Extremes {
    MotionExtremum* minima;
    MotionExtremum* maxima;
};

// Keeps the running minimum and maximum of one derivative order. Values within kTiny count as
// equal and the smaller master position wins, so of several equal extremes the first along the
// segment is reported.
void Offer(MotionExtremum& lo, MotionExtremum& hi, bool& have, double x, double value) {
    if (!have) {
        lo = hi = {x, value};
        have = true;
        return;
    }
    if (std::fabs(value - lo.value) <= kTiny) {
        if (x < lo.master) lo = {x, value};
    } else if (value < lo.value) {
        lo = {x, value};
    }
    if (std::fabs(value - hi.value) <= kTiny) {
        if (x < hi.master) hi = {x, value};
    } else if (value > hi.value) {
        hi = {x, value};
    }
}

// Fills one minimum and one maximum per order, from 0 for position up to count, so each array
// needs count + 1 entries. The extremes of a smooth curve lie at its ends or where the next
// derivative is zero, hence the candidates are both ends plus the roots of derivative order + 1.
int32_t PolynomialExtrema(const MotionFunction& f, const double* c, int degree, MotionExtremum* minima,
                          MotionExtremum* maxima, uint32_t count) {
    if (count >= 4) return kMfBadArgument;
    const double lambda = f.symmetryFactor;
    const bool warp = SymmetryWarpApplies(lambda, f.dy);
    for (uint32_t order = 0; order <= count; ++order) {
        bool have = false;
        // A candidate at the unwarped local coordinate t.
        auto offer = [&](double t) {
            const double u = t / f.dx;
            const bool first = u <= 0.5;
            double value = Derivative(c, degree, static_cast<int>(order), t);
            double x = f.x0 + t;
            // The warp stretches each half in master and slave by the same factor, 2 lambda or 2
            // (1 - lambda). With lambda = 0.25, u = 0.5 lands at 0.25 of the segment and u = 0.75
            // at 0.625.
            if (warp) {
                const double k = first ? 0.5 / lambda : 0.5 / (1 - lambda);
                x = first ? f.x0 + f.dx * (2 * lambda * u) : f.x0 + f.dx * (2 * (1 - lambda) * u + 2 * lambda - 1);
                if (order == 0) {
                    const double P = value / f.dy;
                    value = first ? f.dy * (2 * lambda * P) : f.dy * (2 * (1 - lambda) * (P - 0.5) + lambda);
                }
                // Equal stretching leaves the velocity unchanged, so the loop starts at 2:
                // acceleration takes k once and jerk twice.
                for (uint32_t i = 2; i <= order; ++i) value *= k;
            }
            if (order == 0) value += f.y0;
            if (!std::isfinite(value) || x < f.x0 - kTiny || x > f.x1 + kTiny) return;
            x = x < f.x0 ? f.x0 : (x > f.x1 ? f.x1 : x);
            Offer(minima[order], maxima[order], have, x, value);
        };
        offer(0);
        offer(f.dx);
        double roots[8];
        uint32_t n = 0;
        const int32_t code = RootsInSegment(c, degree, static_cast<int>(order) + 1, 0, f.dx, roots, &n);
        if (code != kMfOk) return code;
        for (uint32_t r = 0; r < n; ++r) {
            offer(roots[r]);
            const double u = roots[r] / f.dx;
            // The halves scale the jerk differently, so it jumps at the middle. The half is picked
            // from u, and a second point just across the middle brings in the other side's value.
            if (warp && order == 3 && std::fabs(u - 0.5) <= 1e-10)
                offer((u <= 0.5 ? 0.500000000001 : 0.499999999999) * f.dx);
        }
        // The end point dx has already entered this value at x1. Entering it again just past
        // lambda lets the tie rule move the extreme to where the second half begins.
        if (warp && order == 3 && degree == 3) {
            // The cubic's constant jerk just past the inflection point.
            const double k = 0.5 / (1 - lambda);
            const double x = f.x0 + lambda * f.dx + 1e-12;
            const double value = 6 * c[3] * k * k;
            if (std::isfinite(value) && x <= f.x1 + kTiny)
                Offer(minima[order], maxima[order], have, x < f.x1 ? x : f.x1, value);
        }
    }
    return kMfOk;
}

// Solves p(t) = d for the local t, where d is the slave value with y0 and, if present, the warp
// taken out, then maps the roots back to master positions.
int32_t PolynomialMasterPositions(const DirectMotionFunction& f, const double* c, int degree, double slave,
                                  RtVector<double>& positions) {
    positions.Clear();
    const double lambda = f.symmetryFactor;
    const bool warp = SymmetryWarpApplies(lambda, f.dy);
    double d = slave - f.y0;
    bool firstHalf = true;
    if (warp) {
        if (slave < std::fmin(f.y0, f.y1) || slave > std::fmax(f.y0, f.y1) || std::fabs(f.dy) <= kTiny)
            return kMfOk;
        const double m = (slave - f.y0) / f.dy;
        // The warped value at the middle decides which half inverts the slave. For lambda = 0.25,
        // dy = 8, y0 = 0, p(dx / 2) = 4 and slave = 5, m is 0.625 against 0.25, so the second half
        // applies and d = 6.
        if (2 * lambda * Derivative(c, degree, 0, f.dx / 2) / f.dy >= m) {
            d = (slave - f.y0) * 0.5 / lambda;
        } else {
            d = ((m - lambda) * 0.5 / (1 - lambda) + 0.5) * f.dy;
            firstHalf = false;
        }
    }
    // A constant polynomial has either no solution or infinitely many; the latter is represented
    // by the segment start alone.
    bool higherZero = true;
    for (int i = 1; i <= degree; ++i)
        if (std::fabs(c[i]) > kTiny) higherZero = false;
    if (f.dx > 0) {
        if (higherZero) {
            if (IsNearlyEqual(c[0], d, 1e-12, 1e-12)) positions.PushBack(0);
        } else {
            double roots[8];
            uint32_t n = 0;
            if (RootsInSegment(c, degree, 0, d, f.dx, roots, &n) != kMfOk) n = 0;
            for (uint32_t r = 0; r < n; ++r) positions.PushBack(roots[r]);
        }
    }
    for (double& t : positions) {
        if (!warp)
            t = f.x0 + t;
        else if (firstHalf)
            t = f.x0 + f.dx * lambda * (2 * t / f.dx);
        else
            t = f.x0 + f.dx * ((1 - lambda) * 2 * t / f.dx + 2 * lambda - 1);
        t = t < f.x0 ? f.x0 : (t > f.x1 ? f.x1 : t);  // rounding never leaves the range
    }
    return kMfOk;
}

bool AllNearZero(const double* c, int degree) {
    for (int i = 0; i <= degree; ++i)
        if (std::fabs(c[i]) > kTiny) return false;
    return true;
}

bool IsZeroIfPassed(const double* v) { return !v || *v == 0; }

// Placement new allocates nothing, so the caller supplies memory large enough and aligned for T.
// Only KyRaised is turned into false; any other exception passes through.
template <class T>
bool ConstructInPlace(void* memory, MotionFunctionFactory& factory) {
    try {
        ::new (memory) T();
        return true;
    } catch (const KyRaised& raised) {
        factory.raisedCode = raised.code;
        return false;
    }
}

}  // namespace polynomial_laws_detail
}  // namespace

int32_t CamPolynomialRealRoots(const double* c, uint32_t n, double* roots, uint32_t* count) {
    *count = 0;
    if (n == 0 || n > 8) return kMfBadArgument;
    // The tolerance is absolute, so the scale of the coefficients matters, which is why
    // RootsInSegment normalises them first. Tiny leading terms are dropped to find the effective
    // degree, and tiny low terms are counted as roots at 0.
    uint32_t hi = n - 1;
    while (hi > 0 && std::fabs(c[hi]) <= kRootsDefaultTolerance) --hi;
    uint32_t lo = 0;
    while (lo < hi && std::fabs(c[lo]) <= kRootsDefaultTolerance) ++lo;
    uint32_t found = 0;
    if (hi - lo <= 4) {
        const int32_t code = FindPolynomialRealRoots(Polynomial{c, hi + 1}, roots, &found);
        if (code != kRootsOk) return code;
        *count = found;
        return kMfOk;
    }
    // Degree five to seven once the zero roots are divided out.
    double q[8];
    // Shifting down by lo divides by x^lo: with hi = 7 and lo = 2 a quintic is left. The root at 0
    // is put back once, whatever its multiplicity.
    for (uint32_t i = lo; i <= hi; ++i) q[i - lo] = c[i];
    int32_t code;
    switch (hi - lo) {
        case 5: code = IterativeQuinticRealRoots(q, roots, &found); break;
        case 6: code = IterativeSexticRealRoots(q, roots, &found); break;
        default: code = IterativeSepticRealRoots(q, roots, &found); break;
    }
    if (code != kRootsOk) return code;
    if (lo > 0) roots[found++] = 0;
    SortDoubles(roots, roots + found);
    uint32_t kept = found ? 1 : 0;
    for (uint32_t r = 1; r < found; ++r)
        if (!IsNearlyEqual(roots[r], roots[kept - 1], kRootsDefaultTolerance, kRootsDefaultTolerance))
            roots[kept++] = roots[r];
    *count = kept;
    return kMfOk;
}

// ---- Polynom3 ---------------------------------------------------------------------

int32_t Polynom3Function::SetRawStartConditions(const double* v, const double* a, const double* j) {
    using polynomial_laws_detail::IsZeroIfPassed;
    // Two positions and two velocities fix the four coefficients, so the velocity is required
    // while acceleration and jerk may only be absent or 0.
    if (!v || !IsZeroIfPassed(a) || !IsZeroIfPassed(j)) return kMfBadConditions;
    startVelocity = *v;
    return kMfOk;
}
int32_t Polynom3Function::SetRawEndConditions(const double* v, const double* a, const double* j) {
    using polynomial_laws_detail::IsZeroIfPassed;
    if (!v || !IsZeroIfPassed(a) || !IsZeroIfPassed(j)) return kMfBadConditions;
    endVelocity = *v;
    return kMfOk;
}
int32_t Polynom3Function::CheckConstraints() {
    return std::isfinite(startVelocity) && std::isfinite(endVelocity) ? kMfOk : kMfBadConditions;
}
int32_t Polynom3Function::Compute() {
    const double v0 = startVelocity, v1 = endVelocity;
    coefficients[0] = 0;
    coefficients[1] = v0;
    // dx must not be 0. Example: dx = 2, dy = 4 and both velocities 0 give coefficients 3 and -1,
    // so p = 3t^2 - t^3 reaches 4 at t = 2 with slope 12 - 12 = 0.
    coefficients[2] = (3 * dy - (2 * v0 + v1) * dx) / (dx * dx);
    coefficients[3] = ((v0 + v1) * dx - 2 * dy) / (dx * dx * dx);
    return kMfOk;
}
int32_t Polynom3Function::EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                        double* jerk) {
    const double t = x - x0;
    const double* c = coefficients;
    if (position) *position = y0 + ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
    if (velocity) *velocity = (3 * c[3] * t + 2 * c[2]) * t + c[1];
    if (acceleration) *acceleration = 6 * c[3] * t + 2 * c[2];
    if (jerk) *jerk = 6 * c[3];
    return kMfOk;
}
int32_t Polynom3Function::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    return polynomial_laws_detail::PolynomialExtrema(*this, coefficients, 3, minima, maxima, count);
}
int32_t Polynom3Function::FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) {
    // The solver clears the list, so the end points have to be added after it.
    polynomial_laws_detail::PolynomialMasterPositions(*this, coefficients, 3, slave, positions);
    if (!polynomial_laws_detail::AllNearZero(coefficients, 3)) AddEndPointRoots(slave, positions, tolerance);
    return kMfOk;
}
// Ignores the offered storage and copies to the heap with new.
MotionFunction* Polynom3Function::Clone(void*, size_t) const { return new Polynom3Function(*this); }

// ---- Polynom5 ---------------------------------------------------------------------

int32_t Polynom5Function::SetRawStartConditions(const double* v, const double* a, const double* j) {
    if (!v || !a || !polynomial_laws_detail::IsZeroIfPassed(j)) return kMfBadConditions;
    startVelocity = *v;
    startAcceleration = *a;
    return kMfOk;
}
int32_t Polynom5Function::SetRawEndConditions(const double* v, const double* a, const double* j) {
    if (!v || !a || !polynomial_laws_detail::IsZeroIfPassed(j)) return kMfBadConditions;
    endVelocity = *v;
    endAcceleration = *a;
    return kMfOk;
}
int32_t Polynom5Function::CheckConstraints() {
    const double v[4] = {startVelocity, startAcceleration, endVelocity, endAcceleration};
    for (double d : v)
        if (!std::isfinite(d)) return kMfBadConditions;
    return kMfOk;
}
int32_t Polynom5Function::Compute() {
    // Starting the build at (0, 0) keeps the coefficients in local coordinates, which is why
    // EvaluateClass subtracts x0 and adds y0 itself.
    return BuildQuinticHermite(coefficients, 0, 0, startVelocity, startAcceleration, dx, dy, endVelocity,
                               endAcceleration);
}
int32_t Polynom5Function::EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                        double* jerk) {
    EvaluateQuintic(coefficients, x - x0, position, velocity, acceleration, jerk);
    if (position) *position += y0;
    return kMfOk;
}
int32_t Polynom5Function::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    return polynomial_laws_detail::PolynomialExtrema(*this, coefficients, 5, minima, maxima, count);
}
int32_t Polynom5Function::FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) {
    polynomial_laws_detail::PolynomialMasterPositions(*this, coefficients, 5, slave, positions);
    if (!polynomial_laws_detail::AllNearZero(coefficients, 5)) AddEndPointRoots(slave, positions, tolerance);
    return kMfOk;
}
MotionFunction* Polynom5Function::Clone(void*, size_t) const { return new Polynom5Function(*this); }

// ---- Polynom7 ---------------------------------------------------------------------

int32_t Polynom7Function::SetRawStartConditions(const double* v, const double* a, const double* j) {
    // With eight coefficients the jerk is a free condition too, so none of the three may be
    // absent. All are tested before the first is stored, and a refused call leaves the earlier
    // values in place.
    if (!v || !a || !j) return kMfBadConditions;
    startVelocity = *v;
    startAcceleration = *a;
    startJerk = *j;
    return kMfOk;
}
int32_t Polynom7Function::SetRawEndConditions(const double* v, const double* a, const double* j) {
    if (!v || !a || !j) return kMfBadConditions;
    endVelocity = *v;
    endAcceleration = *a;
    endJerk = *j;
    return kMfOk;
}
int32_t Polynom7Function::CheckConstraints() {
    const double v[6] = {startVelocity, startAcceleration, startJerk, endVelocity, endAcceleration, endJerk};
    for (double d : v)
        if (!std::isfinite(d)) return kMfBadConditions;
    return kMfOk;
}
int32_t Polynom7Function::Compute() {
    return BuildSepticHermite(coefficients, 0, 0, startVelocity, startAcceleration, startJerk, dx, dy, endVelocity,
                              endAcceleration, endJerk);
}
int32_t Polynom7Function::EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                        double* jerk) {
    EvaluateSeptic(coefficients, x - x0, position, velocity, acceleration, jerk);
    if (position) *position += y0;
    return kMfOk;
}
int32_t Polynom7Function::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    return polynomial_laws_detail::PolynomialExtrema(*this, coefficients, 7, minima, maxima, count);
}
int32_t Polynom7Function::FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) {
    polynomial_laws_detail::PolynomialMasterPositions(*this, coefficients, 7, slave, positions);
    if (!polynomial_laws_detail::AllNearZero(coefficients, 7)) AddEndPointRoots(slave, positions, tolerance);
    return kMfOk;
}
MotionFunction* Polynom7Function::Clone(void*, size_t) const { return new Polynom7Function(*this); }

bool CreatePolynom5Function(void* memory, MotionFunctionFactory& factory) {
    return polynomial_laws_detail::ConstructInPlace<Polynom5Function>(memory, factory);
}

bool CreatePolynom7Function(void* memory, MotionFunctionFactory& factory) {
    return polynomial_laws_detail::ConstructInPlace<Polynom7Function>(memory, factory);
}
