// Small closed-form functions that the timeline solvers share: admissible
// bands, admissibility tests against bounds widened by a braking margin, the
// ranges into which limit events are clamped, the target points of the
// region-entry searches and the braking limit curve.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/foundation/timeline_limits.h"

// A closed interval; empty is (largest double, its negative).
struct Band {
    double lo;
    double hi;

    bool IsEmpty() const { return lo > hi; }
};
Band EmptyBand();

struct VelocityAccelerationDeceleration {
    double velocity;
    double acceleration;
    double deceleration;
};

struct TwoWindowRecord {
    double x0;
    double x1;
    double window1Low;
    double window1High;
    double window2Low;
    double window2High;
};

// One bound X on the value with the negative and positive second-rate limits.
struct BoundRecord {
    double X;
    double rLo;
    double rHi;
};

struct WindowRecord {
    double xLo;
    double xHi;
    double rLo;
    double rHi;
};

// A point of the phase plane with the kind the caller reports with it.
struct TargetPoint {
    double value = 0.0;
    double rate = 0.0;
    uint32_t kind = 0;
};

struct TargetPointList {
    TargetPoint points[2];
    uint32_t count = 0;

    void PushBack(const TargetPoint& p) { points[count++] = p; }
};

// (acceleration bound, piece) of the braking limit curve.
struct BrakingCurveBound {
    double bound = 0.0;
    uint32_t piece = 0;
};

// Braking curve pieces; odd pieces are the upper side, even their mirrors.
inline constexpr uint32_t kPieceReductionLower = 0;
inline constexpr uint32_t kPieceReductionUpper = 1;
inline constexpr uint32_t kPieceEndAccelerationLower = 2;
inline constexpr uint32_t kPieceBrakingBoundUpper = 3;
inline constexpr uint32_t kPieceBrakingBoundLower = 4;
inline constexpr uint32_t kPieceEndAccelerationUpper = 5;

// Acceleration bands at a velocity.
Band AccelerationBandAtVelocity(const LimitRecord& limits, double v);
Band AdmissibleAccelerationBand(const LimitRecord& limits, double v);
// Velocity bands at an acceleration.
Band VelocityBandAtAcceleration(const VelocityAccelerationDeceleration& limits, double x);
Band VelocityBandInWindows(const TwoWindowRecord& windows, double x);

// Admissibility of a state {x, x'} against bounds widened by the margin the
// rate needs to come to rest.
bool IsBelowUpperBound(const BoundRecord& bound, const PhasePlanePoint& state);
bool IsAboveLowerBound(const BoundRecord& bound, const PhasePlanePoint& state);
bool IsInsideWindow(const WindowRecord& window, const PhasePlanePoint& state);

// Braking window and margin.
// Inline, as StandstillReductionVelocity below: every braking candidate
// asks them.
inline PhasePlanePoint ClampToBrakingWindow(const BrakingLimits& limits, const PhasePlanePoint& p) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const auto clampInto = [](double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); };
    if (p.value < 0) return {p.value, clampInto(p.rate, -A, B)};
    if (p.value > 0) return {p.value, clampInto(p.rate, -B, A)};
    const double m = A < B ? B : A;
    return {p.value, clampInto(p.rate, -m, m)};
}
Band BrakingMargin(const BrakingLimits& limits);

// Ranges into which the velocity of a found limit event is clamped.
Band UpperEventVelocityRange(const LimitBox& box);
Band LowerEventVelocityRange(const LimitBox& box);
Band UpperBoxEventVelocityRange(const UpperLimitBox& box);

// Target points of the region-entry searches; each answers at most one point.
TargetPointList PassingPointUpper(const PhasePlaneState& motion, double X);
TargetPointList PassingPointLower(const PhasePlaneState& motion, double X);
// Inline: every approach that cannot reach its bound asks it.
inline TargetPointList PeakMeetingPoint(const PhasePlaneState& motion, double X, double rateLimit, uint32_t kind) {
    const double radicand = motion.rate * motion.rate / 2 + (X - motion.value) * rateLimit;
    if (radicand < 0) RaiseEmptyValue();
    const double g = std::sqrt(radicand);
    TargetPointList l;
    l.PushBack({(g * g - motion.rate * motion.rate) / (2 * rateLimit) + motion.value, g, kind});
    return l;
}
// The motion against the braking parabola that ends at (X, 0): with the
// negative limit jmin the last crossing (kind 3), with the positive limit jmax
// the first (kind 2).
TargetPointList UpperBoundParabolaIntersection(const PhasePlaneState& motion, double X, double jmin);
TargetPointList LowerBoundParabolaIntersection(const PhasePlaneState& motion, double X, double jmax);
TargetPointList RegionEntryPoint(const PhasePlaneState& motion, double X, double rHi);
TargetPointList RegionEntryPoint(const PhasePlaneState& motion, const BoundRecord& bound);

