/*
 * Advances a one-dimensional motion under piecewise-constant jerk, and searches for the latest
 * moment in a step at which full jerk can give way to braking. Toward plans piecewise: it runs a
 * phase through PhaseRunner, then often calls itself on the state and time left.
 * SolveBlendSwitchTime builds candidates with ProgressAfterSwitch and judges them with
 * CheckSwitchCandidate, which leaves the planned stop and two residuals in a BlendSwitchCheck. The
 * search must read these right after a check, because the next one overwrites them. The formulas
 * need jmin below 0.
 */
#include "coordinated/planning/blend_progress_steps.h"

#include <algorithm>
#include <cmath>

#include "math/roots/roots.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// The absolute part serves bounds near 0, the relative part large ones: at a bound of 2000 a value
// may lie about 1e-5 off and still count as equal.
constexpr double kReachAbsolute = 1e-12;
constexpr double kReachRelative = 5e-9;
// A step that keeps splitting its rest ends here by holding its acceleration.
constexpr int kMaxPhaseDepth = 32;
constexpr int kSwitchIterations = 10;

bool Reaches(double x, double bound) {
    const double d = std::fabs(x - bound);
    if (d <= kReachAbsolute) return true;
    // Without the finite test an infinite x would make both sides infinite and count as reaching a
    // finite bound.
    return IsFiniteValue(x) && IsFiniteValue(bound) && d <= kReachRelative * std::fmax(std::fabs(x), std::fabs(bound));
}

// Beyond the bound and not within its tolerance.
bool Passes(double x, double bound) { return x > bound && !Reaches(x, bound); }

// The smallest root of c0 + c1 x + c2 x^2 at or above 0 (NaN when none).
double FirstNonNegativeRoot(double c0, double c1, double c2) {
    const double c[3] = {c0, c1, c2};
    double roots[2] = {NAN, NAN};
    uint32_t n = 0;
    if (SolveQuadraticRealRoots(c, 1e-15, false, true, roots, &n) != kRootsOk) return NAN;
    for (uint32_t i = 0; i < n; ++i)
        if (roots[i] >= 0) return roots[i];
    return NAN;
}

// Carries the state and the time left through a step. Once the record is full, further phases
// still move the state but are not recorded.
struct PhaseRunner {
    ProgressState s;
    ProgressPhases* phases;
    double left;

    // Runs min(t, left) seconds with the jerk.
    void Run(double jerk, double t) {
        t = std::clamp(t, 0.0, left);
        // A NaN duration comes through the clamp unchanged and is dropped here, as is an empty
        // phase.
        if (!(t > 0)) return;
        s = AdvanceProgressPhase(s, jerk, t);
        left -= t;
        if (phases && phases->count < ProgressPhases::kRoom) {
            phases->jerk[phases->count] = jerk;
            phases->duration[phases->count] = t;
            ++phases->count;
        }
    }
};

