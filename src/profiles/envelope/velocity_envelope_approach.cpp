// Simulation of the fastest approach to the envelope over a distance D: a
// short run of constant-jerk phases that pushes the state towards the top
// state while following the envelope's boundaries, cut exactly at D, and its
// two refinements on the lower boundary.
#include <cmath>

#include "profiles/envelope/velocity_envelope.h"
#include "profiles/envelope/velocity_envelope_detail.h"
#include "runtime/services/fatal.h"

using namespace envelope_detail;

namespace {

constexpr double kCoverTol = 1e-8;
constexpr double kStateTol = 1e-10;
constexpr double kEqualTol = 1e-12;
constexpr double kAboveTol = 1e-10;
constexpr double kDistanceTol = 1e-10;
// Each step halves the bracket, so three steps leave an eighth of it. The refinements return a
// state that was checked against D, not the exact optimum.
constexpr int kRefineSteps = 3;
// FollowPieceUp draws its ramp curve a little past the acceleration cap.
constexpr double kRampReach = 1.1;

// The ramp curve under jerk J through (v, a): v - a^2/(2J) + a^2/(2J).
EnvelopePiece RampCurve(double v, double a, double J, double from, double to) {
    // The constant term is the velocity the ramp has at acceleration 0. For v = 3, a = 2, J = 1
    // the curve is 1 + x^2/2, which gives 3 again at x = 2. A negative J turns the parabola
    // downwards.
    return {v - a * a / (2.0 * J), 0.0, 1.0 / (2.0 * J), from, to};
}

}  // namespace

// Runs S down under jerk -j until it meets P or the top velocity. True means S stands at that
// meeting point. False has two meanings: either S is untouched because P does not apply, or S has
// been moved to the lower end of the run without a meeting, from where the next piece to the left
// carries on.
bool FollowPieceDown(MotionState1D& S, const LimitBox& box, const EnvelopePiece& P, EnvelopeState top, double j) {
    if (!P.Covers(S.acceleration, kCoverTol)) return false;
    const double v = S.velocity, a = S.acceleration;
    // With positive acceleration the velocity still grows by a^2/(2j) while the acceleration is
    // taken down to 0, so the comparison is made against the top velocity less that gain. With a =
    // 2 and j = 1 the run has to begin 2 below the top.
    if (!(v > P.ValueAt(a) || (a <= 0.0 && v > top.velocity) ||
          (a > 0.0 && v > top.velocity - a * a / (2.0 * j))))
        return false;
    const MotionState1D saved = S;
    // The run ends at whichever comes first on the way down: the piece's left end, the braking
    // limit or the top state's acceleration.
    const double L = std::fmax(std::fmax(P.begin, box.amin), top.acceleration);
    const double h = (a - L) / j;
    if (!(h > 0.0)) return false;
    AdvanceByTime(S, h, -j);
    // Overwrites the integrated value, so that rounding cannot push S off the piece's end when
    // coverage is tested here and for the next piece.
    S.acceleration = L;
    if (!P.Covers(L, kCoverTol)) RaiseFatal(kRaiseEmptyValue);
    // Still on or above the piece or the top velocity at L: there is no meeting to look for, and S
    // stays at L for the following piece.
    if (!(P.ValueAt(L) > S.velocity && S.velocity < top.velocity)) return false;
    // Where the -j ramp meets the piece or the top velocity.
    const EnvelopePiece X = RampCurve(S.velocity, S.acceleration, -j, box.amax, box.amin);
    const std::optional<double> x = X.FirstIntersection(P, kCoverTol);
    const QuadraticRootsInRange zr = SolveQuadraticInRange(top.velocity, X.c0, X.c1, X.c2, box.amin, box.amax, kCoverTol);
    if (!x && zr.count == 0) return false;
    // The smaller acceleration is the later point of a falling ramp, so both limits are met there.
    // A crossing that was not found is replaced by the start acceleration, which leaves the choice
    // to the other one.
    const double g = std::fmin(x.value_or(saved.acceleration), zr.count > 0 ? zr.roots[0] : saved.acceleration);
    // The run to L was only a probe; the state is rewound and advanced again, so position and
    // velocity belong to the shorter time.
    S = saved;
    AdvanceByTime(S, (saved.acceleration - g) / j, -j);
    return true;
}