// The braking limit curve, upper side, and its lower-side twin.
BrakingCurveBound BrakingLimitCurve(double v, const BrakingLimits& limits);
BrakingCurveBound LowerBrakingLimitCurve(double v, const BrakingLimits& limits);
std::optional<BrakingCurveBound> IsAboveBrakingCurve(double v, double a, const BrakingLimits& limits);
std::optional<BrakingCurveBound> IsBelowLowerBrakingCurve(double v, double a, const BrakingLimits& limits);
// IsAboveBrakingCurve(v, a, limits).has_value(), inline with the curve's
// plain pieces in place: most states the braking steps ask about lie inside
// and need no phase. IsBelowLowerBrakingCurve is the same of (-v, -a).
inline bool AboveBrakingCurve(double v, double a, const BrakingLimits& limits) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double J = limits.jerk;
    if (a > 0 && v < 0 && A < B && (B * B - A * A) / (-2 * J) <= v) return v > (a * a - A * A) / (-2 * J);
    if (B <= A) return a > (v >= 0 ? A : B);
    if (v >= 0) return a > A;
    return a > BrakingLimitCurve(v, limits).bound;
}
TargetPointList BrakingSwitchCandidates(const PhasePlanePoint& state, const BrakingLimits& limits);
TargetPointList BrakingSwitchCandidates(const PhasePlanePoint& state, const ApproachLimits& brakingForm);
inline PhasePlanePoint StandstillReductionVelocity(const BrakingLimits& limits) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    if (A >= B) return {0.0, 0.0};
    return {(B * B - A * A) / (-2 * limits.jerk), 0.0};
}

// BrakingSwitchCandidates, inline in the braking approach, which asks it
// every round.
namespace bands_detail {

inline TargetPointList One(double value, double rate, uint32_t kind) {
    TargetPointList l;
    l.PushBack({value, rate, kind});
    return l;
}

inline TargetPointList BrakingSwitchCandidates(const PhasePlanePoint& state, const BrakingLimits& limits) {
    const double v = state.value;
    const double a = state.rate;
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double J = limits.jerk;
    // Velocity at which the acceleration reaches x under the jerk J.
    auto f = [&](double x) { return v + (x * x - a * a) / (2 * J); };
    TargetPointList l;
    if (A < B) {
        if (f(A) >= 0) return One(f(A), A, kPieceEndAccelerationUpper);
        // StandstillReductionVelocity: A < B here
        if (f(B) <= (B * B - A * A) / (-2 * J)) return One(f(B), B, kPieceBrakingBoundUpper);
        // The rising parabola from (v, a) meets the falling one that ends at (0, A).
        const double radicand = (A * A + a * a) / 2 - v * J;
        if (radicand < 0) RaiseEmptyValue();
        const double g = std::sqrt(radicand);
        return One(f(g), g, kPieceReductionUpper);
    }
    if (A == B) return One(f(A), A, f(A) >= 0 ? kPieceEndAccelerationUpper : kPieceBrakingBoundUpper);
    if (f(B) < 0) l.PushBack({f(B), B, kPieceBrakingBoundUpper});
    if (f(A) >= 0) l.PushBack({f(A), A, kPieceEndAccelerationUpper});
    return l;
}

}  // namespace bands_detail
// Piece of the four-valued braking case.
uint32_t BrakingPieceOfCase(uint32_t brakingCase);

// The last phase of a knot range.
StateSegmentRef LastPhaseView(KnotRange range);

// The three values that follow the record's first.
LimitTriple CopyLimitTriple(const LimitRecord& record);