// `recovery` is the jerk that brings a negative acceleration back to 0 (the
// bounds' own jmax, kept when a phase holds the acceleration at amax).
ProgressState Toward(const ProgressState& from, double T, ProgressBounds B, double cap, double recovery,
                     ProgressPhases* phases, int depth) {
    if (!(T > 0)) return from;
    PhaseRunner r{from, phases, T};
    const auto rest = [&] { return Toward(r.s, r.left, B, cap, recovery, phases, depth + 1); };
    if (depth >= kMaxPhaseDepth) {
        r.Run(0.0, T);
        return r.s;
    }
    const double v = from.velocity, a = from.acceleration;
    const double jmin = B.jmin, jmax = B.jmax, vmax = B.vmax, amax = B.amax;
    // Above amax the first phase only brings the acceleration down: from 3 to an amax of 2 with
    // jmin -10 takes 0.1 s.
    if (Passes(a, amax)) {
        r.Run(jmin, (amax - a) / jmin);
        return rest();
    }
    // Velocity and acceleration at T if jmax ran for the whole step; the case split below rests on
    // them.
    const double vT = v + a * T + 0.5 * jmax * T * T;
    const double aT = a + jmax * T;
    const double dj = jmax - jmin;
    if (!Passes(vT, vmax)) {
        if (!Passes(aT, cap)) {
            r.Run(jmax, T);
            return r.s;
        }
        // Braking the acceleration from aT to cap would carry the velocity
        // past vmax: brake earlier, so that both arrive together.
        const bool overshoots = Passes(vT + (cap * cap - aT * aT) / (2.0 * jmin), vmax);
        const bool overAmax = Passes(aT, amax);
        double h = 0;
        if (overshoots) {
            if (jmax > 0) {
                // Solves for the peak acceleration from which braking to cap lands on vmax. With v
                // = a = cap = 0, vmax = 1, jerks of 1 and -1 and T = 1.2, the radicand is 4, jmax
                // runs for 1 s and h is 0.2. The step ends at velocity 0.68 and acceleration 0.8,
                // and the 0.32 still gained while braking makes up 1.
                const double radicand = dj * (cap * cap * jmax - a * a * jmin - 2.0 * (vmax - v) * jmax * jmin);
                if (radicand >= 0) h = T - (std::sqrt(radicand) - dj * a) / (dj * jmax);
            } else if (a > 0) {
                // With jmax 0 the acceleration stays at a until the braking starts, so the switch
                // time follows from a linear equation.
                h = T - (2.0 * (vmax - v) * jmin + a * a - cap * cap) / (2.0 * a * jmin);
            }
            h = std::fmax(h, 0.0);
        }
        // Braking must also last long enough for the acceleration to be back at amax by T; the
        // longer of the two times wins.
        if (overAmax) h = std::fmax(h, (amax - a - T * jmax) / (jmin - jmax));
        if (h > 0) {
            h = std::fmin(h, T);
            if (jmax > 0 && Passes(a + jmax * (T - h), amax)) {
                r.Run(jmax, std::fmax((amax - a) / jmax, 0.0));
                // The recursion then takes the jmax == 0 formulas, while recovery keeps the
                // original jerk for the divisions that need it.
                B.jmax = 0;  // the acceleration is held at amax
                return rest();
            }
            r.Run(jmax, T - h);
            r.Run(jmin, h);
            return r.s;
        }
        if (overshoots || overAmax) {
            // No earlier braking time came out above, so the braking is placed to bring the
            // acceleration to cap at T.
            const double braking = std::clamp((cap - a - T * jmax) / (jmin - jmax), 0.0, T);
            r.Run(jmax, T - braking);
            r.Run(jmin, braking);
            return r.s;
        }
        // The acceleration ends above cap, yet braking it down to cap after T still keeps the
        // velocity within vmax.
        r.Run(jmax, T);
        return r.s;
    }

    // Full jerk would pass vmax. Two-phase form: jmin for t1, then jmax to
    // arrive at vmax at T.
    double t1 = T;
    // From v + a T + jmin T^2 / 2 + dj (T - t1)^2 / 2 = vmax. With v = 0.9, a = 0, vmax = 1, T = 1
    // and jerks of 1 and -1 the radicand is 0.6 and t1 about 0.225. Without a positive radicand t1
    // stays T.
    if (const double radicand = (2.0 * (vmax - v - a * T) - jmin * T * T) / dj; radicand > 0)
        t1 = T - std::sqrt(radicand);
    t1 = std::clamp(t1, 0.0, T);
    if (Passes(aT + (jmin - jmax) * t1, cap)) {
        // Three phases: jmax, jmin, jmax, ending at vmax with acceleration cap.
        const double A = (cap - aT) / (jmin - jmax);
        if (A > 0 && A < T) {
            // A is the total jmin time that ends the acceleration at cap, C the jmax time before
            // it. For v = 0.9, a = cap = 0, vmax = 1, T = 1 and jerks of 1 and -1 this gives A =
            // 0.5, C = 0.35 and D = 0.15.
            double C = (vmax - v - T * a + dj * T * A - (dj * A * A + jmax * T * T) / 2.0) / (dj * A);
            double D = T - C - A;
            if (D < 0) {
                C += D;
                D = 0;
            }
            if (C >= 0 && C <= T && D <= T) {
                const ProgressState end =
                    AdvanceProgressPhase(AdvanceProgressPhase(AdvanceProgressPhase(from, jmax, C), jmin, A), jmax, D);
                // The trial is accepted only if it moves forward; otherwise the braking cases
                // below take over.
                if (end.position > from.position) {
                    r.Run(jmax, C);
                    r.Run(jmin, A);
                    r.Run(jmax, D);
                    return r.s;
                }
            }
        }
    }
    // A braking phase first, limited where the acceleration reaches amin and
    // where a recovery to acceleration 0 would end below velocity 0.
    const double g = std::fmax((B.amin - a) / jmin, 0.0);
    double rr = T;
    {
        const double aE = a + jmin * T;
        const double vE = v + a * T + 0.5 * jmin * T * T;
        if (aE < 0 && vE - aE * aE / (2.0 * recovery) < 0) {
            // Finds the jmin time after which a recovery to acceleration 0 ends exactly at
            // velocity 0. It divides by recovery because B.jmax may be 0 by now.
            const double root = FirstNonNegativeRoot(v - a * a / (2.0 * recovery), a - a * jmin / recovery,
                                                     0.5 * jmin - jmin * jmin / (2.0 * recovery));
            rr = root == root ? std::clamp(root, 0.0, T) : 0.0;
            if (rr <= kReachAbsolute) rr = 0;
        }
    }
    // Once t1 has run, full jerk over the rest arrives at vmax, and the tolerance in Passes keeps
    // rounding from sending the recursion here again.
    if (t1 <= std::fmin(rr, g)) {
        r.Run(jmin, t1);
        return rest();
    }
    if (g < rr) {
        r.Run(jmin, g);
        const double left = r.left;
        // The square root is the time jmax needs at the end to arrive at vmax from B.amin; the
        // hold fills what comes before it. If it exceeds the time left, Run gets a negative
        // duration and skips the hold.
        const double radicand = jmax > 0 ? 2.0 * (vmax - r.s.velocity - B.amin * left) / jmax : -1.0;
        r.Run(0.0, radicand >= 0 ? left - std::sqrt(radicand) : left);
        return rest();
    }
    if (rr > 0) {
        r.Run(jmin, rr);
        return rest();
    }
    if (a >= 0) {
        double hold = T;
        // No braking time is left, so the acceleration is held, keeping back the shorter of the
        // times jmax needs to build up cap or to reach vmax from rest.
        if (jmax > 0) hold = T - std::fmin(std::fabs(cap) / jmax, std::sqrt(2.0 * vmax / jmax));
        r.Run(0.0, hold > 0 ? hold : T);
        return rest();
    }
    r.Run(jmax, jmax > 0 ? std::fmin(T, -a / jmax) : T);
    return rest();
}

}  // namespace

