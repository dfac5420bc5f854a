// The closed-form shapes of two and three phases.
#include <cmath>

#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/fixed_duration/fixed_duration_internal.h"

using namespace fixed_duration_detail;

namespace {

// A last phase shorter than this share of T is recomputed from the reversed
// problem; a middle phase shorter than it is re-centred.
constexpr double kShortPhaseShare = 0.1;

}  // namespace

namespace detail {

// With the outer jerks Ja and Jc fixed, eliminating the middle jerk from the acceleration,
// velocity and position conditions leaves one quadratic whose two roots are the two switch times.
// Coefficients go in ascending powers. From rest to rest with T = 4, dp = 2 and Ja = Jc = 1 they
// are -48, 64 and -16; the roots 1 and 3 then give a middle jerk of -1.
void ThreePhaseSwitchQuadratic(double Ja, double Jc, double T, double v0, double a0, double dv, double da, double dp,
                               double c[3]) {
    const double T2 = T * T, T3 = T2 * T;
    c[0] = Jc * T3 * a0 + 2 * Jc * T2 * dv + 6 * Jc * T2 * v0 - 5 * T2 * a0 * da - 4 * T2 * a0 * a0 - T2 * da * da -
           6 * Jc * T * dp + 8 * T * a0 * dv + 2 * T * da * dv - 6 * T * da * v0 + 6 * da * dp - 4 * dv * dv;
    c[1] = Ja * Jc * T3 - 3 * Ja * T2 * a0 - 3 * Ja * T2 * da + Jc * T2 * a0 + 6 * Ja * T * dv + 6 * Ja * T * v0 -
           4 * Jc * T * dv - 6 * Jc * T * v0 + 2 * T * a0 * da + 2 * T * da * da - 6 * Ja * dp + 6 * Jc * dp -
           2 * da * dv;
    c[2] = -Ja * Jc * T2 + 2 * Ja * T * a0 + 2 * Ja * T * da - 2 * Jc * T * a0 - 2 * Ja * dv + 2 * Jc * dv - da * da;
}

// The unknown is the second switch time s of a profile whose middle phase lasts exactly T / 2 and
// whose two outer phases share one jerk. Coefficients are in ascending powers of s.
void SymmetricThreePhaseQuadratic(double T, double v0, double a0, double dv, double da, double dp, double c[3]) {
    const double T2 = T * T;
    c[0] = T * (3 * T2 * (3 * da + 4 * a0) - 30 * dv * T - 36 * v0 * T + 36 * dp);
    c[1] = 60 * dv * T - 2 * T2 * (11 * da + 18 * a0) + 48 * v0 * T - 48 * dp;
    c[2] = 12 * T * (2 * a0 + da) - 24 * dv;
}

}  // namespace detail

