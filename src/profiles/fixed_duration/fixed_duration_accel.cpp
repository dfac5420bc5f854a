// The shapes that ramp to an acceleration limit and hold it.
#include <cmath>

#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/fixed_duration/fixed_duration_internal.h"

using namespace fixed_duration_detail;

namespace {

// Polynomials in t4 of degree up to four, ascending.
struct Quartic {
    // c[i] multiplies the i-th power, the same layout as the plain arrays given to the root
    // finder, so a result can be copied across index by index.
    double c[5];
};

Quartic Constant(double k) { return {{k, 0, 0, 0, 0}}; }
Quartic Add(const Quartic& a, const Quartic& b) {
    Quartic r;
    for (int i = 0; i < 5; ++i) r.c[i] = a.c[i] + b.c[i];
    return r;
}
Quartic Scale(const Quartic& a, double k) {
    Quartic r;
    for (int i = 0; i < 5; ++i) r.c[i] = a.c[i] * k;
    return r;
}
// Only products whose degree stays within four are formed here.
Quartic Multiply(const Quartic& a, const Quartic& b) {
    // Starts from zeros because several index pairs add into one coefficient; the bound k + i < 5
    // drops higher terms instead of writing past c[4].
    Quartic r = Constant(0.0);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k + i < 5; ++k) r.c[i + k] += a.c[i] * b.c[k];
    return r;
}

}  // namespace

