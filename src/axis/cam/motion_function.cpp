/*
 * Checks, evaluates and analyses motion laws that map a master range x0..x1 to a slave range
 * y0..y1. DirectMotionFunction and NormalizedMotionFunction share template helpers for
 * preparation, evaluation and sampling; the normalized base also scales a unit law Law(u) to the
 * real ranges and searches it for extrema and roots. Prepare runs the checks and then Compute, and
 * it has to succeed before evaluation of laws that depend on computed parameters. Evaluate checks
 * the range, applies the symmetry warp where symmetryFactor calls for it, and passes the rest to
 * EvaluateClass.
 */
#include "axis/cam/motion_function.h"

#include "math/nearly_equal.h"
#include "math/roots/poly.h"

namespace {
namespace motion_function_detail {

constexpr double kTiny = 1e-12;

// The steps of Prepare that GetCharacteristics repeats: finite points and a
// master range.
int32_t BasicCheck(const MotionFunction& f) {
    // dx and dy are separate fields and are not recomputed here, so the caller must keep them in
    // step with the end points.
    const double v[6] = {f.x0, f.y0, f.x1, f.y1, f.dx, f.dy};
    for (double d : v)
        if (!std::isfinite(d)) return kMfBadRange;
    // Evaluation and sampling divide by dx, so a range of almost zero width is refused before
    // either starts.
    if (std::fabs(f.dx) <= kTiny) return kMfBadRange;
    return kMfOk;
}

// Evaluate of both bases: the range check, then the warp or the class.
template <class F>
int32_t EvaluateWarped(F& f, double x, double* position, double* velocity, double* acceleration, double* jerk) {
    // The negated comparisons also turn away a NaN x, which would pass a plain x < x0 or x > x1
    // test.
    if (!(x >= f.x0) || !(x <= f.x1)) return kMfOutsideRange;
    const double lambda = f.symmetryFactor;
    if (!SymmetryWarpApplies(lambda, f.dy)) return f.EvaluateClass(x, position, velocity, acceleration, jerk);
    const double u = (x - f.x0) / f.dx;
    const bool first = u <= lambda;
    // The warp stretches 0..lambda onto the first half of the law and lambda..1 onto the second.
    // With lambda 0.25, u = 0.25 gives uw = 0.5 and u = 0.625 gives 0.5 + 0.5 * 0.375 / 0.75 =
    // 0.75.
    const double uw = first ? 0.5 * u / lambda : 0.5 + 0.5 * (u - lambda) / (1 - lambda);
    double p = 0, v = 0, a = 0, j = 0;
    const int32_t code = f.EvaluateClass(f.x0 + uw * f.dx, &p, &v, &a, &j);
    if (code != kMfOk) return code;
    const double P = (p - f.y0) / f.dy;
    // k is the slope of uw over u. Position is scaled by 2 * lambda or 2 * (1 - lambda), which is
    // exactly 1 / k, so velocity keeps its value while acceleration gains one factor k and jerk
    // two. At P = 0.5 both position formulas give lambda, so the halves meet there.
    const double k = first ? 0.5 / lambda : 0.5 / (1 - lambda);
    if (position)
        *position = first ? f.y0 + f.dy * (2 * lambda * P) : f.y0 + f.dy * (2 * (1 - lambda) * (P - 0.5) + lambda);
    if (velocity) *velocity = v;
    if (acceleration) *acceleration = k * a;
    if (jerk) *jerk = k * k * j;
    return kMfOk;
}

// Approximates mean absolute velocity and RMS acceleration by a left-hand sum over equal steps.
// With dx = 2 and 4 samples, h is 0.5 and the points lie at 0, 0.5, 1 and 1.5 from x0; x1 itself
// is not sampled. Neither CheckConstraints nor Compute runs here, so a law with computed
// parameters must already be prepared. On failure the outputs stay untouched.
template <class F>
int32_t Characteristics(F& f, double* meanVelocity, double* rmsAcceleration, uint32_t samples) {
    if (samples == 0) return kMfBadArgument;
    int32_t code = BasicCheck(f);
    if (code == kMfOk) code = f.CheckClass();
    if (code != kMfOk) return code;
    const double h = f.dx / samples;
    double sumV = 0, sumA = 0;
    // Counted rather than stepped, so rounding of the step adds no sample.
    for (uint32_t i = 0; i < samples; ++i) {
        const double x = f.x0 + i * h;
        if (!(x < f.x1)) break;
        double v = 0, a = 0;
        if (f.Evaluate(x, nullptr, &v, &a, nullptr) != kMfOk) return kMfSamplingFailed;
        sumV += std::fabs(v) * h;
        sumA += a * a * h;
    }
    if (meanVelocity) *meanVelocity = sumV / f.dx;
    if (rmsAcceleration) *rmsAcceleration = std::sqrt(sumA / f.dx);
    return kMfOk;
}

// Stops at the first failing step and returns its code, so Compute may rely on finite points, a
// nonzero dx and constraints that have been accepted.
template <class F>
int32_t PrepareSteps(F& f) {
    int32_t code = BasicCheck(f);
    if (code == kMfOk) code = f.CheckClass();
    if (code == kMfOk) code = f.CheckConstraints();
    if (code == kMfOk) code = f.Compute();
    return code;
}

// The absolute test serves values near zero, the relative one large values: around 1000 the
// relative limit is 5e-10 * 2000 = 1e-6.
bool AlreadyListed(const RtVector<double>& list, double x) {
    for (double v : list)
        if (std::fabs(v - x) <= kTiny || std::fabs(v - x) <= 5e-10 * std::fabs(v + x)) return true;
    return false;
}

}  // namespace motion_function_detail
}  // namespace