// Counterpart of FollowPieceDown under jerk +j, for a state on or below both P and the top
// velocity. True means S was stopped at a limit. On false S is either unchanged or already at the
// smaller of cap and P.end, ready for the next piece to the right.
bool FollowPieceUp(MotionState1D& S, double cap, const EnvelopePiece& P, EnvelopeState top, double j) {
    if (!P.Covers(S.acceleration, kCoverTol) || !LeWithin(S.velocity, P.ValueAt(S.acceleration), kEqualTol) ||
        !LeWithin(S.velocity, top.velocity, kEqualTol))
        return false;
    const MotionState1D saved = S;
    AdvanceByTime(S, (std::fmin(cap, P.end) - S.acceleration) / j, j);
    // No limit was crossed on the way to the piece's end. S deliberately keeps the advanced state.
    if ((!P.Covers(S.acceleration, kCoverTol) || LeWithin(S.velocity, P.ValueAt(S.acceleration), kEqualTol)) &&
        LeWithin(S.velocity, top.velocity, kEqualTol))
        return false;
    // Where the +j ramp leaves the piece or reaches the top velocity.
    const EnvelopePiece C = RampCurve(S.velocity, S.acceleration, j, saved.acceleration, kRampReach * cap);
    const std::optional<double> x = C.LastIntersection(P, kCoverTol);
    const QuadraticRootsInRange zr = SolveQuadraticInRange(top.velocity, C.c0, C.c1, C.c2, std::fmin(C.begin, C.end),
                                                           std::fmax(C.begin, C.end), kCoverTol);
    // A +j ramp loses velocity below acceleration 0 and gains it above, so the last root is the
    // crossing where the top velocity is reached from below.
    const std::optional<double> z = zr.count > 0 ? std::optional<double>(zr.roots[zr.count - 1]) : std::nullopt;
    double g;
    // A top velocity crossing at negative acceleration lies on the falling branch and does not
    // limit the climb when the piece is met as well. With x = 1.2 and z = 0.8 the ramp stops at
    // 0.8; with z = -0.8 it goes on to 1.2.
    if (x)
        g = (z && *z >= 0.0) ? std::fmin(*x, *z) : *x;
    else
        g = z.value_or(0.0);
    S = saved;
    AdvanceByTime(S, (g - saved.acceleration) / j, j);
    // Checks the chosen point, including the fallback acceleration 0, and undoes the move if it
    // still lies above a limit.
    if ((P.Covers(g, kCoverTol) && GtBeyond(S.velocity, P.ValueAt(g), kAboveTol)) ||
        GtBeyond(S.velocity, top.velocity, kAboveTol)) {
        S = saved;
        return false;
    }
    return true;
}

