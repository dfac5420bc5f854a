// The shapes that cruise at a velocity bound.
#include <bit>
#include <cmath>
#include <initializer_list>

#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/fixed_duration/fixed_duration_internal.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"

using namespace fixed_duration_detail;

namespace {

// An end part without a real solution answers the no-value marker.
constexpr double kCruiseNoValue = kNoValueMarker;

// w this far below zero still counts as a rounded zero.
constexpr double kTouchRadicandTolerance = 1e-5;
// A start acceleration or a velocity gap this small leaves no single-ramp
// bracket for the bisection.
constexpr double kBracketDegenerate = 1e-12;
constexpr double kBisectionAbsWidth = 1e-12;
// Misfit in end position at which a point is taken as solved, whatever the bracket width.
constexpr double kBisectionResidual = 1e-12;
// A bracket of width 4 falls below the absolute width after 42 halvings, so the cap leaves room
// for wide ones.
constexpr int kBisectionPasses = 100;

// Room for a merged candidate of the cruise composite: its times and jerks.
constexpr uint32_t kCompositeRoom = kFixedDurationPhases + 1;

// Position change over d from velocity v and acceleration a under constant jerk j, in nested form.
double Displacement(double v, double a, double j, double d) { return ((j / 6.0 * d + a / 2.0) * d + v) * d; }

}  // namespace

bool IsCruiseNoValue(double x) { return IsNoValueMarker(x); }

// End position of the jerks G, Lj, 0, Lj, E when the cruise at F starts at x. Lj and the switch
// times are derived from x so that the start part arrives at velocity F with zero acceleration;
// the target position is left as the residual for the bisection.
double EvaluateCruiseCandidateEndPosition(double x, const CruiseCandidateParameters& p) {
    const MotionState1D& Y = p.start;
    const MotionState1D& X = p.target;
    const double G = p.startJerk, E = p.endJerk, F = p.cruiseVelocity, T = p.duration;
    const double jlo = p.limits.jmin, jhi = p.limits.jmax;
    // Yn / Z is the second jerk that makes the start part meet F at x. Yn is zero when G alone
    // already brings the acceleration to zero exactly at F, and then G fills the whole start part.
    const double Yn = -(Y.acceleration * Y.acceleration + 2 * G * (F - Y.velocity));
    const double Z = G * x * x + 2 * Y.acceleration * x + 2 * (Y.velocity - F);
    double Lj, t1;
    if (Yn != 0.0 && Z != 0.0) {
        // Clamped here, not rejected: the bracket function stays defined.
        Lj = ClampJerk(Yn / Z, jlo, jhi);
        // Follows from G * t1 + Lj * (x - t1) = -Y.acceleration. With start velocity 0,
        // acceleration 1, G = -1, F = 2 and x = 5, Lj is -3/19 and t1 is 0.25.
        t1 = Lj != G ? -(Lj * x + Y.acceleration) / (G - Lj) : 0.0;
    } else {
        Lj = G;
        t1 = x;
    }
    // Radicand of the velocity condition for the end part; a negative value means Lj and E cannot
    // join F to the target.
    const double W = Lj * (Lj - E) * (X.acceleration * X.acceleration + 2 * E * (F - X.velocity));
    if (W < 0.0) return kCruiseNoValue;
    const double root = p.sign == 0 ? std::sqrt(W) : -std::sqrt(W);
    // The root's sign picks one of two cruise ends. With Lj = -1, E = 1, T = 10 and a target 1
    // below F at zero acceleration, W is 4: the positive root gives t3 = 8 and t4 = 9, the
    // negative one t3 = 12, past the end.
    const double t3 = (Lj * E * T - Lj * X.acceleration + root) / (Lj * E);
    const double t4 = Lj != E ? (t3 * Lj - T * E + X.acceleration) / (Lj - E) : T;
    // Start part from Y: G for t1, then Lj until x.
    const double v1 = Y.velocity + (Y.acceleration + G * t1 / 2.0) * t1;
    const double a1 = Y.acceleration + G * t1;
    const double startPart = Y.position + Displacement(Y.velocity, Y.acceleration, G, t1) +
                             Displacement(v1, a1, Lj, x - t1);
    // End part from (F, 0) at x: cruise, Lj, then E.
    const double d4 = t4 - t3, d5 = T - t4;
    const double v4 = F + Lj * d4 * d4 / 2.0, a4 = Lj * d4;
    const double endPart = F * (t3 - x) + Displacement(F, 0.0, Lj, d4) + Displacement(v4, a4, E, d5);
    return startPart + endPart;
}