bool SymmetryWarpApplies(double lambda, double dy) {
    // The end values 0 and 1 are excluded because the warp divides by lambda and by 1 - lambda.
    if (!std::isfinite(lambda) || !(lambda > 0) || !(lambda < 1)) return false;
    const double gap = std::fabs(lambda - 0.5);
    // At lambda 0.5 the warp is the identity, so the plain path gives the same result with less
    // rounding.
    if (gap <= 1e-12 || gap <= 5e-13 * std::fabs(lambda + 0.5)) return false;
    // The warp recovers the normalized position by dividing by dy, which a flat move does not
    // allow.
    return std::fabs(dy) > 1e-12;
}

// ---- DirectMotionFunction -------------------------------------------------------

int32_t DirectMotionFunction::SetStartConditions(const double* velocity, const double* acceleration,
                                                 const double* jerk) {
    const int32_t code = SetRawStartConditions(velocity, acceleration, jerk);
    // A successful change of boundary conditions discards the symmetry factor, so a caller who
    // wants one must set it afterwards. A rejected change leaves it as it was.
    if (code == kMfOk) symmetryFactor = kUnset;
    return code;
}

int32_t DirectMotionFunction::SetEndConditions(const double* velocity, const double* acceleration,
                                               const double* jerk) {
    const int32_t code = SetRawEndConditions(velocity, acceleration, jerk);
    if (code == kMfOk) symmetryFactor = kUnset;
    return code;
}

int32_t DirectMotionFunction::Prepare() { return motion_function_detail::PrepareSteps(*this); }

int32_t DirectMotionFunction::Evaluate(double x, double* position, double* velocity, double* acceleration,
                                       double* jerk) {
    return motion_function_detail::EvaluateWarped(*this, x, position, velocity, acceleration, jerk);
}

int32_t DirectMotionFunction::GetCharacteristics(double* meanVelocity, double* rmsAcceleration, uint32_t samples) {
    return motion_function_detail::Characteristics(*this, meanVelocity, rmsAcceleration, samples);
}