ThreePhaseSwitchTimes SolveThreePhaseSwitchTimes(double Ja, double Jc, double T, const LimitBox& L,
                                                 const MotionState1D& S, const MotionState1D& X) {
    ThreePhaseSwitchTimes r{{Ja, 0.0, Jc}, {0.0, 0.0, 0.0, T}, false};
    const double dv = X.velocity - S.velocity, da = X.acceleration - S.acceleration, dp = X.position - S.position;
    double c[3];
    detail::ThreePhaseSwitchQuadratic(Ja, Jc, T, S.velocity, S.acceleration, dv, da, dp, c);
    ComplexRoot slots[2];
    if (!IsRootStatusUsable(QuadraticRootSlots(c, 0.0, true, slots))) return r;
    // Only real parts are read, so a conjugate pair becomes two equal switch times and takes the
    // branch for a middle phase of no length.
    double hi = std::fmax(slots[0].re, slots[1].re);
    double lo = std::fmin(slots[0].re, slots[1].re);
    double u = T - hi;
    // T - hi loses digits to cancellation when the last phase is short; the reversed problem
    // yields the duration itself as a root instead of a difference.
    if (u < kShortPhaseShare * T && !SolveLastPhaseDurationReversed(T, S, X, Ja, Jc, u)) return r;
    double Jm;
    if (lo - hi == 0.0) {
        Jm = NeutralJerk(L.jmin, L.jmax);
    } else {
        // Solves da = lo * Ja + (hi - lo) * Jm + u * Jc for Jm. Once the clamp acts, that equation
        // no longer holds for these switch times.
        Jm = ClampJerk((u * Jc + lo * Ja - da) / (lo - hi), L.jmin, L.jmax);
    }
    if (hi - lo < kShortPhaseShare * T) {
        // Place the middle phase symmetrically about its centre, with the
        // length that meets the acceleration condition for the clamped Jm.
        const double mid = (hi + lo) / 2.0;
        const double E = Ja - 2.0 * Jm + Jc;
        const double F = (Ja - Jc) * lo + Jc * T - da;
        // With switches at mid - delta and mid + delta, da = (Ja - Jc) * mid + Jc * T - delta * E,
        // hence delta = G / E. The strict comparison also keeps E from being zero in that
        // division.
        if (std::fabs(E) > std::fabs(F)) {
            const double G = (Ja - Jc) * mid + Jc * T - da;
            const double delta = G / E;
            lo = mid - delta;
            u = T - (mid + delta);
        }
    }
    r.jerks[1] = Jm;
    r.times[1] = lo;
    r.times[2] = T - u;
    r.ok = true;
    return r;
}

// Running time backwards starts at X, negates velocities and jerks and keeps accelerations, so the
// outer jerks swap to -Jc and -Ja, and dv keeps its sign while da and dp change theirs. The
// earlier switch of that problem is the last phase's duration here. On failure u is left as it
// was.
bool SolveLastPhaseDurationReversed(double T, const MotionState1D& S, const MotionState1D& X, double Ja, double Jc,
                                    double& u) {
    const double dv = X.velocity - S.velocity, da = X.acceleration - S.acceleration, dp = X.position - S.position;
    double c[3];
    detail::ThreePhaseSwitchQuadratic(-Jc, -Ja, T, -X.velocity, X.acceleration, dv, -da, -dp, c);
    ComplexRoot slots[2];
    if (!IsRootStatusUsable(QuadraticRootSlots(c, 0.0, true, slots))) return false;
    u = std::fmin(slots[0].re, slots[1].re);
    return true;
}

bool FixedDurationSolver::TryTwoPhase(double T, const LimitBox& L, const MotionState1D& S, const MotionState1D& X) {
    *buffer_.count = 0;
    const double v0 = S.velocity, a0 = S.acceleration, p0 = S.position, a1 = X.acceleration, p1 = X.position;
    const double dv = X.velocity - v0, da = a1 - a0, dp = p1 - p0;
    const double T2 = T * T, T3 = T2 * T;
    // g vanishes when a single constant jerk meets both the velocity and the position change; it
    // is the divisor of J2 below, so that case needs its own branch.
    const double g = a0 * T3 + 2 * dv * T2 + 6 * v0 * T2 - 6 * dp * T;
    double J1, J2, tau;
    if (g == 0.0) {
        // One constant jerk over the whole duration.
        J1 = -3 * (a0 * T2 + 2 * T * v0 + 2 * p0 - 2 * p1) / T3;
        // The second phase has no length when tau = T, so J2 only has to pass the range test.
        J2 = L.jmax;
        tau = T;
    } else {
        // Three unknowns (J1, J2, tau) meet three conditions. Starting at rest with T = 2, a1 = 0,
        // dv = 1 and dp = 1: g = -4, J2 = -1, r = -2, J1 = 1 and tau = 1.
        J2 = -(2 * (4 * a0 + da) * dv * T - (4 * a0 * a0 + 5 * a0 * da + da * da) * T2 - 6 * da * v0 * T +
               6 * da * dp - 4 * dv * dv) /
             g;
        const double r = J2 * T2 - 2 * a1 * T + 2 * dv;
        J1 = r != 0.0 ? -(2 * a0 * J2 * T + da * da - 2 * J2 * dv) / r : L.jmax;
        tau = J1 != J2 ? -(J2 * T - da) / (J1 - J2) : 0.0;
    }
    if (!InRangeWithTolerance(L.jmin, J1, L.jmax, jerk_.relative, jerk_.absolute) ||
        !InRangeWithTolerance(L.jmin, J2, L.jmax, jerk_.relative, jerk_.absolute))
        return false;
    const double jerks[2] = {J1, J2};
    double times[3] = {0.0, tau, T};
    return TryJerkSequence(jerks, times, 2, L, T, S, X);
}

