/*
 * Computes closed-form limits in the phase plane of a value and its rate, mainly velocity against
 * acceleration: which states a set of limits admits, and where a motion meets them. Many answers
 * rest on one parabola, value = turning value + rate² / (2 * second rate), evaluated directly or
 * handed to the root and intersection helpers. Several lower-side functions negate the arguments,
 * ask the upper side and negate its answer. No state is kept between calls; an impossible request
 * gives an empty band or list, or raises.
 */
#include "axis/planner/timeline/bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "axis/planner/foundation/planner_fatal.h"

namespace {

constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// These two keep a limit of zero or of the wrong sign from dividing by zero or flipping a
// parabola. A margin of 4 / (2 * -kTiny) becomes minus infinity, so a value rising at rate 2 then
// passes no finite upper bound.
double NegativeRate(double r) { return r < 0 ? r : -kTiny; }
double PositiveRate(double r) { return r > 0 ? r : kTiny; }

// First root >= 0 of the rates with which the parabola passes X; a parabola
// that never passes X is a broken invariant of the caller.
std::optional<double> FirstNonNegativeRate(const PhasePlaneState& s, double X) {
    RootList w = VelocitiesAtPosition(s, X);
    if (w.count == 0) RaiseEmptyValue();
    for (uint32_t i = 0; i < w.count; ++i) {
        if (w.roots[i] >= 0) return w.roots[i];
    }
    return std::nullopt;
}

TargetPointList One(double value, double rate, uint32_t kind) {
    TargetPointList l;
    l.PushBack({value, rate, kind});
    return l;
}

uint32_t LowerPiece(uint32_t upperPiece) {
    switch (upperPiece) {
        case kPieceReductionUpper: return kPieceReductionLower;
        case kPieceBrakingBoundUpper: return kPieceBrakingBoundLower;
        case kPieceEndAccelerationUpper: return kPieceEndAccelerationLower;
        default: TrapUnreachable();
    }
}

}  // namespace

Band EmptyBand() { return Band{kLargest, -kLargest}; }

Band AccelerationBandAtVelocity(const LimitRecord& limits, double v) {
    // An unknown velocity admits nothing.
    if (!(v <= limits.velocity && v >= -limits.velocity)) return EmptyBand();
    // Acceleration means gaining speed and deceleration losing it, so they swap sides with the
    // sign of v. Limits 2 and 3 give [-3, 2] for v > 0, [-2, 3] for v < 0 and [-3, 3] at
    // standstill.
    if (v < 0) return Band{-limits.acceleration, limits.deceleration};
    if (v > 0) return Band{-limits.deceleration, limits.acceleration};
    const double m = std::max(limits.acceleration, limits.deceleration);
    return Band{-m, m};
}

Band AdmissibleAccelerationBand(const LimitRecord& limits, double v) {
    if (v < 0) {
        Band b = AdmissibleAccelerationBand(limits, -v);
        return Band{-b.hi, -b.lo};
    }
    Band b = AccelerationBandAtVelocity(limits, v);
    // Has to precede the root searches: above V the parabola through (V, 0) is not met, and
    // FirstNonNegativeRate would raise instead of this returning an empty band.
    if (b.IsEmpty()) return b;
    const double V = limits.velocity;
    const double A = limits.acceleration;
    const double J = PositiveRate(limits.jerk);
    // The largest acceleration the jerk can still bring to 0 before V.
    if (std::optional<double> w1 = FirstNonNegativeRate({V, 0.0, -J}, v)) b.hi = std::min(b.hi, *w1);
    // The same towards -V. With V = 10, J = 1 and v = 9.5, w1 is sqrt(2 * 0.5) = 1 and cuts an
    // upper end of 2 to 1, while w2 is about 6.2 and leaves a lower end of -3 alone.
    if (std::optional<double> w2 = FirstNonNegativeRate({-V, 0.0, J}, v)) b.lo = std::max(b.lo, -*w2);
    if (v == 0) return Band{std::max(b.lo, -A), std::min(b.hi, A)};
    // The deceleration from which the jerk still returns to -A by standstill.
    if (std::optional<double> w3 = FirstNonNegativeRate({0.0, -A, J}, v)) b.lo = std::max(b.lo, -*w3);
    return b;
}

Band VelocityBandAtAcceleration(const VelocityAccelerationDeceleration& limits, double x) {
    const double m = std::max(limits.acceleration, limits.deceleration);
    if (!(x >= -m && x <= m)) return EmptyBand();
    Band b{-limits.velocity, limits.velocity};
    // Beyond the acceleration bound only braking is admissible.
    if (!(x >= -limits.deceleration && x <= limits.acceleration)) b.hi = 0.0;
    if (!(x >= -limits.acceleration && x <= limits.deceleration)) b.lo = 0.0;
    return b;
}