// Adds the end points whose slave value matches, x0 at the front and x1 at the back, so an
// ascending list of positions within the range stays ascending.
void DirectMotionFunction::AddEndPointRoots(double slave, RtVector<double>& positions, double tolerance) const {
    using motion_function_detail::AlreadyListed;
    if (IsNearlyEqual(y0, slave, 1e-12, tolerance) && !AlreadyListed(positions, x0)) {
        positions.PushBack(x0);
        // Shifts the entries up by one to make room in front: with x0 = 1, the list 3, 5 becomes
        // 3, 5, 1 after the push, then 3, 3, 5, and finally 1, 3, 5.
        for (uint64_t i = positions.Count() - 1; i > 0; --i) positions[i] = positions[i - 1];
        positions[0] = x0;
    }
    if (IsNearlyEqual(y1, slave, 1e-12, tolerance) && !AlreadyListed(positions, x1)) positions.PushBack(x1);
}

// ---- NormalizedMotionFunction ---------------------------------------------------

int32_t NormalizedMotionFunction::SetStartConditions(const double* velocity, const double* acceleration,
                                                     const double* jerk) {
    const int32_t code = SetRawStartConditions(velocity, acceleration, jerk);
    if (code == kMfOk) symmetryFactor = kUnset;
    return code;
}

int32_t NormalizedMotionFunction::SetEndConditions(const double* velocity, const double* acceleration,
                                                   const double* jerk) {
    const int32_t code = SetRawEndConditions(velocity, acceleration, jerk);
    if (code == kMfOk) symmetryFactor = kUnset;
    return code;
}

int32_t NormalizedMotionFunction::Prepare() { return motion_function_detail::PrepareSteps(*this); }

int32_t NormalizedMotionFunction::CheckClass() { return std::fabs(dy) <= 1e-12 ? kMfOutsideRange : kMfOk; }

int32_t NormalizedMotionFunction::EvaluateClass(double x, double* position, double* velocity, double* acceleration,
                                                double* jerk) {
    double u = (x - x0) / dx;
    // Rounding in the division, or in the warped x handed in, can put u slightly outside 0..1,
    // where the unit law is not meant to be read.
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    if (position) *position = y0 + dy * Law(u);
    // Each derivative over x brings one more division by dx. With dy = 10 and dx = 2 the unit
    // velocity is scaled by 5, the acceleration by 2.5 and the jerk by 1.25.
    if (velocity) *velocity = dy * LawVelocity(u) / dx;
    if (acceleration) *acceleration = dy * LawAcceleration(u) / (dx * dx);
    if (jerk) *jerk = dy * LawJerk(u) / (dx * dx * dx);
    return kMfOk;
}

int32_t NormalizedMotionFunction::Evaluate(double x, double* position, double* velocity, double* acceleration,
                                           double* jerk) {
    return motion_function_detail::EvaluateWarped(*this, x, position, velocity, acceleration, jerk);
}

int32_t NormalizedMotionFunction::GetCharacteristics(double* meanVelocity, double* rmsAcceleration,
                                                     uint32_t samples) {
    return motion_function_detail::Characteristics(*this, meanVelocity, rmsAcceleration, samples);
}

