/*
 * Decides whether a new trajectory sample can follow the last accepted one within the limits,
 * given the error bounds and tolerances. Both monitors route CheckStep and CheckTransition through
 * shared templates, which run the four static checks of the monitor class. CheckStep keeps the
 * accepted sample in last, and a rejected sample does not replace it. CheckTransition is const and
 * judges two samples handed to it.
 */
#include "axis/monitors/step_monitor.h"

#include "runtime/services/fatal.h"

namespace step {

// The error grows with the remainders only, so whole millions add no uncertainty: remainders of
// 0.25 and 0.5 give 0.75 * 2^-52.
BoundedValue PositionDifference(const KnotSample& n, const KnotSample& o) {
    const ExtendedPosition d = ExtendedPosition::Subtract(n.position, o.position);
    return {static_cast<double>(d.millions) * kUnitsPerMillion + d.remainder,
            kStepEpsilon * (std::fabs(n.position.remainder) + std::fabs(o.position.remainder))};
}

// The error is the velocity tolerance of both ends added up. For 101 after 100 with relV 0.001 and
// absV 0.05, the result is 1 with an error of 0.101 + 0.1 = 0.201.
BoundedValue VelocityDifference(const KnotSample& n, const KnotSample& o, const StepTolerances& t) {
    return {n.velocity - o.velocity,
            std::fmax(std::fabs(o.velocity * t.relV), t.absV) + std::fmax(std::fabs(n.velocity * t.relV), t.absV)};
}

BoundedValue AccelerationDifference(const KnotSample& n, const KnotSample& o, const StepTolerances& t) {
    return {n.acceleration - o.acceleration, std::fmax(std::fabs(o.acceleration * t.relA), t.absA) +
                                                 std::fmax(std::fabs(n.acceleration * t.relA), t.absA)};
}

// The smallest dx comes from holding the derivative at lo first and then at hi, the largest from
// the opposite order; the squared terms account for the switch that makes the rate change by dv.
// With lo -1, hi 1, dt 1, x0 0 and dv 0, dx may lie from -0.25 to 0.25. A dv outside lo * dt to hi
// * dt puts dmin above dmax, so it is rejected too unless the error bounds cover the gap.
bool IsReachable(BoundedValue lo, BoundedValue hi, BoundedValue dt, BoundedValue x0, BoundedValue dx,
                 BoundedValue dv) {
    const BoundedValue w = hi - lo;
    // The width w is a divisor below, so a zero or non-finite width gives no verdict and passes.
    if (w.value == 0.0 || !std::isfinite(w.value)) return true;
    const BoundedValue fromLo = dv - lo * dt;
    const BoundedValue fromHi = dv - hi * dt;
    const BoundedValue dmin = (Scaled(lo, 0.5) * dt) * dt + dt * x0 + Scaled(fromLo * fromLo, 0.5) / w;
    const BoundedValue dmax = (Scaled(hi, 0.5) * dt) * dt + dt * x0 - Scaled(fromHi * fromHi, 0.5) / w;
    if (dmin.Lower() > dx.Upper()) return false;
    if (dx.Lower() > dmax.Upper()) return false;
    return true;
}

}  // namespace step

namespace {

using namespace step;

KnotSample ToKnot(const MotionState1D& s) {
    KnotSample k;
    k.position = MakeExtendedPosition(s.position);
    k.velocity = s.velocity;
    k.acceleration = s.acceleration;
    return k;
}

bool AreIdentical(const KnotSample& n, const KnotSample& o) {
    return n.position.millions == o.position.millions && n.position.remainder == o.position.remainder &&
           n.velocity == o.velocity && n.acceleration == o.acceleration;
}

void RequireTolerances(const StepTolerances& t) {
    const double all[6] = {t.relV, t.relA, t.relJ, t.absV, t.absA, t.absJ};
    // The negated comparison catches a NaN tolerance as well as a negative one.
    for (double x : all)
        if (!(x >= 0.0)) RaiseFatal(kRaiseEmptyValue);
}

// The four checks in their order; the first failure rejects.
template <class Monitor>
bool RunChecks(const Monitor& m, BoundedValue dt, const KnotSample& n, const KnotSample& o) {
    return Monitor::CheckVelocityStep(n, dt, o, m.limits, m.tolerances) &&
           Monitor::CheckAccelerationStep(n, dt, o, m.limits, m.tolerances) &&
           Monitor::CheckDisplacementStep(n, dt, o, m.limits, m.tolerances) &&
           Monitor::CheckVelocityChangeStep(n, dt, o, m.limits, m.tolerances);
}

// A different state at zero time is judged as a step of 2^-52 s with at
// least that much uncertainty.
template <class Monitor>
bool Transition(const Monitor& m, BoundedValue dt, const KnotSample& n, const KnotSample& o) {
    if (dt.value != 0.0) return RunChecks(m, dt, n, o);
    if (AreIdentical(n, o)) return true;
    // The checks divide by dt, so zero cannot be used. With an error at least as large as dt, a
    // mean rate carries an error at least as large as its own value.
    return RunChecks(m, {kStepEpsilon, std::fmax(dt.error, kStepEpsilon)}, n, o);
}

template <class Monitor>
bool Step(Monitor& m, const MotionState1D& s, double dt) {
    // A non-finite sample could never be compared with again: refuse it and
    // keep the last good state.
    if (!IsMotionStateFinite(s)) return false;
    // The first sample has nothing to be compared with, so it is accepted before dt, limits or
    // tolerances are looked at.
    if (!m.hasState) {
        m.last = s;
        m.hasState = true;
        return true;
    }
    if (!std::isfinite(dt)) {
        m.Restart();
        return false;
    }
    const KnotSample n = ToKnot(s);
    const KnotSample o = ToKnot(m.last);
    RequireTolerances(m.tolerances);
    if (dt == 0.0) {
        if (!AreIdentical(n, o) && !m.CheckTransition({kStepEpsilon, kStepEpsilon}, n, o)) return false;
    } else if (!RunChecks(m, Sample(dt), n, o)) {
        return false;
    }
    // Reached only on acceptance. After a rejection the next sample is compared with the older
    // one, so the caller's dt must count from that one.
    m.last = s;
    return true;
}

}  // namespace