// Horner form of p + v t + a t^2 / 2 + jerk t^3 / 6. From rest at position 0 with jerk 6, one
// second gives position 1, velocity 3 and acceleration 6.
ProgressState AdvanceProgressPhase(const ProgressState& s, double jerk, double t) {
    ProgressState q;
    q.position = s.position + t * (s.velocity + t * (s.acceleration / 2.0 + t * jerk * 0.16666666666666666));
    q.velocity = s.velocity + t * (s.acceleration + t * jerk / 2.0);
    q.acceleration = s.acceleration + t * jerk;
    return q;
}

ProgressState IntegrateProgressTowardLimit(const ProgressState& s, double T, const ProgressBounds& B, double cap,
                                           ProgressPhases* phases) {
    if (phases) phases->count = 0;
    // B.jmax goes in a second time as the recovery jerk, which must survive when Toward sets its
    // own copy to 0. The cap comes from the argument; B.accelerationCap is not read.
    return Toward(s, T, B, cap, B.jmax, phases, 0);
}

ProgressState ProgressAfterSwitch(const ProgressState& from, double J, double dt, const ProgressBounds& B,
                                  ProgressPhases* phases) {
    if (phases) phases->count = 0;
    const double jmin = B.jmin, jmax = B.jmax;
    PhaseRunner r{from, phases, dt};
    r.Run(jmax, J);
    double a = r.s.acceleration, v = r.s.velocity;
    double g = r.left;
    // Braking ends early where the acceleration would fall below B.amin; the time after it is held
    // or used for recovery.
    if (a + jmin * g < B.amin) g = std::fmax((B.amin - a) / jmin, 0.0);
    g = std::fmin(g, r.left);
    const double aE = a + jmin * g;
    const double vE = v + a * g + 0.5 * jmin * g * g;
    if (aE < 0 && vE - aE * aE / (2.0 * jmax) < 0) {
        // jmin for x, the acceleration held for g - x, then the recovery
        // with jmax ends at velocity 0.
        const double root = FirstNonNegativeRoot(v + a * g - a * a / (2.0 * jmax), jmin * g - a * jmin / jmax,
                                                 -0.5 * jmin - jmin * jmin / (2.0 * jmax));
        const double x = root == root && root < 2.0 * g ? root : 2.0 * g;
        // A root beyond g, or none at all, leaves no room for braking, so the jmin phase is
        // skipped.
        g = x > g ? 0.0 : x;
    }
    r.Run(jmin, g);
    a = r.s.acceleration;
    v = r.s.velocity;
    const double R = r.left;
    if (a < 0 && v + a * R - a * a / (2.0 * jmax) < 0) {
        // Holds until a jmax recovery just ends at velocity 0: v = 1, a = -1 and jmax = 1 give 0.5
        // s. The test for a < 0 also keeps v / a defined.
        r.Run(0.0, std::fmax(a / (2.0 * jmax) - v / a, 0.0));
        r.Run(jmax, r.left);
    } else {
        r.Run(0.0, R);
    }
    return r.s;
}