namespace detail {

// Coefficients, ascending, of the quadratic whose two roots are the switch times t2 and t3 of the
// jerks J1, 0, Jm, J4, with A held up to t2. Jm is eliminated, so the caller recovers it from the
// roots. From rest with J1 = A = 1, J4 = 0, T = 4, dv = 2 and dp = 5, the result is 6 - 5r + r^2:
// the hold ends at 2 and the ramp down at 3.
void FourPhaseSwitchQuadratic(double J1, double A, double J4, double T, const MotionState1D& Y,
                              const MotionState1D& X, double c[3]) {
    const double D = A - Y.acceleration, E = X.acceleration - A;
    const double dv = X.velocity - Y.velocity, dp = X.position - Y.position, yv = Y.velocity;
    const double J11 = J1 * J1, T2 = T * T, T3 = T2 * T, D2 = D * D, D3 = D2 * D, E2 = E * E;
    c[2] = 2 * A * J11 * J4 * T - D2 * J1 * J4 + E2 * J11 - 2 * J11 * J4 * dv;
    c[1] = -A * J11 * J4 * T2 - 2 * A * E * J11 * T - D2 * J1 * J4 * T - 2 * E2 * J11 * T + 6 * J11 * J4 * T * yv +
           4 * J11 * J4 * T * dv + D2 * E * J1 + D3 * J4 + 2 * E * J11 * dv - 6 * J11 * J4 * dp;
    c[0] = -A * J11 * J4 * T3 + 5 * A * E * J11 * T2 + 4 * A * A * J11 * T2 + 2 * D2 * J1 * J4 * T2 + E2 * J11 * T2 -
           6 * J11 * J4 * T2 * yv - 2 * J11 * J4 * T2 * dv - 4 * A * D2 * J1 * T - 8 * A * J11 * T * dv -
           4 * D2 * E * J1 * T - D3 * J4 * T + 6 * E * J11 * T * yv - 2 * E * J11 * T * dv + 6 * J11 * J4 * T * dp +
           4 * D2 * J1 * dv + D3 * E + D2 * D2 - 6 * E * J11 * dp + 4 * J11 * dv * dv;
}

// The roots are the start and end of the ramp from A1 to A2 in the sequence h, 0, ramp, 0, h. The
// leading coefficient vanishes when A1 equals A2, so the two limits must differ.
void DoubleLimitSwitchQuadratic(double A1, double A2, double h, double T, const MotionState1D& S,
                                const MotionState1D& X, double c[3]) {
    const double Da = A1 - S.acceleration, Eb = X.acceleration - A2;
    const double dv = X.velocity - S.velocity, dp = X.position - S.position, v0 = S.velocity;
    const double h2 = h * h, h3 = h2 * h, h4 = h2 * h2, T2 = T * T;
    const double Da2 = Da * Da, Eb2 = Eb * Eb;
    c[2] = -h4 * (A2 - A1) * (A2 - A1);
    // No position enters here, so the sum of the roots, and with it the ramp's midpoint, follows
    // from velocity and acceleration alone. Rest to rest with A1 = 1, A2 = -1, h = 1 and T = 6,
    // the sum is 6 and the midpoint 3.
    c[1] = (A2 - A1) * h3 * (2 * h * T * A2 - Da2 + Eb2 - 2 * h * dv);
    c[0] = -3 * A1 * A2 * T2 * h4 - A2 * A2 * T2 * h4 - 3 * A1 * Eb2 * T * h3 + 6 * A1 * T * dv * h4 +
           6 * A1 * T * h4 * v0 + 4 * A2 * Da2 * T * h3 - A2 * Eb2 * T * h3 + 2 * A2 * T * dv * h4 -
           6 * A2 * T * h4 * v0 + (A1 - A2) * (Da2 * Da + Eb2 * Eb) * h2 - 6 * (A1 - A2) * dp * h4 +
           2 * Da2 * Eb2 * h2 - 4 * Da2 * dv * h3 - Da2 * Da2 * h2 + 4 * Eb2 * dv * h3 - Eb2 * Eb2 * h2 -
           4 * dv * dv * h4;
}

// Rebuilds all switch times from the cruise end t4. A, J1, J3 and J5 - J6 are divisors and must
// not be zero.
void SixPhaseTimes(const SixPhaseShape& s, double T, const MotionState1D& Y, const MotionState1D& X, double t4,
                   double times[7]) {
    const double xa = X.acceleration, xv = X.velocity;
    const double J56 = s.J5 - s.J6;
    // K / J56 is twice the cruise velocity that still lets the last two phases reach the target
    // velocity and acceleration in T - t4.
    const double K = t4 * t4 * s.J5 * s.J6 + s.J5 * s.J6 * T * T + 2 * xa * s.J5 * t4 + xa * xa -
                     2 * T * (s.J5 * s.J6 * t4 + s.J5 * xa) + 2 * J56 * xv;
    const double ya = Y.acceleration;
    // The hold of A ends once the cruise velocity, less what the J3 ramp still adds, is reached.
    // From rest with A = J1 = 1, J3 = -1 and a cruise velocity of 2, t2 is 2 and the ramp ends at
    // 3.
    const double t2 = (K * s.J1 * s.J3 / J56 + s.A * s.A * s.J1 - 2 * s.J1 * s.J3 * Y.velocity +
                       (ya - s.A) * (ya - s.A) * s.J3) /
                      (2 * s.A * s.J1 * s.J3);
    times[0] = 0.0;
    times[1] = (s.A - ya) / s.J1;
    times[2] = t2;
    times[3] = t2 - s.A / s.J3;
    times[4] = t4;
    // Solves J5 * (t5 - t4) + J6 * (T - t5) = xa, because the cruise ends with zero acceleration.
    times[5] = (t4 * s.J5 - s.J6 * T + xa) / J56;
    times[6] = T;
}

void SixPhaseCruiseEndQuartic(const SixPhaseShape& s, double T, const MotionState1D& Y, const MotionState1D& X,
                              double c[5]) {
    // The end position as a polynomial in the cruise end u: the two end
    // phases fix the cruise velocity vc(u) through the velocity condition,
    // vc fixes the hold of A, and the position is the sum of the phases'
    // displacements. (The derivation script in tools/ expands the same
    // product symbolically.)
    const double A = s.A, J1 = s.J1, J3 = s.J3, J5 = s.J5, J6 = s.J6, J56 = J5 - J6;
    const double t1 = (A - Y.acceleration) / J1;
    // Velocity and position at the end of the first ramp, where the hold of A begins; neither
    // depends on u.
    const double v1 = Y.velocity + (Y.acceleration + J1 * t1 / 2.0) * t1;
    const double p1 = Y.position + ((J1 * t1 / 6.0 + Y.acceleration / 2.0) * t1 + Y.velocity) * t1;
    const Quartic r = {{T, -1, 0, 0, 0}};  // time left after the cruise
    // d5 and d6 are the lengths of the two end phases, linear in u. They solve d5 + d6 = r and J5
    // * d5 + J6 * d6 = xa: with J5 = -1, J6 = 1, xa = 0 and r = 2, both are 1.
    const Quartic d5 = Add(Constant(X.acceleration / J56), Scale(r, -J6 / J56));
    const Quartic d6 = Add(Constant(-X.acceleration / J56), Scale(r, J5 / J56));
    const Quartic d55 = Multiply(d5, d5), d56 = Multiply(d5, d6), d66 = Multiply(d6, d6);
    const Quartic gain = Add(Add(Scale(d55, J5 / 2.0), Scale(d56, J5)), Scale(d66, J6 / 2.0));
    // Displacement of the end phases without their share at the constant velocity vc; the cruise
    // term below adds that share.
    const Quartic endPart = Add(Add(Scale(Multiply(d55, d5), J5 / 6.0), Scale(Multiply(d55, d6), J5 / 2.0)),
                                Add(Scale(Multiply(d56, d6), J5 / 2.0), Scale(Multiply(d66, d6), J6 / 6.0)));
    const Quartic vc = Add(Constant(X.velocity), Scale(gain, -1.0));
    const Quartic w = Add(vc, Constant(A * A / (2.0 * J3)));  // velocity when the hold ends
    const Quartic hold = Scale(Add(w, Constant(-v1)), 1.0 / A);
    // Displacement of the hold as (w^2 - v1^2) / (2A), then of the J3 ramp from A to zero over -A
    // / J3. w is quadratic in u, so its square uses the full degree of four.
    const Quartic startPart = Add(Scale(Add(Multiply(w, w), Constant(-v1 * v1)), 1.0 / (2.0 * A)),
                                  Add(Scale(w, -A / J3), Constant(p1 + A * A * A / (3.0 * J3 * J3))));
    // The time factor runs from the end of the J3 ramp to T, not to u, which is how the end phases
    // get their vc part.
    const Quartic cruise = Multiply(vc, Add(Constant(T - t1 + A / J3), Scale(hold, -1.0)));
    const Quartic P = Add(Add(startPart, cruise), Add(endPart, Constant(-X.position)));
    // The nonzero common factor clears the denominators without moving the roots.
    const Quartic Q = Scale(P, 24.0 * A * J1 * J1 * J3 * J3 * J56 * J56);
    for (int i = 0; i < 5; ++i) c[i] = Q.c[i];
}

}  // namespace detail