// Runs the phases in a fixed order, each starting from the state the previous one left. True means
// that the sequence was completed; false means that it was cut at D, or that no deceleration was
// available to lose surplus velocity.
bool VelocityEnvelope::SimulateApproach(MotionState1D& S, const LimitBox& box, double cap, EnvelopeState top,
                                        double D, double j) const {
    const double amin = box.amin;
    // Down to the acceleration cap.
    if (S.acceleration > cap) {
        const MotionState1D before = S;
        AdvanceByTime(S, (S.acceleration - cap) / j, -j);
        // The cut needs the state before the phase and that phase's own jerk, which is why every
        // such check keeps its own copy of S.
        if (ExceedsDistance(S.position, D)) {
            StopAtDistance(S, before, -j, D);
            return false;
        }
    }
    // Braking along the boundary.
    if (S.acceleration > amin && (!ContainsState(VelocityAccelerationOf(S), kStateTol, kStateTol) ||
                                  S.velocity > top.velocity)) {
        bool taken = false;
        // From the highest accelerations down, because the acceleration falls during this phase
        // and an untaken piece hands S on at its left end.
        for (uint32_t i = upper.Count(); i-- > 0 && !taken;) {
            const MotionState1D before = S;
            taken = FollowPieceDown(S, box, upper[i], top, j);
            if (ExceedsDistance(S.position, D)) {
                StopAtDistance(S, before, -j, D);
                return false;
            }
        }
        // Velocity at acceleration 0 of the +j curve that ends in the top state. FollowPieceDown
        // does not go below the top acceleration, so states at or below it that lie above this
        // curve are brought down here.
        const double topRamp = top.velocity - top.acceleration * top.acceleration / (2.0 * j);
        if (!taken && S.acceleration > amin && LeWithin(S.acceleration, top.acceleration, kEqualTol) &&
            S.velocity > topRamp + S.acceleration * S.acceleration / (2.0 * j)) {
            const double t = (S.acceleration - amin) / j;
            const double E = S.velocity + S.acceleration * t - j * t * t / 2.0;
            // Top (10, 0), j = 1, amin = -1: from (12, 0) the ramp arrives at amin with E = 11.5,
            // above the curve's 10.5, so it runs in full and one time unit of constant
            // deceleration follows. From (10.5, 0) E is 10, so the ramp has to stop earlier, where
            // both curves meet, at about -0.71.
            if (topRamp + amin * amin / (2.0 * j) <= E) {
                AdvanceByTime(S, t, -j);
                S.acceleration = amin;
            } else {
                const EnvelopePiece R = RampCurve(S.velocity, S.acceleration, -j, box.amax, amin);
                const EnvelopePiece A = RampCurve(top.velocity, top.acceleration, j, top.acceleration, amin);
                const double x = R.FirstIntersection(A, kCoverTol).value_or(amin);
                AdvanceByTime(S, (S.acceleration - x) / j, -j);
            }
        }
    }
    // Up to amin.
    if (amin > S.acceleration) {
        const MotionState1D before = S;
        AdvanceByTime(S, (amin - S.acceleration) / j, j);
        if (ExceedsDistance(S.position, D)) {
            StopAtDistance(S, before, j, D);
            return false;
        }
    }
    // Constant deceleration onto the top state's ramp curve.
    if (IsNearlyEqual(S.acceleration, amin, kEqualTol, kEqualTol)) {
        // Velocity on the top state's +j curve at the present acceleration; leaving the
        // deceleration there lets the next phase end at the top velocity.
        const double W = top.velocity + (S.acceleration * S.acceleration - top.acceleration * top.acceleration) / (2.0 * j);
        if (GeWithin(S.velocity, W, kEqualTol)) {
            // Without acceleration the velocity cannot change, and the division below would be by
            // zero.
            if (std::fabs(S.acceleration) <= kEqualTol) return false;
            const MotionState1D before = S;
            AdvanceByTime(S, (W - S.velocity) / S.acceleration, 0.0);
            if (ExceedsDistance(S.position, D)) {
                StopAtDistance(S, before, 0.0, D);
                return false;
            }
        }
    }
    // Up to the top state's acceleration.
    if (top.acceleration > S.acceleration) {
        const MotionState1D before = S;
        AdvanceByTime(S, (top.acceleration - S.acceleration) / j, j);
        if (ExceedsDistance(S.position, D)) {
            StopAtDistance(S, before, j, D);
            return false;
        }
    }
    // Onto the lower boundary.
    if (!lower.Covers(S.acceleration, kCoverTol) || GeWithin(S.velocity, lower.ValueAt(S.acceleration), kEqualTol))
        return true;
    const EnvelopePiece C = RampCurve(S.velocity, S.acceleration, j, S.acceleration, 0.0);
    const std::optional<double> x = C.FirstIntersection(lower, kCoverTol);
    const QuadraticRootsInRange zr = SolveQuadraticInRange(0.0, C.c0, C.c1, C.c2, std::fmin(C.begin, C.end),
                                                           std::fmax(C.begin, C.end), kCoverTol);
    const std::optional<double> z = zr.count > 0 ? std::optional<double>(zr.roots[0]) : std::nullopt;
    double g;
    if (x)
        g = (z && *z >= 0.0) ? std::fmin(*x, *z) : *x;
    else
        g = z.value_or(S.acceleration);
    const MotionState1D before = S;
    AdvanceByTime(S, (g - S.acceleration) / j, j);
    if (!ExceedsDistance(S.position, D)) return true;
    StopAtDistance(S, before, j, D);
    return false;
}

