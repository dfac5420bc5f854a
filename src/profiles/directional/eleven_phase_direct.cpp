// The patterns that go straight to the target: one jerk phase, two opposite
// jerk phases, a cruise at the velocity limit, three jerk phases.
#include <cmath>

#include "profiles/directional/directional_transition.h"
#include "profiles/directional/eleven_phase.h"
#include "profiles/numeric_deps.h"
#include "profiles/point_to_point/point_to_point_cases.h"
#include "profiles/directional/transition_feasibility.h"

using detail::kEpsilon;

namespace {

constexpr double kVelocityAbsTol = 1e-10;
constexpr double kVelocityRelTol = 5e-11;
// Match tolerances of the closed-form durations.
constexpr double kCoarseMatch = 5e-5;
// Not an acceptance limit: a root this close only keeps the position form worth trying.
constexpr double kNearMatch = 0.005;
constexpr double kFineMatch = 5e-13;
constexpr double kJunctionMatch = 5e-15;
constexpr double kAccelerationDigits = 1e-15;
constexpr double kVelocityDigits = 1e-14;
constexpr double kDiscriminantDigits = 1e-10;
constexpr double kRealPartOverImaginary = 1e-4;
constexpr double kCruiseSlack = 1e-6;
constexpr double kEndMatchTol = 1e-10;
constexpr double kRangeTol = 1e-10;

// Lowering the count discards the phases appended since b0 was read; the strategies do this before
// trying another candidate or giving up.
void Undo(const PhaseBuffer& b, uint32_t b0) { *b.count = b0; }

// Sets the position alone, because AppendClosingPhase already writes the target's velocity and
// acceleration into the record it appends.
bool Finish(const PhaseBuffer& b, const MotionState1D& t) {
    b.EndRecord().position = t.position;
    return true;
}

}  // namespace

namespace detail {

// The absolute slack of 1e-10 serves small velocities; the relative one takes over once |v + vmax|
// exceeds 2 and gives about 1e-7 near 1000. Without the infinity test an infinite v against a
// finite limit would compare as inf <= inf and pass.
bool AtMostVmax(double v, double vmax) {
    if (v <= vmax + kVelocityAbsTol) return true;
    return v != INFINITY && vmax != -INFINITY && v <= vmax + kVelocityRelTol * std::fabs(v + vmax);
}

// Mirror of AtMostVmax; here it is v = -infinity that has to be kept from passing through the
// relative slack.
bool AtLeastVmin(double v, double vmin) {
    if (v >= vmin - kVelocityAbsTol) return true;
    return vmin != INFINITY && v != -INFINITY && v >= vmin - kVelocityRelTol * std::fabs(v + vmin);
}

// Both rounding bounds are taken off the difference first, and what remains may be at most k times
// |p + y|. For p = 1 and y = 1.001 without bounds, the rest of 0.001 passes k = 0.005, whose limit
// is about 0.01, but fails k = 5e-13. Because the scale is the sum, k permits a relative
// difference of about 2k.
bool MatchesWithinRounding(double p, double y, double beta, double ey, double k) {
    const double diff = std::fabs(p - y) - beta - ey;
    return diff <= 0.0 || diff <= k * std::fabs(p + y);
}

// Coefficients come highest power first: {2, 3, 1} at t = 2 gives 7, then 15. The bound grows
// along with the value from the error of t, the rounding of the coefficients and the error carried
// over from the previous step.
double HornerWithBound(const double* c, int degree, double t, double dt, double& beta) {
    // A constant has no c[1], so the general start below would read past the array.
    if (degree == 0) {
        beta = 0.0;
        return c[0];
    }
    double q = c[0] * t + c[1];
    beta = kEpsilon * std::fabs(c[0] * t) + std::fabs(c[0]) * dt + kEpsilon * std::fabs(c[1]);
    for (int k = 2; k <= degree; ++k) {
        // The new value waits in qn because the bound still needs the previous q.
        const double qn = q * t + c[k];
        beta = std::fabs(beta * t) + std::fabs(q * dt) + beta * dt + kEpsilon * std::fabs(c[k]);
        q = qn;
    }
    return q;
}

// Needs at least one phase: with a count of 0 the unsigned subtraction would wrap around. Callers
// append just before.
bool CheckLastPhase(const PhaseBuffer& b, const DirectionalLimitBox& box) {
    const uint32_t i = b.Count() - 1;
    return CheckTransitionFeasible(PointOf(b.records[i]), PointOf(b.records[i + 1]), b.records[i].jerk, box,
                                   PlannerTolerance);
}

// A duration that is zero, negative or NaN appends nothing and still counts as success, so a
// pattern simply loses that phase. After a failed check the phase stays in the buffer and the
// caller has to undo it.
bool AppendChecked(const PhaseBuffer& b, double d, double j, const DirectionalLimitBox& box) {
    if (!(d > 0.0)) return true;
    b.AppendPhaseByJerk(d, j, false);
    return CheckLastPhase(b, box);
}

// Like AppendChecked, but the end velocity and acceleration are the given values instead of
// integrated ones, which keeps rounding out of the final state. Only the position is integrated.
bool AppendClosingPhase(const PhaseBuffer& b, double d, double j, double aEnd, double vEnd,
                        const DirectionalLimitBox& box) {
    if (!(d > 0.0)) return true;
    const PhaseRecord& e = b.EndRecord();
    // Has to be computed before the append, while e is still the start of the phase. With j = 6, d
    // = 1, acceleration 2, velocity 3 and position 4 the result is 1 + 1 + 3 + 4 = 9.
    const double x = ((j / 6.0 * d + e.acceleration / 2.0) * d + e.velocity) * d + e.position;
    b.AppendPhase(d, j, aEnd, vEnd, x, false);
    return CheckLastPhase(b, box);
}

}  // namespace detail