// Finds x in [a, b] where the end position meets the target. c and d are the relative and absolute
// width limits, e the residual limit. x is written on success alone.
bool BisectCruiseStartDuration(const CruiseCandidateParameters& p, double a, double b, double& x, double c,
                               double d, double e) {
    const auto f = [&p](double t) { return EvaluateCruiseCandidateEndPosition(t, p) - p.targetPosition; };
    const double h = f(a);
    if (std::fabs(h) <= e) {
        x = a;
        return true;
    }
    double o = f(b);
    if (std::fabs(o) <= e) {
        x = b;
        return true;
    }
    // Equal signs at both ends promise no crossing. A NaN end value would pass this test, so the
    // caller screens both ends first.
    if (o * h > 0.0) return false;
    bool converged = false;
    for (int pass = 0; pass < kBisectionPasses; ++pass) {
        // Both widths must be small enough, not just one.
        if (std::fabs(a - b) <= d && 2.0 * std::fabs(a - b) / std::fabs(a + b) <= c) {
            converged = true;
            break;
        }
        const double m = (a + b) / 2.0;
        const double w = f(m);
        if (std::fabs(w) <= e) {
            // Collapsing the bracket makes the average returned below equal to m.
            a = b = m;
            converged = true;
            break;
        }
        // o is the residual at b, so a sign change against it puts the crossing in the upper half.
        if (w * o < 0.0) {
            a = m;
        } else {
            // A NaN midpoint also moves the upper end.
            b = m;
            o = w;
        }
    }
    if (!converged) return false;
    x = (a + b) / 2.0;
    return true;
}

