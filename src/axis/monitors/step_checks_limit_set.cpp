/*
 * Judges one step between two trajectory samples against symmetric velocity and jerk limits and
 * separate acceleration and deceleration limits. Which of the latter two applies depends on the
 * direction of motion. The mean acceleration over a step therefore gets the directional band only
 * once a reversal inside the step is ruled out, and the symmetric band otherwise. The checks keep
 * no state: n is the new sample, o the old one.
 */
#include <cmath>

#include "axis/monitors/step_monitor.h"

namespace {

using namespace step;

// Speeding up and braking swap sides with the sign of the velocity. With acceleration 2 and
// deceleration 5, v > 0 gives [-5, 2], v < 0 gives [-2, 5] and v = 0 gives [-5, 5].
AccelerationBand DirectionBand(double v, const LimitSet& l) {
    if (v > 0.0) return {-l.deceleration, l.acceleration};
    if (v < 0.0) return {-l.acceleration, l.deceleration};
    const double m = std::fmax(l.acceleration, l.deceleration);
    return {-m, m};
}

AccelerationBand SymmetricBand(const LimitSet& l) {
    const double m = std::fmax(l.acceleration, l.deceleration);
    return {-m, m};
}

BoundedValue JerkLow(const LimitSet& l, const StepTolerances& t) { return Limit(-l.jerk, t.relJ, t.absJ); }
BoundedValue JerkHigh(const LimitSet& l, const StepTolerances& t) { return Limit(l.jerk, t.relJ, t.absJ); }

bool IsInBand(BoundedValue x, AccelerationBand b, const StepTolerances& t) {
    return PossiblyInside(x, Limit(b.lo, t.relA, t.absA), Limit(b.hi, t.relA, t.absA));
}

}  // namespace

// A displacement of +0 has a clear sign bit, so two negative velocities without movement count as
// reversed and lead to the symmetric band.
bool IsDirectionReversed(const KnotSample& n, const KnotSample& o) {
    const ExtendedPosition d = ExtendedPosition::Subtract(n.position, o.position);
    const double displacement = static_cast<double>(d.millions) * kUnitsPerMillion + d.remainder;
    const bool newSign = std::signbit(n.velocity);
    return std::signbit(o.velocity) != newSign || std::signbit(displacement) != newSign;
}

// Rules out a zero crossing when both speeds together exceed what the jerk limits can remove and
// rebuild within dt. With jerk limits of -10 and 10, dt 0.1, no acceleration and velocity 1 at
// both ends, that is 2 against 0.05 + 0.05. The caller has already made sure that both velocities
// have the same sign.
bool IsReversalExcludedByJerk(const KnotSample& n, double dt, const KnotSample& o, BoundedValue jlo,
                              BoundedValue jhi) {
    const bool forward = !(n.velocity < 0.0);
    const BoundedValue p = forward ? jhi : jlo;
    const BoundedValue q = forward ? jlo : jhi;
    if (std::isinf(p.value) && std::isinf(q.value)) return false;
    const BoundedValue t = Sample(dt);
    const BoundedValue a1 = (Scaled(q, 0.5) * t) * t + Sample(o.acceleration) * t;
    const BoundedValue a2 = (Scaled(p, 0.5) * t) * t + (-Sample(n.acceleration)) * t;
    return (Abs(Sample(o.velocity)) + Abs(Sample(n.velocity))).Lower() > (Abs(a1) + Abs(a2)).Upper();
}

// Adds the time to bring the old acceleration to zero and the time to build the new one from zero:
// 3 at both ends with jerk 10 needs 0.6 s. In a shorter dt the acceleration cannot touch zero, so
// the velocity changes in one direction only and cannot dip through zero between two values of
// equal sign.
bool IsAccelerationSignKept(const KnotSample& n, BoundedValue dt, const KnotSample& o, BoundedValue jlo,
                            BoundedValue jhi) {
    const BoundedValue e = o.acceleration >= 0.0 ? jlo : jhi;
    const BoundedValue f = n.acceleration >= 0.0 ? jhi : jlo;
    if (std::isinf(e.value) && std::isinf(f.value)) return false;
    const BoundedValue tz = (-Sample(o.acceleration)) / e + Sample(n.acceleration) / f;
    return tz.Lower() > dt.Upper();
}

bool IsReversalExcludedByAcceleration(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitSet& l,
                                      double relA, double absA) {
    const double m = std::fmax(l.acceleration, l.deceleration);
    const double dOld = o.velocity > 0.0 ? -l.deceleration : (o.velocity < 0.0 ? l.deceleration : -m);
    const double aNew = n.velocity > 0.0 ? l.acceleration : (n.velocity < 0.0 ? -l.acceleration : m);
    if (std::isinf(dOld) && std::isinf(aNew)) return false;
    const BoundedValue tz =
        (-Sample(o.velocity)) / Limit(dOld, relA, absA) + Sample(n.velocity) / Limit(aNew, relA, absA);
    return dt.Upper() < tz.Lower();
}

AccelerationBand MeanAccelerationBand(const KnotSample& n, BoundedValue dt, const KnotSample& o, const LimitSet& l,
                                      const StepTolerances& t) {
    if (n.velocity != 0.0 && o.velocity != 0.0 && !IsDirectionReversed(n, o)) {
        const BoundedValue jlo = JerkLow(l, t);
        const BoundedValue jhi = JerkHigh(l, t);
        if (IsReversalExcludedByJerk(n, dt.value, o, jlo, jhi) || IsAccelerationSignKept(n, dt, o, jlo, jhi) ||
            IsReversalExcludedByAcceleration(n, dt, o, l, t.relA, t.absA))
            return DirectionBand(n.velocity, l);
    }
    return SymmetricBand(l);
}

bool LimitSetMonitor::CheckVelocityStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                        const LimitSet& l, const StepTolerances& t) {
    const BoundedValue lo = Limit(-l.velocity, t.relV, t.absV);
    const BoundedValue hi = Limit(l.velocity, t.relV, t.absV);
    return PossiblyInside(Sample(n.velocity), lo, hi) && PossiblyInside(PositionDifference(n, o) / dt, lo, hi);
}

bool LimitSetMonitor::CheckAccelerationStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                            const LimitSet& l, const StepTolerances& t) {
    // The sampled acceleration belongs to one instant, so the sign of n.velocity picks its band;
    // the mean spans the step and needs the reversal tests.
    if (!IsInBand(Sample(n.acceleration), DirectionBand(n.velocity, l), t)) return false;
    return IsInBand(VelocityDifference(n, o, t) / dt, MeanAccelerationBand(n, dt, o, l, t), t);
}

bool LimitSetMonitor::CheckDisplacementStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                            const LimitSet& l, const StepTolerances& t) {
    const AccelerationBand b = MeanAccelerationBand(n, dt, o, l, t);
    return IsReachable(Limit(b.lo, t.relA, t.absA), Limit(b.hi, t.relA, t.absA), dt, Sample(o.velocity),
                       PositionDifference(n, o), VelocityDifference(n, o, t));
}

bool LimitSetMonitor::CheckVelocityChangeStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                              const LimitSet& l, const StepTolerances& t) {
    return IsReachable(JerkLow(l, t), JerkHigh(l, t), dt, Sample(o.acceleration), VelocityDifference(n, o, t),
                       AccelerationDifference(n, o, t));
}