using detail::AppendChecked;
using detail::AppendClosingPhase;
using detail::HornerWithBound;
using detail::MatchesWithinRounding;

// One duration has to satisfy three equations, for acceleration, velocity and position. The
// duration is taken from each equation in turn and checked against the other two, because rounding
// can make one of them a poor source. Only jmax is tried; a move with falling acceleration is
// reached through the mirrored problem.
bool TrySingleJerkPhase(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double j = box.jmax;
    const double dx = T.position - E.position;
    const double eyV = std::fabs(T.velocity) * kEpsilon;
    const double eyA = std::fabs(T.acceleration) * kEpsilon;
    const double eyX = (std::fabs(T.position) + std::fabs(E.position)) * kEpsilon;
    const double cv[3] = {j / 2.0, E.acceleration, E.velocity};
    const double cx[4] = {j / 6.0, E.acceleration / 2.0, E.velocity, 0.0};
    const double ca[2] = {j, E.acceleration};
    auto append = [&](double t) {
        if (AppendClosingPhase(b, t, j, T.acceleration, T.velocity, box)) return Finish(b, T);
        Undo(b, b0);
        return false;
    };

    // From acceleration 0 to 2 with jerk 4 the phase lasts 0.5. A negative time means that rising
    // jerk cannot lead to the target acceleration.
    const double t = (T.acceleration - E.acceleration) / j;
    if (t < 0.0) return false;
    double bv, bx;
    const double pv = HornerWithBound(cv, 2, t, 0.0, bv);
    const double px = HornerWithBound(cx, 3, t, 0.0, bx);
    // For nearly equal accelerations t is the difference of almost identical numbers, so a coarse
    // mismatch proves nothing and the other two equations get their turn.
    const bool sameAcceleration = IsNearlyEqual(E.acceleration, T.acceleration, 1e-10, 0.0);
    if (!MatchesWithinRounding(pv, T.velocity, bv, eyV, kCoarseMatch) && !sameAcceleration) return false;
    if (!MatchesWithinRounding(px, dx, bx, eyX, kCoarseMatch) && !sameAcceleration) return false;
    if (MatchesWithinRounding(pv, T.velocity, bv, eyV, kFineMatch) &&
        MatchesWithinRounding(px, dx, bx, eyX, kFineMatch) && append(t))
        return true;

    const double aE = E.acceleration, aT = T.acceleration;
    if (aT == 0.0 && aE == 0.0) return false;
    // When rounding is under 1e-15 of the acceleration difference, t was already accurate and its
    // failure is final. From -1 to 1 the ratio is about 2.2e-16 and the search stops; from 1 to
    // 1.1 it is about 4.7e-15 and the search goes on.
    if (aT != aE && (std::fabs(aE * kEpsilon) + std::fabs(aT * kEpsilon)) / std::fabs(aT - aE) < kAccelerationDigits)
        return false;

    double roots[3];
    // Coefficients are passed constant term first. This is the velocity equation, (vE - vT) + aE*t
    // + j/2*t^2 = 0, so the cubic coefficient is 0.
    uint32_t n = CubicRealRoots(E.velocity - T.velocity, aE, j / 2.0, 0.0, 0.0, true, true, roots);
    for (uint32_t i = 0; i < n; ++i) {
        const double r = roots[i];
        if (!(r > 0.0)) continue;
        double ba, bp;
        const double pa = HornerWithBound(ca, 1, r, 0.0, ba);
        const double pp = HornerWithBound(cx, 3, r, 0.0, bp);
        if (MatchesWithinRounding(pa, aT, ba, eyA, kFineMatch) && MatchesWithinRounding(pp, dx, bp, eyX, kFineMatch) &&
            append(r))
            return true;
    }
    // The same attempt with the position equation, whose roots are then checked against
    // acceleration and velocity.
    n = CubicRealRoots(E.position - T.position, E.velocity, aE / 2.0, j / 6.0, 0.0, true, true, roots);
    for (uint32_t i = 0; i < n; ++i) {
        const double r = roots[i];
        if (!(r > 0.0)) continue;
        double ba, bv2;
        const double pa = HornerWithBound(ca, 1, r, 0.0, ba);
        const double pv2 = HornerWithBound(cv, 2, r, 0.0, bv2);
        if (MatchesWithinRounding(pa, aT, ba, eyA, kFineMatch) &&
            MatchesWithinRounding(pv2, T.velocity, bv2, eyV, kFineMatch) && append(r))
            return true;
    }
    return false;
}