// window1 governs the upper half of [x0, x1], window2 the lower. An x in a gap between the windows
// fails both later tests and leaves [0, 0]; one beyond both gives the empty band.
Band VelocityBandInWindows(const TwoWindowRecord& w, double x) {
    const double lo = std::min(w.window1Low, w.window2Low);
    const double hi = std::max(w.window1High, w.window2High);
    if (!(x >= lo && x <= hi)) return EmptyBand();
    Band b{w.x0, w.x1};
    if (!(x >= w.window1Low && x <= w.window1High)) b.hi = 0.0;
    if (!(x >= w.window2Low && x <= w.window2High)) b.lo = 0.0;
    return b;
}

// A rising value still travels rate² / (2 * |rLo|) before it stops, so the bound is lowered by
// that much. With X = 10, rLo = -2 and rate 4, the value may be at most 10 - 16 / 4 = 6.
bool IsBelowUpperBound(const BoundRecord& bound, const PhasePlanePoint& s) {
    if (s.rate > 0) return s.value <= bound.X + s.rate * s.rate / (2 * NegativeRate(bound.rLo));
    return s.value <= bound.X;
}

bool IsAboveLowerBound(const BoundRecord& bound, const PhasePlanePoint& s) {
    if (s.rate < 0) return s.value >= bound.X + s.rate * s.rate / (2 * PositiveRate(bound.rHi));
    return s.value >= bound.X;
}

bool IsInsideWindow(const WindowRecord& w, const PhasePlanePoint& s) {
    return IsAboveLowerBound({w.xLo, w.rLo, w.rHi}, s) && IsBelowUpperBound({w.xHi, w.rLo, w.rHi}, s);
}

Band BrakingMargin(const BrakingLimits& limits) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double H = B > A ? (B * B - A * A) / (2 * limits.jerk) : 0.0;
    return Band{H, kInfinity};
}

// The range starts where ramping amax down to 0 with jmin ends exactly at vmax: vmax = 10, amax =
// 2 and jmin = -1 give 10 - 4 / 2 = 8, so [8, 10]. A start below vmin is raised to vmin.
Band UpperEventVelocityRange(const LimitBox& box) {
    const double c = box.amax > 0 ? box.vmax + box.amax * box.amax / (2 * NegativeRate(box.jmin)) : box.vmax;
    return Band{std::max(box.vmin, c), box.vmax};
}

Band LowerEventVelocityRange(const LimitBox& box) {
    if (box.amin < 0) {
        return Band{box.vmin, std::min(box.vmax, box.vmin + box.amin * box.amin / (2 * PositiveRate(box.jmax)))};
    }
    return Band{box.vmin, std::min(box.vmax, box.vmin)};
}

Band UpperBoxEventVelocityRange(const UpperLimitBox& box) {
    if (box.amax > 0) return Band{box.vmax + box.amax * box.amax / (2 * NegativeRate(box.jmin)), box.vmax};
    return Band{box.vmax, box.vmax};
}

TargetPointList PassingPointUpper(const PhasePlaneState& motion, double X) {
    RootList w = VelocitiesAtPosition(motion, X);
    if (w.count == 0) return {};
    return One(X, w.roots[0], 1);
}

TargetPointList PassingPointLower(const PhasePlaneState& motion, double X) {
    RootList w = VelocitiesAtPosition(motion, X);
    if (w.count == 0) return {};
    return One(X, w.roots[0], 0);
}

TargetPointList UpperBoundParabolaIntersection(const PhasePlaneState& motion, double X, double jmin) {
    PhasePlanePointList p = IntersectAccelerationParabolas(motion, {X, 0.0, NegativeRate(jmin)});
    if (p.count == 0) return {};
    const PhasePlanePoint& last = p.points[p.count - 1];
    return One(last.value, last.rate, 3);
}

TargetPointList LowerBoundParabolaIntersection(const PhasePlaneState& motion, double X, double jmax) {
    PhasePlanePointList p = IntersectAccelerationParabolas(motion, {X, 0.0, PositiveRate(jmax)});
    if (p.count == 0) return {};
    const PhasePlanePoint& first = p.points[0];
    if (first.rate == 0 || motion.secondRate > jmax) return {};
    return One(first.value, first.rate, 2);
}

// Expects a positive second rate, so that turning is the lowest value of the motion, taken at rate
// 0. Value 5, rate 2 and second rate 1 give 5 - 4 / 2 = 3: the motion passes X = 4 but not X = 2.
TargetPointList RegionEntryPoint(const PhasePlaneState& motion, double X, double rHi) {
    const double turning = motion.value - motion.rate * motion.rate / (2 * motion.secondRate);
    if (X > turning) {
        // The motion reaches X: the last point where it passes it.
        RootList w = VelocitiesAtPosition(motion, X);
        return One(X, w.count ? w.roots[w.count - 1] : 0.0, 0);
    }
    // X now lies at or below the turning value. The parabola from (X, 0) can catch up with the
    // motion only if it gains more value per squared rate, which needs rHi below the second rate.
    if (rHi >= motion.secondRate) return {};
    PhasePlanePointList p = IntersectAccelerationParabolas(motion, {X, 0.0, PositiveRate(rHi)});
    if (p.count == 0) return One(X, 0.0, 0);
    return One(p.points[0].value, p.points[0].rate, 0);
}