// Builds the profile from two solved pieces: a transition from the velocity bound to the target,
// and before it a front part that reaches the bound in the time left. It calls other strategies of
// this object, which write to the same buffer_.
bool FixedDurationSolver::TryCruiseAtVelocityLimit(double T, const LimitBox& L, const MotionState1D& S,
                                                   const MotionState1D& X, bool mirror) {
    *buffer_.count = 0;
    const WorkingProblem w = MakeWorkingProblem(S, X, L, mirror);
    const MotionState1D& Y = w.start;
    const LimitBox& Lw = w.limits;
    for (int bound = 0; bound < 2; ++bound) {
        const bool upper = bound == 0;
        const double vb = upper ? Lw.vmax : Lw.vmin;
        // Skips a bound that cannot be reached within T before any planning is done.
        if (upper ? !CanReachUpperVelocity(Y, vb, Lw.amax, Lw.jmax, T)
                  : !CanReachLowerVelocity(Y, vb, Lw.amin, Lw.jmin, T))
            continue;
        // The end part: from the bound at rest acceleration to the target.
        ThreePhaseProfile q;
        const PhaseBuffer qb = q.BeginWrite();
        // Planned from position 0, so its end position is the distance the end part covers.
        if (!PlanVelocityTransition(qb, {vb, 0.0, 0.0}, w.target, Lw, false)) continue;
        const double tq = qb.EndTime();
        if (!IsAtMost(tq, T, time_.relative, time_.absolute)) continue;
        const double T1 = T - tq;
        // The start is shifted forward by that distance so the front part can aim at the target
        // position itself. With a start at 0, a target at 10 and an end part covering 3, the front
        // runs from 3 to 10.
        const MotionState1D Y1{Y.velocity, Y.acceleration, Y.position + qb.EndRecord().position};
        const MotionState1D X1{vb, 0.0, w.target.position};
        for (int sub = 0; sub < 3; ++sub) {
            // These calls stay in the working frame; a true last argument reverses that frame once
            // more for the front part alone.
            const bool solved = sub == 0   ? TryLimitJerkThreePhase(T1, Lw, Y1, X1)
                                : sub == 1 ? TryAccelerationLimitFourPhase(T1, Lw, Y1, X1, false)
                                           : TryAccelerationLimitFourPhase(T1, Lw, Y1, X1, true);
            if (!solved) continue;
            // A failed append leaves an end record that the check below
            // rejects.
            buffer_.AppendProfile(kAppendRelative, qb);
            const uint32_t n = *buffer_.count;
            // n phases have n + 1 times. Only times and jerks are turned round here; the states in
            // the records still belong to the reversed run until they are rebuilt.
            if (mirror) {
                double times[kCompositeRoom];
                double jerks[kCompositeRoom];
                for (uint32_t i = 0; i <= n; ++i) times[i] = buffer_.records[i].time;
                for (uint32_t i = 0; i < n; ++i) jerks[i] = buffer_.records[i].jerk;
                ReverseJerkSequence(times, jerks, n);
                for (uint32_t i = 0; i <= n; ++i) buffer_.records[i].time = times[i];
                for (uint32_t i = 0; i < n; ++i) buffer_.records[i].jerk = jerks[i];
            }
            // The first record still holds the shifted, possibly reversed start. The true start
            // must be in place before the reintegration, which derives the later states from it.
            PhaseRecord& r0 = buffer_.records[0];
            r0.time = 0.0;
            r0.velocity = S.velocity;
            r0.acceleration = S.acceleration;
            r0.position = S.position;
            ReintegrateRecords(buffer_);
            if (VerifyProfile(L, T, X)) return true;
            *buffer_.count = 0;
        }
    }
    return false;
}

// Tries the jerks d, cj, 0, cj, d with the cruise at a velocity bound. Here cj is unknown and
// shared by both ramps, while d is a jerk limit.
bool FixedDurationSolver::TryTouchVelocityLimitFivePhase(double T, const LimitBox& L, const MotionState1D& S,
                                                         const MotionState1D& X) {
    *buffer_.count = 0;
    const double v0 = S.velocity, a0 = S.acceleration, v1 = X.velocity, a1 = X.acceleration;
    for (int bound = 0; bound < 2; ++bound) {
        const bool upper = bound == 0;
        const double e = upper ? L.vmax : L.vmin;
        if (upper ? !CanReachUpperVelocity(S, e, L.amax, L.jmax, T) : !CanReachLowerVelocity(S, e, L.amin, L.jmin, T))
            continue;
        for (const double d : {L.jmin, L.jmax}) {
            const double u = e - v0;
            // A0 and A1 measure how far jerk d alone misses the bound from the start and from the
            // target; zero means that d reaches it exactly with zero acceleration.
            const double A0 = a0 * a0 + 2 * d * u;
            const double A1 = a1 * a1 + 2 * d * (e - v1);
            const double w = A0 * A1;
            // Squaring lost the sign of s, so both are tried.
            for (const double sigma : {1.0, -1.0}) {
                if (w < -kTouchRadicandTolerance) continue;
                const double s = sigma * std::sqrt(std::fmax(w, 0.0));
                double c[3];
                detail::TouchLimitCruiseStartQuadratic(d, e, s, T, S, X, c);
                double roots[2];
                const uint32_t n = QuadraticRealRoots(c[0], c[1], c[2], kCoefficientTolerance, true, true, roots);
                for (uint32_t k = 0; k < n; ++k) {
                    // t2 is the cruise start. From rest at 0 to rest at 8 with e = 1, d = 1 and T
                    // = 10, A0 = A1 = 2 and s = 2 give roots 1 and 2; t2 = 2 leads to t3 = 8, t4 =
                    // 9, cj = -1 and t1 = 1.
                    const double t2 = std::fmin(T, std::fmax(roots[k], 0.0));
                    const double t3 =
                        d * A0 != 0.0
                            ? (a0 * a0 * (d * T - a1) + 2 * d * u * (d * T - a1) - (t2 * d + a0) * s) / (d * A0)
                            : t2;
                    // Squared acceleration that d alone would reach at t2, the divisor of t4; at
                    // zero the second ramp's cj phase gets no length.
                    const double q = (d * t2 + a0) * (d * t2 + a0);
                    const double t4 = q != 0.0 ? -(d * a1 * t2 * t2 + 2 * a0 * a1 * t2 - a0 * a0 * t3 -
                                                   (d * d * t2 * t2 + 2 * a0 * d * t2) * T +
                                                   2 * (d * (t3 - T) + a1) * (v0 - e)) /
                                                     q
                                               : t3;
                    double cj;
                    if (t3 != t4) {
                        // Acceleration condition over the end part, clamped because the roots know
                        // nothing of the jerk limits.
                        cj = ClampJerk(-(d * t4 - d * T + a1) / (t3 - t4), L.jmin, L.jmax);
                    } else {
                        cj = NeutralJerk(L.jmin, L.jmax);
                    }
                    // Equal jerks leave no switch between them, and t1 would divide by zero.
                    if (d == cj) continue;
                    const double t1 = -(cj * t2 + a0) / (d - cj);
                    const double jerks[5] = {d, cj, 0.0, cj, d};
                    double times[6] = {0.0, t1, t2, t3, t4, T};
                    if (TryJerkSequence(jerks, times, 5, L, T, S, X)) return true;
                }
            }
        }
    }
    return false;
}