namespace {

// Junction of a two-phase plan computed forward from E and backward from T,
// with error bounds.
struct Junction {
    double aF, aB, vF, vB, xF, xB;        // positions as offsets from xE
    double baF, baB, bvF, bvB, bxF, bxB;  // their rounding bounds
};

// Runs from E forward with jerk s for t1 and from T backward with jerk r for t2; a valid plan
// makes both sides meet in acceleration, velocity and position. Going backward negates the odd
// powers of time, hence the signs in the B arrays: aT = 0, r = -1 and t2 = 2 give aB = 2.
Junction JunctionOf(const PhaseRecord& E, const MotionState1D& T, double s, double r, double t1, double t2,
                    double d1, double d2) {
    Junction J{};
    const double caF[2] = {s, E.acceleration};
    const double cvF[3] = {s / 2.0, E.acceleration, E.velocity};
    const double cxF[4] = {s / 6.0, E.acceleration / 2.0, E.velocity, 0.0};
    const double caB[2] = {-r, T.acceleration};
    const double cvB[3] = {r / 2.0, -T.acceleration, T.velocity};
    const double cxB[4] = {-r / 6.0, T.acceleration / 2.0, -T.velocity, T.position - E.position};
    J.aF = HornerWithBound(caF, 1, t1, d1, J.baF);
    J.vF = HornerWithBound(cvF, 2, t1, d1, J.bvF);
    J.xF = HornerWithBound(cxF, 3, t1, d1, J.bxF);
    J.aB = HornerWithBound(caB, 1, t2, d2, J.baB);
    J.vB = HornerWithBound(cvB, 2, t2, d2, J.bvB);
    J.xB = HornerWithBound(cxB, 3, t2, d2, J.bxB);
    return J;
}

}  // namespace