TargetPointList RegionEntryPoint(const PhasePlaneState& motion, const BoundRecord& bound) {
    return RegionEntryPoint(motion, bound.X, bound.rHi);
}

// With B > A the bound falls from B to A ahead of standstill, along the parabola that ends at (0,
// A). A = 2, B = 4 and J = 3 give x0 = -12 / 6 = -2; at v = -1 the bound is sqrt(4 + 6), about
// 3.16.
BrakingCurveBound BrakingLimitCurve(double v, const BrakingLimits& limits) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    if (B <= A) {
        if (v >= 0) return {A, kPieceEndAccelerationUpper};
        return {B, kPieceBrakingBoundUpper};
    }
    if (v > 0) return {A, kPieceEndAccelerationUpper};
    if (v == 0) return {A, kPieceReductionUpper};
    const double x0 = StandstillReductionVelocity(limits).value;
    if (v >= x0) {
        std::optional<double> bound = FirstNonNegativeRate({0.0, A, -limits.jerk}, v);
        if (!bound) RaiseEmptyValue();
        return {*bound, kPieceReductionUpper};
    }
    return {B, kPieceBrakingBoundUpper};
}

BrakingCurveBound LowerBrakingLimitCurve(double v, const BrakingLimits& limits) {
    BrakingCurveBound u = BrakingLimitCurve(-v, limits);
    return {-u.bound, LowerPiece(u.piece)};
}

std::optional<BrakingCurveBound> IsAboveBrakingCurve(double v, double a, const BrakingLimits& limits) {
    const double A = limits.endAcceleration;
    const double B = limits.brakingBound;
    const double J = limits.jerk;
    // Inside the reduction zone velocities are compared, which saves the root. With A = 2, B = 4,
    // J = 3 and v = -1, a = 4 gives -2 and lies above the curve, a = 3 gives about -0.83 and does
    // not. The answer carries bound 0.0 here, so the piece tells what was crossed.
    // AboveBrakingCurve repeats this test and has to change with it.
    if (a > 0 && v < 0 && A < B && StandstillReductionVelocity(limits).value <= v) {
        if (v > (a * a - A * A) / (-2 * J)) return BrakingCurveBound{0.0, kPieceReductionUpper};
        return std::nullopt;
    }
    BrakingCurveBound c = BrakingLimitCurve(v, limits);
    if (a > c.bound) return c;
    return std::nullopt;
}

std::optional<BrakingCurveBound> IsBelowLowerBrakingCurve(double v, double a, const BrakingLimits& limits) {
    std::optional<BrakingCurveBound> u = IsAboveBrakingCurve(-v, -a, limits);
    if (!u) return std::nullopt;
    return BrakingCurveBound{-u->bound, LowerPiece(u->piece)};
}

TargetPointList BrakingSwitchCandidates(const PhasePlanePoint& state, const BrakingLimits& limits) {
    // The qualification matters: the bare name would find this function again and recurse.
    return bands_detail::BrakingSwitchCandidates(state, limits);
}

TargetPointList BrakingSwitchCandidates(const PhasePlanePoint& state, const ApproachLimits& brakingForm) {
    return BrakingSwitchCandidates(state, BrakingLimits{brakingForm.a1, brakingForm.a2, brakingForm.jerk});
}

// The cases are the piece numbers 2 to 5 less 2; the reduction pieces have no case.
uint32_t BrakingPieceOfCase(uint32_t brakingCase) {
    switch (brakingCase) {
        case 0: return kPieceEndAccelerationLower;
        case 1: return kPieceBrakingBoundUpper;
        case 2: return kPieceBrakingBoundLower;
        case 3: return kPieceEndAccelerationUpper;
        default: TrapUnreachable();
    }
}

// A knot stores the jerk of the phase that ends at it, hence last->jerk. A single knot gives a
// phase whose two ends coincide. The result points into the range, so it holds only while those
// knots stay in place.
StateSegmentRef LastPhaseView(KnotRange range) {
    if (range.Size() == 0) RaiseAbsentValue();
    const TrajectoryKnot* last = range.end - 1;
    const TrajectoryKnot* before = range.Size() >= 2 ? range.end - 2 : last;
    return StateSegmentRef{before, &last->jerk, last};
}

LimitTriple CopyLimitTriple(const LimitRecord& record) {
    return LimitTriple{record.acceleration, record.deceleration, record.jerk};
}