namespace detail {

// Ascending coefficients for the cruise start t2, with cj eliminated. s is the signed root of A0 *
// A1, so each sign gives a different quadratic unless s is zero.
void TouchLimitCruiseStartQuadratic(double d, double e, double s, double T, const MotionState1D& S,
                                    const MotionState1D& X, double c[3]) {
    const double v0 = S.velocity, a0 = S.acceleration, a1 = X.acceleration;
    const double dp = X.position - S.position, u = e - v0;
    const double A0 = a0 * a0 + 2 * d * u;
    const double s2 = s * s, s3 = s2 * s, d2 = d * d, d3 = d2 * d, A02 = A0 * A0;
    c[2] = -d2 * (A0 * A02 + s3);
    c[1] = A02 * (6 * d3 * (e * T - dp) + d * a1 * a1 * a1 + 2 * a0 * d2 * u) - 3 * a1 * d * A0 * s2 -
           2 * a0 * d * s3;
    c[0] = A02 * (6 * a0 * d2 * (e * T - dp) + a0 * a1 * a1 * a1 - 4 * d2 * u * u) - 3 * a0 * a1 * A0 * s2 -
           (a0 * a0 + A0) * s3;
}

}  // namespace detail

// Searches numerically for the cruise start, first on the given problem and then on its time
// reversal. Each pass brackets the start time, bisects on the end position and rebuilds the phases
// from the result.
bool FixedDurationSolver::TryVelocityLimitCruiseBisection(double T, const LimitBox& L, const MotionState1D& S,
                                                          const MotionState1D& X) {
    *buffer_.count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool mirror = pass == 1;
        const WorkingProblem wp = MakeWorkingProblem(S, X, L, mirror);
        const MotionState1D& Y = wp.start;
        const MotionState1D& Z = wp.target;
        const LimitBox& Lw = wp.limits;
        const double jlo = Lw.jmin, jhi = Lw.jmax;
        double F, E, G;
        // The sign of the start acceleration picks the bound it is heading for. G is the jerk that
        // takes this acceleration back towards zero, and E is the opposite limit.
        if (Y.acceleration >= 0.0) {
            F = Lw.vmax;
            E = jhi;
            G = jlo;
        } else {
            F = Lw.vmin;
            E = jlo;
            G = jhi;
            if (!CanReachLowerVelocity(Y, F, Lw.amin, jlo, T)) continue;
        }
        if (!CanReachUpperVelocity(Y, F, Lw.amax, jhi, T)) continue;
        // Without a start acceleration, or already at the cruise velocity,
        // the single-ramp bracket does not exist.
        if (std::fabs(Y.acceleration) <= kBracketDegenerate ||
            IsNearlyEqual(Y.velocity, F, kBracketDegenerate, kBracketDegenerate) ||
            IsNearlyEqual(Z.velocity, F, kBracketDegenerate, kBracketDegenerate))
            return false;
        // Lower end of the bracket: a single ramp to zero acceleration that arrives at F, where t1
        // is 0. From velocity 0 and acceleration 1 to F = 2 it lasts 4 with jerk I = -0.25.
        const double N = 2 * (F - Y.velocity) / Y.acceleration;
        const double I = Y.acceleration * Y.acceleration / (2 * (Y.velocity - F));
        // The evaluator's radicand W with Lj set to I.
        const double J = 2 * (I * I * E - I * E * E) * (F - Z.velocity) + Z.acceleration * Z.acceleration * (I * I - I * E);
        for (uint32_t sign = 0; sign < 2; ++sign) {
            const double sigma = sign == 0 ? 1.0 : -1.0;
            if (!(J >= 0.0)) continue;
            // Upper end of the bracket: the cruise end that belongs to jerk I.
            const double M = (I * E * T - I * Z.acceleration + sigma * std::sqrt(J)) / (I * E);
            if (!IsFiniteValue(N) || !IsFiniteValue(M) || !(N <= M)) continue;
            // The sign index must match sigma, so that the bisection and the rebuild below follow
            // the same root.
            const CruiseCandidateParameters block{sign, Y, Z, Lw, T, G, E, F, Z.position};
            // Screens out the no-value marker, since the bisection compares signs at both ends.
            if (!IsFiniteValue(EvaluateCruiseCandidateEndPosition(N, block)) ||
                !IsFiniteValue(EvaluateCruiseCandidateEndPosition(M, block)))
                continue;
            double x = 0.0;
            // Grows with the target position but never falls below position_.relative, so a target
            // at or below zero keeps a usable width.
            const double relWidth = std::fmax(Z.position * position_.relative, position_.relative);
            if (!BisectCruiseStartDuration(block, N, M, x, relWidth, kBisectionAbsWidth, kBisectionResidual)) continue;
            const double Yn = -(Y.acceleration * Y.acceleration + 2 * G * (F - Y.velocity));
            const double Zd = G * x * x + 2 * Y.acceleration * x + 2 * (Y.velocity - F);
            double Lj, t1;
            if (Yn != 0.0 && Zd != 0.0) {
                Lj = Yn / Zd;
                // The evaluator clamps Lj to stay defined; here a value outside the limits means
                // the solved x belongs to no real profile. Lj equal to G would divide by zero in
                // t1.
                if (Lj > jhi || Lj < jlo || Lj == G) continue;
                t1 = -(Lj * x + Y.acceleration) / (G - Lj);
            } else {
                Lj = G;
                t1 = x;
            }
            const double W = Lj * (Lj - E) * (Z.acceleration * Z.acceleration + 2 * E * (F - Z.velocity));
            if (W < 0.0) continue;
            const double t3 = (Lj * E * T - Lj * Z.acceleration + sigma * std::sqrt(W)) / (Lj * E);
            const double t4 = (t3 * Lj - E * T + Z.acceleration) / (Lj - E);
            double jerks[5] = {G, Lj, 0.0, Lj, E};
            double times[6] = {0.0, t1, x, t3, t4, T};
            // The phases were solved in the reversed frame, while the check below runs from S to
            // X.
            if (mirror) ReverseJerkSequence(times, jerks, 5);
            if (TryJerkSequence(jerks, times, 5, L, T, S, X)) return true;
        }
    }
    return false;
}