// The unknown is the total duration D. A velocity equation is solved for it first; the position
// equation follows only if rounding may have spoiled the first result. In both forms the quantity
// that was not solved for decides whether a root is accepted.
bool TryTwoJerkPhases(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box, bool risingFirst) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double s = risingFirst ? box.jmax : box.jmin;
    const double r = risingFirst ? box.jmin : box.jmax;
    const double aE = E.acceleration, aT = T.acceleration, vE = E.velocity, vT = T.velocity;
    const double eyX = (std::fabs(T.position) + std::fabs(E.position)) * kEpsilon;
    bool near = false;

    // kind 0: velocity form (junction positions decide); kind 1: position form.
    auto tryRoots = [&](const ComplexRoot* roots, uint32_t n, int kind) {
        for (uint32_t i = 0; i < n; ++i) {
            const double re = roots[i].re, im = roots[i].im;
            // One root of each conjugate pair is enough, so negative imaginary parts are skipped.
            // Roots with an imaginary part are not dropped outright, since rounding can split a
            // double real root; their real part is used and has to pass stricter tests below.
            if (im < 0.0 || re < kRealPartOverImaginary * im || re <= 0.0) continue;
            const double D = re;
            const double dD = std::fabs(D * kEpsilon);
            // Follows from t1 + t2 = D and s*t1 + r*t2 = aT - aE. With s = 1, r = -1, equal
            // accelerations and D = 2, both phases last 1.
            const double t1 = (aE - aT + r * D) / (r - s);
            const double t2 = D - t1;
            const double d1 = (std::fabs((aE - aT) * kEpsilon) + std::fabs(r) * dD) / std::fabs(r - s);
            const double d2 = d1 + dD;
            if (!(t1 > 0.0 && t2 > 0.0)) continue;
            const Junction J = JunctionOf(E, T, s, r, t1, t2, d1, d2);
            const bool posFine = MatchesWithinRounding(J.xF, J.xB, J.bxF + J.bxB, eyX, kFineMatch);
            const bool velFine = MatchesWithinRounding(J.vF, J.vB, J.bvF + J.bvB, std::fabs(J.vB) * kEpsilon,
                                                       kind == 0 ? kJunctionMatch : kFineMatch);
            const bool accJunction = MatchesWithinRounding(J.aF, J.aB, J.baF + J.baB, std::fabs(J.aB) * kEpsilon,
                                                           kJunctionMatch);
            bool accept;
            if (kind == 0) {
                if (MatchesWithinRounding(J.xF, J.xB, J.bxF + J.bxB, eyX, kNearMatch)) near = true;
                // The velocity form makes the velocities meet by construction, so the position is
                // the independent test. For a complex root that no longer holds, and acceleration
                // and velocity have to meet as well.
                accept = posFine && (im == 0.0 || (accJunction && velFine));
            } else {
                const bool posJunction = MatchesWithinRounding(J.xF, J.xB, J.bxF + J.bxB, eyX, kJunctionMatch);
                // The roles are exchanged: the position was solved for, so the velocity decides.
                accept = velFine && (im == 0.0 || (accJunction && posJunction));
            }
            if (!accept) continue;
            if (AppendChecked(b, t1, s, box) && AppendClosingPhase(b, t2, r, aT, vT, box)) return Finish(b, T);
            Undo(b, b0);
        }
        return false;
    };

    ComplexRoot roots[3];
    // Quadratic in D, passed with cubic coefficient 0. For s = 1, r = -1, zero accelerations and a
    // velocity gain of 1 it reads 4 - D^2 = 0, so D = 2.
    uint32_t n = CubicComplexRoots(2.0 * (r - s) * (vE - vT) + (aT - aE) * (aT - aE), 2.0 * (aE * r - s * aT),
                                   r * s, 0.0, 0.0, true, roots);
    if (tryRoots(roots, n, 0)) return true;

    // True when the rounding of both velocities is below 1e-14 of their difference, as for 1 and
    // 2, or when both are 0. The velocity equation then had accurate input.
    const bool tinyVelocityChange =
        (vT != vE && (std::fabs(vT * kEpsilon) + std::fabs(vE * kEpsilon)) / std::fabs(vT - vE) < kVelocityDigits) ||
        (vT == 0.0 && vE == 0.0);
    if (!near && tinyVelocityChange) {
        // The discriminant of the quadratic above is 4*(s - r)*g, and gamma bounds the rounding
        // error of g. If g is accurate as well and no root came near the target position, the
        // position form has nothing to add and the attempt ends.
        const double g = 2.0 * s * r * (vE - vT) + (s * aT * aT - r * aE * aE);
        const double gamma = (std::fabs(vT * kEpsilon) + std::fabs(vE * kEpsilon)) * std::fabs(2.0 * s * r) +
                             std::fabs(s * aT * aT * kEpsilon) + std::fabs(r * aE * aE * kEpsilon);
        if ((g == 0.0 && gamma == 0.0) || gamma / std::fabs(g) < kDiscriminantDigits) return false;
    }
    // Cubic in D from the position equation. With s = 1, r = -1, zero accelerations, vE = 0 and a
    // distance of 1, c3 = 3 and c0 = -24, so D = 2.
    const double rs2 = (r - s) * (r - s);
    const double c3 = (r - 2.0 * s) * s * r;
    const double c2 = 3.0 * ((r - 2.0 * s) * aE * r + s * s * aT);
    const double c1 = -3.0 * ((aT - aE) * (aT - aE) * s - 2.0 * rs2 * vE);
    const double c0 = 6.0 * rs2 * (E.position - T.position) + (aT - aE) * (aT - aE) * (aT - aE);
    n = CubicComplexRoots(c0, c1, c2, c3, 0.0, true, roots);
    return tryRoots(roots, n, 1);
}