// Tries the jerks J1, 0, Jm, J4 for both acceleration limits. The working problem may be
// time-reversed, but the candidate is turned back before it is tested against S, X and L.
bool FixedDurationSolver::TryAccelerationLimitFourPhase(double T, const LimitBox& L, const MotionState1D& S,
                                                        const MotionState1D& X, bool mirror) {
    *buffer_.count = 0;
    const WorkingProblem w = MakeWorkingProblem(S, X, L, mirror);
    const MotionState1D& Y = w.start;
    const MotionState1D& Z = w.target;
    const double vlo = w.limits.vmin, vhi = w.limits.vmax, jlo = w.limits.jmin, jhi = w.limits.jmax;
    const double amin = w.limits.amin, amax = w.limits.amax;
    // A target resting on a velocity bound gets a last jerk of zero, which turns the last phase
    // into a cruise along that bound. The jerk that would push past the bound is the one replaced.
    double jlo2 = jlo, jhi2 = jhi;
    if (std::fabs(Z.acceleration) <= kTargetAccelerationZero) {
        if (IsNearlyEqual(Z.velocity, vhi, velocity_.relative, velocity_.absolute)) jhi2 = 0.0;
        if (IsNearlyEqual(Z.velocity, vlo, velocity_.relative, velocity_.absolute)) jlo2 = 0.0;
    }
    // The first two rows end with a jerk on the same side as J1, the last two with one on the
    // opposite side.
    const double attempts[4][3] = {{jlo, amin, jlo2}, {jhi, amax, jhi2}, {jlo, amin, jhi2}, {jhi, amax, jlo2}};
    for (const auto& at : attempts) {
        const double J1 = at[0], A = at[1], J4 = at[2];
        double c[3];
        detail::FourPhaseSwitchQuadratic(J1, A, J4, T, Y, Z, c);
        ComplexRoot slots[2];
        // An unusable status ends the whole search, not just this attempt.
        if (!IsRootStatusUsable(QuadraticRootSlots(c, 0.0, false, slots))) return false;
        const bool ok0 = IsRootAccepted(slots[0], c, position_.absolute);
        const bool ok1 = IsRootAccepted(slots[1], c, position_.absolute);
        if (!ok0 && !ok1) continue;
        // The smaller root ends the hold and the larger starts the J4 phase. One accepted root is
        // enough; the other then contributes its real part.
        const double lo = std::fmin(slots[0].re, slots[1].re), hi = std::fmax(slots[0].re, slots[1].re);
        const double t1 = (A - Y.acceleration) / J1;
        // Rounded roots can leave the interval, so t2 and t3 are forced into order between t1 and
        // T. t1 itself is passed on as computed and is negative when the start acceleration
        // already lies beyond A.
        double t2 = std::fmin(T, std::fmax(lo, t1));
        double t3 = std::fmin(T, std::fmax(hi, t2));
        double Jm;
        // A middle phase of zero length would divide by zero below.
        if (t2 - t3 == 0.0) {
            Jm = NeutralJerk(jlo, jhi);
        } else {
            Jm = ClampJerk(-(J4 * t3 - J4 * T + Z.acceleration - A) / (t2 - t3), jlo, jhi);
        }
        // Centre the middle phase on its midpoint with the length that meets
        // the acceleration condition for the clamped Jm.
        const double mid = (t2 + t3) / 2.0;
        // With half length delta, the acceleration condition reads delta * (J4 - 2 * Jm) = G. For
        // J4 = 0, A = 1 and a target acceleration of 0, Jm = -1 gives delta 0.5; clamped to -0.5
        // it gives 1, twice the length for the same change.
        const double E = J4 - 2.0 * Jm;
        const double F = J1 * (J4 * (t2 - T) + Z.acceleration - A);
        const double G = J4 * (T - mid) + A - Z.acceleration;
        if (std::fabs(E) > std::fabs(F)) {
            const double delta = G / E;
            t2 = mid - delta;
            t3 = mid + delta;
            // The J4 phase has no room left, so Jm alone must bring A to the target acceleration
            // by T.
            if (t3 > T) {
                t3 = T;
                t2 = Jm != 0.0 ? T - (Z.acceleration - A) / Jm : T;
            }
        }
        double jerks[4] = {J1, 0.0, Jm, J4};
        double times[5] = {0.0, t1, t2, t3, T};
        if (mirror) ReverseJerkSequence(times, jerks, 4);
        if (TryJerkSequence(jerks, times, 4, L, T, S, X)) return true;
    }
    return false;
}