bool FixedDurationSolver::TrySymmetricThreePhase(double T, const LimitBox& L, const MotionState1D& S,
                                                 const MotionState1D& X) {
    *buffer_.count = 0;
    const double v0 = S.velocity, a0 = S.acceleration;
    const double dv = X.velocity - v0, da = X.acceleration - a0, dp = X.position - S.position;
    double c[3];
    detail::SymmetricThreePhaseQuadratic(T, v0, a0, dv, da, dp, c);
    ComplexRoot slots[2];
    if (!IsRootStatusUsable(QuadraticRootSlots(c, kCoefficientTolerance, false, slots))) return false;
    // Jerk k + d acts for T / 2 in total and k - d for the other T / 2, so d cancels out of the
    // acceleration change and k = da / T alone meets it.
    const double k = da / T;
    for (const ComplexRoot& slot : slots) {
        const double s = slot.re;
        const double q = 4 * s * T - 3 * T * T;
        // d comes from the velocity condition. At s = 3T / 4 the middle phase is centred, q is 0
        // and d has no effect on the velocity. The switch times are in order only for s from T / 2
        // to T.
        const double d = q != 0.0 ? -2 * ((X.acceleration + a0) * T - 2 * dv) / q : 0.0;
        if (!InRangeWithTolerance(L.jmin, k + d, L.jmax, jerk_.relative, jerk_.absolute) ||
            !InRangeWithTolerance(L.jmin, k - d, L.jmax, jerk_.relative, jerk_.absolute))
            continue;
        const double jerks[3] = {k + d, k - d, k + d};
        double times[4] = {0.0, s - T / 2, s, T};
        if (TryJerkSequence(jerks, times, 3, L, T, S, X)) return true;
    }
    return false;
}

bool FixedDurationSolver::TryLimitJerkThreePhase(double T, const LimitBox& L, const MotionState1D& S,
                                                 const MotionState1D& X) {
    *buffer_.count = 0;
    // A target with zero acceleration on a velocity bound must not be reached
    // by a last jerk that brought the velocity from outside the box.
    double jlo = L.jmin, jhi = L.jmax;
    // At a time x before the end the velocity is X.velocity + J * x * x / 2 when the final
    // acceleration is 0. A last jerk of 2 would thus be 0.25 above vmax half a second earlier, so
    // that side is limited to 0.
    if (std::fabs(X.acceleration) <= acceleration_.absolute) {
        if (IsNearlyEqual(X.velocity, L.vmax, velocity_.relative, velocity_.absolute)) jhi = 0.0;
        if (IsNearlyEqual(X.velocity, L.vmin, velocity_.relative, velocity_.absolute)) jlo = 0.0;
    }
    const double pairs[4][2] = {{L.jmin, jlo}, {L.jmax, jlo}, {L.jmin, jhi}, {L.jmax, jhi}};
    // The first pair that passes wins, so the order of the pairs decides between several valid
    // profiles.
    for (const auto& pair : pairs) {
        ThreePhaseSwitchTimes r = SolveThreePhaseSwitchTimes(pair[0], pair[1], T, L, S, X);
        if (r.ok && TryJerkSequence(r.jerks, r.times, 3, L, T, S, X)) return true;
    }
    return false;
}