bool LimitBoxMonitor::CheckStep(const MotionState1D& s, double dt) { return Step(*this, s, dt); }

bool LimitBoxMonitor::CheckTransition(BoundedValue dt, const KnotSample& n, const KnotSample& o) const {
    return Transition(*this, dt, n, o);
}

// Tests the sampled velocity and also the mean over the step, which catches a position jump
// between acceptable velocities: 0.5 units in 0.1 s is a mean of 5.
bool LimitBoxMonitor::CheckVelocityStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                        const LimitBox& l, const StepTolerances& t) {
    const BoundedValue lo = Limit(l.vmin, t.relV, t.absV);
    const BoundedValue hi = Limit(l.vmax, t.relV, t.absV);
    return PossiblyInside(Sample(n.velocity), lo, hi) && PossiblyInside(PositionDifference(n, o) / dt, lo, hi);
}

// The box holds signed bounds, so unlike the limit set no band has to be picked by the direction
// of motion.
bool LimitBoxMonitor::CheckAccelerationStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                            const LimitBox& l, const StepTolerances& t) {
    const BoundedValue lo = Limit(l.amin, t.relA, t.absA);
    const BoundedValue hi = Limit(l.amax, t.relA, t.absA);
    return PossiblyInside(Sample(n.acceleration), lo, hi) &&
           PossiblyInside(VelocityDifference(n, o, t) / dt, lo, hi);
}

bool LimitBoxMonitor::CheckDisplacementStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                            const LimitBox& l, const StepTolerances& t) {
    return IsReachable(Limit(l.amin, t.relA, t.absA), Limit(l.amax, t.relA, t.absA), dt, Sample(o.velocity),
                       PositionDifference(n, o), VelocityDifference(n, o, t));
}

// The displacement test one derivative higher: acceleration is the rate and jerk its derivative.
bool LimitBoxMonitor::CheckVelocityChangeStep(const KnotSample& n, BoundedValue dt, const KnotSample& o,
                                              const LimitBox& l, const StepTolerances& t) {
    return IsReachable(Limit(l.jmin, t.relJ, t.absJ), Limit(l.jmax, t.relJ, t.absJ), dt, Sample(o.acceleration),
                       VelocityDifference(n, o, t), AccelerationDifference(n, o, t));
}

bool LimitSetMonitor::CheckStep(const MotionState1D& s, double dt) { return Step(*this, s, dt); }

bool LimitSetMonitor::CheckTransition(BoundedValue dt, const KnotSample& n, const KnotSample& o) const {
    return Transition(*this, dt, n, o);
}

// lastTime moves only with an accepted sample, in step with last. If the sample at 1 ms was
// accepted and the one at 2 ms rejected, a sample at 3 ms is judged over 2 ms.
bool LimitSetMonitor::CheckStepAtTime(const StampedMotionState1D& sample) {
    const double dt = hasTime ? SecondsBetween(lastTime, sample.timestamp) : 0.0;
    // The braces fill MotionState1D by position, so velocity and acceleration must come before
    // position.
    if (!CheckStep({sample.velocity, sample.acceleration, sample.position}, dt)) return false;
    lastTime = sample.timestamp;
    hasTime = true;
    return true;
}