// Tries to hold one acceleration limit and then the other, in both orders. No mirrored run is
// made.
bool FixedDurationSolver::TryDoubleAccelerationLimitFivePhase(double T, const LimitBox& L, const MotionState1D& S,
                                                              const MotionState1D& X) {
    *buffer_.count = 0;
    // One jerk h serves both ends: it leads from the start to the first limit and from the second
    // limit to the target.
    const double attempts[2][3] = {{L.amax, L.amin, L.jmax}, {L.amin, L.amax, L.jmin}};
    for (const auto& at : attempts) {
        const double A1 = at[0], A2 = at[1], h = at[2];
        double c[3];
        detail::DoubleLimitSwitchQuadratic(A1, A2, h, T, S, X, c);
        ComplexRoot slots[2];
        if (!IsRootStatusUsable(QuadraticRootSlots(c, 0.0, true, slots))) return false;
        const bool ok0 = IsRootAccepted(slots[0], c, position_.absolute);
        const bool ok1 = IsRootAccepted(slots[1], c, position_.absolute);
        if (!ok0 && !ok1) continue;
        const double lo = std::fmin(slots[0].re, slots[1].re), hi = std::fmax(slots[0].re, slots[1].re);
        double H = std::fmin(T, std::fmax(lo, 0.0));
        double J = std::fmin(T, std::fmax(hi, H));
        // Two different limits need a ramp of some length, and the next line divides by it.
        if (H == J) continue;
        const double Lm = ClampJerk((A2 - A1) / (J - H), L.jmin, L.jmax);
        if (Lm != 0.0) {
            // Clamping Lm changes the ramp length; spreading it evenly about the midpoint keeps
            // the velocity gained. From 2 to -2 at jerk -2 the half length is 1.
            const double mid = (J + H) / 2.0, half = (A2 - A1) * 0.5 / Lm;
            H = mid - half;
            J = mid + half;
        }
        const double Da = A1 - S.acceleration, Eb = X.acceleration - A2;
        const double jerks[5] = {h, 0.0, Lm, 0.0, h};
        double times[6] = {0.0, Da / h, H, J, (h * T - Eb) / h, T};
        if (TryJerkSequence(jerks, times, 5, L, T, S, X)) return true;
    }
    return false;
}