// True means that S has been placed at distance D; false means that the motion ended before it,
// with S left at the point reached.
bool VelocityEnvelope::CheckCruiseToTop(MotionState1D& S, const LimitBox& box, EnvelopeState top, double D,
                                        double j) const {
    const double aHi = AccelerationCeiling(box);
    // Below the braking parabola while braking or backwards: first onto the lower boundary.
    if (LtBeyond(S.velocity, S.acceleration * S.acceleration / (2.0 * j), kStateTol) &&
        (LtBeyond(S.acceleration, 0.0, kEqualTol) || LtBeyond(S.velocity, 0.0, kEqualTol))) {
        const EnvelopePiece C = RampCurve(S.velocity, S.acceleration, j, S.acceleration, 0.0);
        if (const std::optional<double> x = C.FirstIntersection(lower, kCoverTol)) {
            const MotionState1D before = S;
            AdvanceByTime(S, (*x - S.acceleration) / j, j);
            if (ExceedsDistance(S.position, D)) {
                StopAtDistance(S, before, j, D);
                return true;
            }
            return false;
        }
    }
    bool taken = false;
    // Here the acceleration rises, so the pieces are taken from left to right, the reverse of the
    // braking loop.
    for (uint32_t i = 0; i < upper.Count() && !taken; ++i) {
        const MotionState1D before = S;
        taken = FollowPieceUp(S, aHi, upper[i], top, j);
        if (ExceedsDistance(S.position, D)) {
            StopAtDistance(S, before, j, D);
            return true;
        }
    }
    // Only a state that got to the ceiling without being stopped by a piece or the top velocity
    // may go on at constant acceleration.
    if (!IsNearlyEqual(S.acceleration, aHi, kEqualTol, kEqualTol)) return false;
    if (taken) return false;
    // A ceiling of 0 means constant velocity, so the remaining distance changes only the position,
    // and the division by the acceleration below is avoided.
    if (std::fabs(S.acceleration) <= kEqualTol) {
        S.position = D;
        return true;
    }
    // Constant acceleration at the ceiling up to the top velocity.
    const double w = std::fmin(UpperVelocityAt(aHi).value_or(top.velocity), top.velocity);
    const MotionState1D before = S;
    AdvanceByTime(S, (w - S.velocity) / S.acceleration, 0.0);
    if (ExceedsDistance(S.position, D)) {
        StopAtDistance(S, before, 0.0, D);
        return true;
    }
    return false;
}

// Bisects the end velocity at the top state's fixed acceleration, between the lower boundary and
// the top velocity. Gives nothing if even the lower boundary's state needs more than D.
std::optional<MotionState1D> VelocityEnvelope::RefineOnLowerBoundary(EnvelopeState s, const LimitBox& box,
                                                                     EnvelopeState top, double D) const {
    if (!lower.Covers(top.acceleration, kCoverTol)) return std::nullopt;
    const double f = lower.ValueAt(top.acceleration);
    ThreePhaseProfile p;
    if (!PlanTransition(s, {f, top.acceleration}, box, p)) return std::nullopt;
    double dist = CoveredDistance(p);
    if (GtBeyond(dist, D, kDistanceTol)) return std::nullopt;
    MotionState1D best{p.EndRecord().velocity, p.EndRecord().acceleration, dist};
    double lo = f, hi = top.velocity;
    // lo is a velocity whose transition fits into D, and best is the end state of the last one
    // that fitted. Between 2 and 10 the trials are 6, 8 and 9 if all fit; the upper end itself is
    // not tried. A failed plan ends the search but keeps best.
    for (int step = 0; step < kRefineSteps; ++step) {
        const double m = (lo + hi) / 2.0;
        if (!PlanTransition(s, {m, top.acceleration}, box, p)) break;
        dist = CoveredDistance(p);
        if (dist <= D) {
            best = {p.EndRecord().velocity, p.EndRecord().acceleration, dist};
            lo = m;
        } else {
            hi = m;
        }
    }
    return best;
}

