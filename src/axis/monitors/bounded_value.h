// Doubles with an absolute error bound, and the bounded inputs of one step
// of a sampled trajectory. A step monitor rejects only what is certain
// after the error bounds and the configured tolerances are taken in.
#pragma once

#include <cmath>

#include "axis/planner/foundation/motion_state_1d.h"

inline constexpr double kStepEpsilon = 2.220446049250313e-16;  // 2^-52

struct BoundedValue {
    double value;
    double error;

    double Lower() const { return value - error; }
    double Upper() const { return value + error; }
};

// Relative velocity, acceleration, jerk, then absolute velocity,
// acceleration, jerk; all >= 0.
struct StepTolerances {
    double relV;
    double relA;
    double relJ;
    double absV;
    double absA;
    double absJ;
};

namespace step {

inline BoundedValue Sample(double x) { return {x, std::fabs(x * kStepEpsilon)}; }
inline BoundedValue Limit(double l, double rel, double abs) { return {l, std::fmax(std::fabs(l * rel), abs)}; }

inline BoundedValue operator+(BoundedValue a, BoundedValue b) { return {a.value + b.value, a.error + b.error}; }
inline BoundedValue operator-(BoundedValue a, BoundedValue b) { return {a.value - b.value, a.error + b.error}; }
inline BoundedValue operator-(BoundedValue a) { return {-a.value, a.error}; }
inline BoundedValue Abs(BoundedValue a) { return {std::fabs(a.value), a.error}; }
inline BoundedValue Scaled(BoundedValue a, double c) { return {c * a.value, std::fabs(c) * a.error}; }
inline BoundedValue operator*(BoundedValue a, BoundedValue b) {
    return {a.value * b.value, std::fabs(a.error * b.value) + std::fabs(a.value * b.error) + a.error * b.error};
}
inline BoundedValue operator/(BoundedValue a, BoundedValue b) {
    const double bb = b.value * b.value;
    if (b.error == 0.0 || bb == 0.0) return {a.value / b.value, a.error / std::fabs(b.value)};
    return {a.value / b.value, std::fabs(a.value * b.error / bb) + std::fabs(a.error / b.value)};
}

// Written as negated comparisons: a NaN never rejects.
inline bool PossiblyInside(BoundedValue x, BoundedValue lo, BoundedValue hi) {
    return !(lo.Lower() > x.Upper()) && !(x.Lower() > hi.Upper());
}

BoundedValue PositionDifference(const KnotSample& n, const KnotSample& o);
BoundedValue VelocityDifference(const KnotSample& n, const KnotSample& o, const StepTolerances& t);
BoundedValue AccelerationDifference(const KnotSample& n, const KnotSample& o, const StepTolerances& t);

// Whether a change dx over dt is reachable from the rate x0 when the rate's
// derivative stays in [lo, hi] while the rate changes by dv.
bool IsReachable(BoundedValue lo, BoundedValue hi, BoundedValue dt, BoundedValue x0, BoundedValue dx,
                 BoundedValue dv);

}  // namespace step