bool CheckSwitchCandidate(BlendSwitchCheck& c, const ProgressState& state, double tolerance) {
    // If no stop can be planned the residuals stay NaN, so the sign tests in the search fail and
    // it falls back to the midpoint.
    c.distanceResidual = NAN;
    c.timeResidual = NAN;
    if (!PlanVelocityTransitionIntoProfile({state.velocity, state.acceleration, 0.0}, {0.0, 0.0, 0.0},
                                           c.bounds.Box(), c.stop))
        return false;
    const double covered = c.stop.GetEndPosition();
    double d = c.pathLength - (state.position + covered);
    if (std::fabs(d) <= tolerance) d = 0;
    c.distanceResidual = d;
    // Marks a stop that does not reach the blend-in, where no arrival time exists to compare.
    c.timeResidual = 1e100;
    const double toBlendIn = c.blendIn - state.position;
    if (covered >= toBlendIn) {
        double t, v, a, j;
        if (!c.stop.EvaluateAtPosition(std::fmax(toBlendIn, 0.0), t, v, a, j)) return false;
        double residual = t - c.remaining;
        if (std::fabs(residual) <= tolerance) residual = 0;
        c.timeResidual = residual;
        if (residual < 0) return false;
    }
    return d >= 0;
}

bool SolveBlendSwitchTime(ProgressState& P, const ProgressState& current, const ProgressBounds& B, double dt,
                          double blendIn, double remaining, double pathLength) {
    if (current.position > blendIn) return false;
    BlendSwitchCheck c;
    c.bounds = B;
    c.pathLength = pathLength;
    c.blendIn = blendIn;
    c.remaining = remaining;
    if (CheckSwitchCandidate(c, P, 1e-12)) return true;
    double dHi = c.distanceResidual, tHi = c.timeResidual;
    const double vP = current.velocity, aP = current.acceleration;
    // Recovers the jmax time from P's acceleration: a gain of 0.6 in 0.01 s with jerks of 100 and
    // -100 gives 0.008 s.
    double upper = std::clamp((P.acceleration - aP - dt * B.jmin) / (B.jmax - B.jmin), 0.0, dt);
    double lower = 0;
    if (aP < 0 && aP * aP > 2.0 * B.jmax * (dt * aP + vP)) {
        // The shortest B.jmax time after which holding the acceleration to dt
        // still leaves a recovery to acceleration 0 at velocity >= 0.
        double N = FirstNonNegativeRoot(vP + aP * dt - aP * aP / (2.0 * B.jmax), B.jmax * dt - aP, -B.jmax);
        // Without a root N is made longer than dt, so the next test reports failure.
        if (!(N == N)) N = 2.0 * dt;
        if (dt * 1.0000000001 < N) return false;
        if (dt <= N) return true;
        if (N > 0) lower = N;
    }
    lower = std::clamp(std::fmax(lower, (B.amin - aP) / B.jmax), 0.0, dt);
    ProgressState best = ProgressAfterSwitch(current, lower, dt, B);
    if (!CheckSwitchCandidate(c, best, 1e-12) && !CheckSwitchCandidate(c, best, 1e-8)) {
        // Even the earliest switch fails, so the stop is planned from the current state itself.
        // That stop starts at position 0, hence current.position is added below.
        if (!CheckSwitchCandidate(c, current, 1e-8)) return false;
        // Braking at once along the stop that the test planned.
        double x, v, a, j;
        if (dt >= c.stop.GetEndTime()) {
            const MotionState1D e = c.stop.GetEndState();
            P = {e.velocity, e.acceleration, current.position + e.position};
        } else {
            c.stop.EvaluateAtTime(dt, x, v, a, j);
            P = {v, a, current.position + x};
        }
        return true;
    }
    double dLo = c.distanceResidual, tLo = c.timeResidual;
    // A residual of 0 at the lower end means a limit is already met exactly, so nothing is
    // searched.
    if (dLo != 0 && tLo != 0) {
        // lower passes the check and upper does not, throughout. Odd rounds bisect, so a full run
        // narrows the interval at least 32-fold.
        for (int i = 0; i < kSwitchIterations; ++i) {
            if (lower == upper) break;
            double candidate;
            if (i % 2) {
                candidate = 0.5 * (lower + upper);
            } else {
                candidate = upper;
                if (dHi < 0) candidate = lower + (upper - lower) * dLo / (dLo - dHi);
                if (tHi < 0)
                    candidate = std::fmin(candidate, tLo < 1000 ? lower + (upper - lower) * tLo / (tLo - tHi)
                                                                : 0.9 * (lower + upper));
                // Stepping 1% back towards lower makes a passing candidate likelier: for 0 to 0.01
                // with distance residuals 1 and -1, 0.005 becomes 0.00495.
                candidate = candidate >= upper ? 0.5 * (lower + upper) : lower + 0.99 * (candidate - lower);
            }
            const ProgressState s = ProgressAfterSwitch(current, candidate, dt, B);
            if (CheckSwitchCandidate(c, s, 1e-12)) {
                lower = candidate;
                dLo = c.distanceResidual;
                tLo = c.timeResidual;
                best = s;
                if (dLo == 0 || tLo == 0) break;
            } else {
                upper = candidate;
                dHi = c.distanceResidual;
                tHi = c.timeResidual;
            }
        }
    }
    // best is the state of the last lower end that passed, so running out of rounds still yields a
    // checked result.
    P = best;
    return true;
}