// Starts from a full stop and moves the target along the lower boundary towards acceleration c, so
// velocity and acceleration change together. For c = -2 the trials are -1, -1.5 and -1.75 as long
// as each fits.
std::optional<MotionState1D> VelocityEnvelope::RefineStopTarget(EnvelopeState s, const LimitBox& box, double c,
                                                                double D) const {
    ThreePhaseProfile p;
    if (!PlanTransition(s, {0.0, 0.0}, box, p)) return std::nullopt;
    if (GtBeyond(p.GetEndPosition(), D, kDistanceTol)) return std::nullopt;
    MotionState1D best = p.GetEndState();
    double lo = 0.0, hi = c;
    for (int step = 0; step < kRefineSteps; ++step) {
        const double m = (lo + hi) / 2.0;
        if (!lower.Covers(m, kCoverTol)) break;
        if (!PlanTransition(s, {lower.ValueAt(m), m}, box, p)) break;
        if (p.GetEndPosition() <= D) {
            best = p.GetEndState();
            lo = m;
        } else {
            hi = m;
        }
    }
    return best;
}

// Tries progressively weaker methods and returns the first success. top is also an output: once
// the first simulation fails, it is replaced by the box's own top state.
ApproachResult VelocityEnvelope::PlanApproach(EnvelopeState s, const LimitBox& box, double A1, EnvelopeState& top,
                                              double D, double j) const {
    const double aHi = AccelerationCeiling(box);
    const MotionState1D start{s.velocity, s.acceleration, 0.0};
    MotionState1D S = start;
    if (SimulateApproach(S, box, aHi, top, D, j)) return {S, true};

    // The old top acceleration is kept, since it decides below whether the replacement changed
    // anything and bounds the search intervals.
    const double h = top.acceleration;
    top = GetTopState(box);
    // The failed simulation has moved S, so the second one must begin from the start state again.
    S = start;
    // With the same top acceleration the search is confined to the range between A1 and h, cut to
    // what the lower boundary and the ceiling allow.
    if (top.acceleration == h) {
        const AccelerationInterval J{std::fmax(std::fmin(A1, h), lower.begin), std::fmin(std::fmax(A1, h), aHi)};
        if (const std::optional<EnvelopeState> B = SearchBoundaryState(J, J, D, start, top.velocity, box))
            return {{B->velocity, B->acceleration, D}, true};
    }
    if (SimulateApproach(S, box, aHi, top, D, j)) {
        const AccelerationInterval I1{std::fmin(top.acceleration, 0.0), std::fmax(top.acceleration, 0.0)};
        const AccelerationInterval I2{std::fmin(h, S.acceleration), std::fmax(h, S.acceleration)};
        if (const std::optional<EnvelopeState> B = SearchBoundaryState(I2, I1, D, start, top.velocity, box))
            return {{B->velocity, B->acceleration, D}, true};
    }
    // The stop target is tried only when the state on the lower boundary at the top acceleration
    // gives no result.
    std::optional<MotionState1D> Q = RefineOnLowerBoundary(s, box, top, D);
    if (!Q) Q = RefineStopTarget(s, box, top.acceleration, D);
    if (Q) return {*Q, true};
    // The flag marks the failure; S is the state in which the second simulation ended.
    return {S, false};
}