// Fills one entry per order, from position at index 0 up to derivative number count, so both
// arrays need count + 1 elements. Only the points proposed by the candidate methods are compared;
// an order without candidates leaves its entries unwritten.
int32_t NormalizedMotionFunction::GetExtrema(MotionExtremum* minima, MotionExtremum* maxima, uint32_t count) {
    if (count >= 4) return kMfBadDerivativeCount;
    const double lambda = symmetryFactor;
    const bool warp = SymmetryWarpApplies(lambda, dy);
    RtVector<double> candidates;
    for (uint32_t order = 0; order <= count; ++order) {
        candidates.Clear();
        switch (order) {
            case 0: PositionCandidates(candidates); break;
            case 1: VelocityCandidates(candidates); break;
            case 2: AccelerationCandidates(candidates); break;
            default: JerkCandidates(candidates); break;
        }
        bool have = false;
        for (double u : candidates) {
            const bool first = u <= 0.5;
            // Candidates are given in the law's own u, so x and value are mapped through the
            // inverse of the warp in EvaluateWarped. With lambda 0.25, u = 0.75 lands at 2 * 0.75
            // * 0.75 + 0.5 - 1 = 0.625 of the range.
            const double k = !warp ? 1 : (first ? 0.5 / lambda : 0.5 / (1 - lambda));
            double x, value;
            if (!warp)
                x = x0 + u * dx;
            else
                x = first ? x0 + dx * (2 * lambda * u) : x0 + dx * (2 * (1 - lambda) * u + 2 * lambda - 1);
            switch (order) {
                case 0:
                    if (!warp)
                        value = dy * Law(u) + y0;
                    else
                        value = first ? y0 + dy * (2 * lambda * Law(u))
                                      : y0 + dy * (2 * (1 - lambda) * (Law(u) - 0.5) + lambda);
                    break;
                case 1: value = dy * LawVelocity(u) / dx; break;
                case 2: value = k * dy * LawAcceleration(u) / (dx * dx); break;
                default: value = k * k * dy * LawJerk(u) / (dx * dx * dx); break;
            }
            if (!have) {
                minima[order] = maxima[order] = {x, value};
                have = true;
                continue;
            }
            const MotionExtremum& lo = minima[order];
            // Values equal within 1e-12 count as a tie, which goes to the smaller master position,
            // so the result does not hinge on candidate order or rounding noise.
            if (value < lo.value || (std::fabs(value - lo.value) <= 1e-12 && x < lo.master))
                minima[order] = {x, value};
            const MotionExtremum& hi = maxima[order];
            if (value > hi.value || (std::fabs(value - hi.value) <= 1e-12 && x < hi.master))
                maxima[order] = {x, value};
        }
    }
    return kMfOk;
}

// Replaces the contents of positions with the roots found between neighbouring position
// candidates. Each pair yields at most one root, so a stretch lying flat at the slave value
// reports a single point.
int32_t NormalizedMotionFunction::FindMasterPositions(double slave, RtVector<double>& positions, double tolerance) {
    positions.Clear();
    RtVector<double> u;
    PositionCandidates(u);
    if (u.Count() > 2) SortDoubles(u.begin(), u.end());
    // The position with the warp, u clamped to [0, 1].
    auto position = [&](double x) {
        double p = 0;
        const double lo = x0, hi = x1;
        // x0 + u * dx can round just past x1; Evaluate would refuse that x and p would stay 0,
        // giving a false residual.
        Evaluate(x < lo ? lo : (x > hi ? hi : x), &p, nullptr, nullptr, nullptr);
        return p;
    };
    for (uint64_t i = 0; i + 1 < u.Count(); ++i) {
        const double c = y0 + dy * Law(u[i]), d = y0 + dy * Law(u[i + 1]);
        if (!(std::fmin(c, d) <= slave && slave <= std::fmax(c, d))) continue;
        double l = x0 + u[i] * dx, r = x0 + u[i + 1] * dx;
        const double gl = slave - position(l);
        double gr = slave - position(r);
        double root;
        if (std::fabs(gl) <= tolerance) {
            root = l;
        } else if (std::fabs(gr) <= tolerance) {
            root = r;
        } else {
            // Halving ends by the width test; the cap only guards a NaN law.
            for (int step = 0;; ++step) {
                const double m = 0.5 * (l + r);
                // The relative width test is needed for large positions, where neighbouring
                // doubles lie more than 1e-12 apart and the absolute test might not be met.
                if (step >= 2100 || std::fabs(l - r) <= 1e-12 || 2 * std::fabs(l - r) <= 1e-12 * std::fabs(l + r)) {
                    root = m;
                    break;
                }
                const double gm = slave - position(m);
                if (std::fabs(gm) <= tolerance) {
                    root = m;
                    break;
                }
                // The half whose ends differ in sign is kept. For a rising law from 0 to 1 and
                // slave 0.3, gr is -0.7; a midpoint value of 0.5 gives gm = -0.2, the same sign,
                // so r moves to m.
                if ((gm < 0) != (gr < 0)) {
                    l = m;
                } else {
                    r = m;
                    gr = gm;
                }
            }
        }
        // Neighbouring intervals share a candidate, so a root exactly there is found twice in
        // succession; comparing with the last entry is enough to drop the repeat.
        if (positions.Empty() || !IsNearlyEqual(root, positions.Back(), 1e-12, 1e-12)) positions.PushBack(root);
    }
    return kMfOk;
}
