// One-dimensional motion states on the extended-precision position, and the
// closed-form integrators that advance them along one phase of constant jerk
// or constant acceleration.
#pragma once

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/planner_fatal.h"

struct JerkState {
    double velocity = 0.0;
    double acceleration = 0.0;
    ExtendedPosition position;

    // Advances over t seconds with jerk j (t may be negative); returns the
    // new velocity.
    double Advance(double t, double j) { return Advance(t, j, j / 6); }
    // The same with j / 6 given: an evaluation integrating one phase from
    // both ends divides once.
    double Advance(double t, double j, double sixth) {
        const double v = velocity;
        const double a = acceleration;
        position.AddDouble(((sixth * t + a / 2) * t + v) * t);
        velocity = (j / 2 * t + a) * t + v;
        acceleration = t * j + a;
        return velocity;
    }
};

// The state that the planner evaluates and returns; the head of every knot.
struct KnotSample {
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
};

// One phase of constant jerk j until the acceleration equals a1. The caller
// gives j the sign that points from the start acceleration to a1.
inline KnotSample AdvanceWithJerkToAcceleration(const KnotSample& s, double a1, double j) {
    const double a0 = s.acceleration;
    const double v0 = s.velocity;
    const double t = (a1 - a0) / j;
    KnotSample r;
    r.position = s.position;
    r.position.AddDouble(a0 / 2 * t * t + v0 * t + (a1 - a0) / 6 * t * t);
    r.velocity = (a1 - a0) * (a1 + a0) / (2 * j) + v0;
    r.acceleration = a1;
    return r;
}

// Constant acceleration until the velocity equals v1; an acceleration that
// is 0 or points away from v1 is a broken invariant of the caller.
inline KnotSample AdvanceWithAccelerationToVelocity(const KnotSample& s, double v1) {
    const double a0 = s.acceleration;
    const double v0 = s.velocity;
    if (a0 == 0 || (v1 > v0 && a0 <= 0) || (v1 < v0 && a0 >= 0)) RaiseImpossibleAlternative();
    if (v1 == v0) return s;
    KnotSample r;
    r.position = s.position;
    r.position.AddDouble((v1 - v0) * (v1 + v0) / (2 * a0));
    r.velocity = v1;
    r.acceleration = a0;
    return r;
}

// Integrates the position over t with jerk j; velocity and acceleration are
// the pair the caller has already computed.
inline KnotSample AdvancePositionWithJerk(const KnotSample& s, double t, double j, double velocity,
                                          double acceleration) {
    KnotSample r;
    r.position = s.position;
    r.position.AddDouble(((j / 6 * t + s.acceleration / 2) * t + s.velocity) * t);
    r.velocity = velocity;
    r.acceleration = acceleration;
    return r;
}