// Tries jerk to a limit, hold, back to zero acceleration, cruise, then two end phases. The cruise
// velocity is free, and the cruise end is the one unknown.
bool FixedDurationSolver::TryAccelerationLimitCruiseSixPhase(double T, const LimitBox& L, const MotionState1D& S,
                                                             const MotionState1D& X, bool mirror) {
    *buffer_.count = 0;
    const WorkingProblem w = MakeWorkingProblem(S, X, L, mirror);
    const double jlo = w.limits.jmin, jhi = w.limits.jmax, amin = w.limits.amin, amax = w.limits.amax;
    // J3 opposes J1 so that the acceleration returns to zero. J5 and J6 take opposite jerk limits,
    // in both orders, which keeps their difference from vanishing.
    const detail::SixPhaseShape attempts[4] = {{jlo, amin, jhi, jlo, jhi},
                                               {jhi, amax, jlo, jlo, jhi},
                                               {jlo, amin, jhi, jhi, jlo},
                                               {jhi, amax, jlo, jhi, jlo}};
    for (const detail::SixPhaseShape& shape : attempts) {
        double c[5];
        detail::SixPhaseCruiseEndQuartic(shape, T, w.start, w.target, c);
        double roots[4];
        uint32_t n = 0;
        // Only the roots found count; the status is not needed.
        SolveQuarticRealRoots(c, kCoefficientTolerance, roots, &n);
        for (uint32_t k = 0; k < n; ++k) {
            // A root outside the duration is moved to the nearest end and still tried;
            // TryJerkSequence decides.
            const double t4 = std::fmin(T, std::fmax(roots[k], 0.0));
            double times[7];
            detail::SixPhaseTimes(shape, T, w.start, w.target, t4, times);
            double jerks[6] = {shape.J1, 0.0, shape.J3, 0.0, shape.J5, shape.J6};
            if (mirror) ReverseJerkSequence(times, jerks, 6);
            if (TryJerkSequence(jerks, times, 6, L, T, S, X)) return true;
        }
    }
    return false;
}