// Joins a transition to vmax, a cruise and a transition to the target, where the cruise takes up
// whatever distance the two transitions leave.
CruiseAnswer TryCruiseAtLimit(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    // The cruise time divides by vmax, and the cruise has to move forward.
    if (box.vmax <= 0.0) return CruiseAnswer::NotApplicable;
    FivePhaseProfile first, second;
    const PhaseBuffer f = first.Buffer(), g = second.Buffer();
    if (!PlanDirectionalVelocityTransition(f, {E.velocity, E.acceleration, 0.0}, {box.vmax, 0.0, 0.0}, box))
        return CruiseAnswer::NotApplicable;
    const double d1 = first.GetEndPosition() - first.GetStartPosition();
    const double dx = T.position - E.position;
    // Without backward motion a first transition that already overshoots cannot be made good, so
    // the second one need not be planned.
    if (box.vmin >= 0.0 && d1 > dx + kCruiseSlack) return CruiseAnswer::NotApplicable;
    if (!PlanDirectionalVelocityTransition(g, {box.vmax, 0.0, 0.0}, T, box)) return CruiseAnswer::NotApplicable;
    const double d2 = second.GetEndPosition() - second.GetStartPosition();
    // With dx = 10, d1 = 3 and d2 = 2, a distance of 5 remains, which takes 2.5 at vmax = 2. A
    // negative rest means vmax cannot be reached and left again within the distance.
    const double c = dx - d1 - d2;
    if (c < 0.0) return CruiseAnswer::NotApplicable;

    *b.count = b0;
    if (!b.AppendProfile(kAppendRelative, f)) return CruiseAnswer::NotApplicable;
    if (c > 0.0) {
        if (b.Count() >= b.capacity) return CruiseAnswer::NotApplicable;
        const PhaseRecord& e = b.EndRecord();
        b.AppendPhase(c / box.vmax, 0.0, 0.0, box.vmax, c + e.position, false);
    }
    if (!b.AppendProfile(kAppendRelative, g)) return CruiseAnswer::NotApplicable;
    Finish(b, T);

    // Sums the backward travel, 0 or negative, of bringing the start to rest and of leaving rest
    // for the target. With c = 5 and back = -1 the plan is taken at once; with c = 0.5 it is only
    // a candidate that must compete with the other patterns.
    double back = 0.0;
    FivePhaseProfile excursion;
    const PhaseBuffer x = excursion.Buffer();
    if (E.velocity < 0.0 || E.acceleration < 0.0) {
        if (PlanDirectionalVelocityTransition(x, {E.velocity, E.acceleration, 0.0}, {0.0, 0.0, 0.0}, box))
            back += std::fmin(excursion.GetEndPosition() - excursion.GetStartPosition(), 0.0);
    }
    if (T.velocity < 0.0 || T.acceleration > 0.0) {
        if (PlanDirectionalVelocityTransition(x, {0.0, 0.0, 0.0}, T, box))
            back += std::fmin(excursion.GetEndPosition() - excursion.GetStartPosition(), 0.0);
    }
    return c + back > 0.0 ? CruiseAnswer::Take : CruiseAnswer::Candidate;
}

// Tries the candidate durations for rising, falling and closing jerk in the order given and
// returns the first that passes, without comparing end times. Each rejected candidate is undone,
// so the next one starts from E again.
bool TryThreeJerkPhases(const PhaseBuffer& b, const MotionState1D& T, const DirectionalLimitBox& box) {
    const uint32_t b0 = b.Count();
    const PhaseRecord E = b.EndRecord();
    const double C = box.jmax, n = box.jmin;
    const double aT = T.acceleration, vE = E.velocity, vT = T.velocity;
    const double dx = T.position - E.position;
    const double D = aT - E.acceleration;

    ThreeJerkPhaseDurations candidates[4];
    const uint32_t count = ThreeJerkPhaseCandidates({vE, E.acceleration, E.position}, T, n, C, candidates);
    for (uint32_t i = 0; i < count; ++i) {
        const double N = candidates[i].rise, L = candidates[i].fall, M = candidates[i].close;
        const bool approximate = candidates[i].approximate;
        if (!AppendChecked(b, N, C, box) || !AppendChecked(b, L, n, box)) {
            Undo(b, b0);
            continue;
        }
        // Approximate durations are integrated to the end and the result compared with the target.
        // The others go through AppendClosingPhase, which writes the target's velocity and
        // acceleration directly and so shows no such difference.
        if (approximate) {
            if (!AppendChecked(b, M, C, box)) {
                Undo(b, b0);
                continue;
            }
            double xs = 1.0, vs = 1.0;
            // The tolerance grows with the largest excursion from E but is never scaled below 1:
            // an excursion of 1000 turns 1e-10 into 1e-7.
            for (uint32_t k = b0 + 1; k <= b.Count(); ++k) {
                xs = std::fmax(xs, std::fabs(b.records[k].position - E.position));
                vs = std::fmax(vs, std::fabs(b.records[k].velocity - vE));
            }
            const PhaseRecord& e = b.EndRecord();
            if (!IsNearlyEqual(e.position - E.position, dx, kEndMatchTol, kEndMatchTol * xs) ||
                !IsNearlyEqual(e.velocity, vT, kEndMatchTol, kEndMatchTol * vs) ||
                !IsNearlyEqual(e.acceleration, aT, kEndMatchTol, kEndMatchTol * std::fmax(1.0, std::fabs(D)))) {
                Undo(b, b0);
                continue;
            }
        } else if (!AppendClosingPhase(b, M, C, aT, vT, box)) {
            Undo(b, b0);
            continue;
        }
        // Replaces the integrated end values by the target's, so that the tolerated difference
        // does not reach the plan.
        PhaseRecord& e = b.EndRecord();
        e.position = T.position;
        e.velocity = vT;
        e.acceleration = aT;
        // Judges the finished candidate as a whole; the index b0 + 1 leaves out the records that
        // were there before this attempt.
        if (ProfileView(b).ExceedsVelocityRange(box.vmin, box.vmax, b0 + 1, kRangeTol, kRangeTol)) {
            Undo(b, b0);
            continue;
        }
        return true;
    }
    return false;
}
