#include "profiles/point_to_point/velocity_transition.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "profiles/numeric_deps.h"

namespace {

constexpr double kTargetRelTol = 1e-10;
constexpr double kTargetAbsTol = 1e-10;
constexpr double kSameStateRelTol = 1e-10;
constexpr double kSameStateAbsTol = 1e-10;
constexpr double kExtremeRelTol = 1e-10;
constexpr double kExtremeAbsTol = 1e-10;
// End states this near the target are snapped onto it.
constexpr double kSnapRelTol = 1e-5;
constexpr double kSnapAbsTol = 1e-5;
// Relative rounding of the single-phase velocity test.
constexpr double kDirectRounding = 1e-14;
constexpr double kDirectRelTol = 1e-12;
// Differences above this are far from the subnormal range, where a rounded
// quotient may lose its relative bound.
constexpr double kClearDifference = 1e-290;
// Phase durations this far below zero count as zero.
constexpr double kNegativeDurationTol = 1e-10;
constexpr double kRadicandTol = 1e-12;
// Below this ratio of |l| to g the first duration loses its digits to
// cancellation and comes from the series of g*(sqrt(1 - o) - 1).
constexpr double kCancellationRatio = 0.001;

double PositionAfter(const PhaseRecord& r, double d, double j) {
    return ((j / 6.0 * d + r.acceleration / 2.0) * d + r.velocity) * d + r.position;
}

// Whether one jerk phase reaches v1: vDirect within the rounding of its
// terms. The tolerance tau is at most its unscaled value, which is below a
// quarter of a larger difference when |d| |w| > 2 A and |d| > 4 B (A and B
// its acceleration and velocity terms; 2 A and 4 B are exact, and a
// rounded product above a number means the exact one is above it too):
// then the absolute test fails whatever tau is, and its two divisions are
// not made.
bool IsDirectVelocity(double vDirect, double v1, double vc, double ac, double a1, double w) {
    const double A = std::fabs(kDirectRounding * ac * ac) + std::fabs(kDirectRounding * a1 * a1);
    const double B = std::fabs(kDirectRounding * vc);
    const double d = std::fabs(vDirect - v1);
    // (x - x is +0 for a finite x and NaN otherwise.)
    if ((vDirect - vDirect) + (v1 - v1) == 0.0 && d > kClearDifference && d > 4.0 * B &&
        d * std::fabs(w) > 2.0 * A)
        return d <= std::fabs((vDirect * 0.5 + v1 * 0.5) * kDirectRelTol);
    double tau = A / (2.0 * std::fabs(w)) + B;
    if (std::fabs(v1) > std::fabs(vDirect)) tau *= std::fabs(vDirect) / std::fabs(v1);
    return IsNearlyEqual(vDirect, v1, kDirectRelTol, tau);
}

// Whether v1 lies so far from vDirect = vc + n / w2 (n = a1^2 - ac^2, w2 =
// 2 w) that IsDirectVelocity must answer false and the rounding of vDirect
// cannot decide which side v1 is on: then neither needs vDirect, whose
// division stood first in every change. Multiplied by |w2|, IsDirectVelocity's
// tolerance is below 5.1e-13 S, with S = (|v1| + |vc|) |w2| + ac^2 + a1^2, and
// the rounding of vDirect and of this test below 2e-15 S; a gap over 1e-11 S
// (plus 1e-270 for the subnormal range) leaves no doubt. An overflow makes
// the bound infinite and fails the test.
bool IsClearOfDirect(double v1, double vc, double ac, double a1, double n, double w2) {
    const double gap = (v1 - vc) * w2 - n;
    const double bound = 1e-11 * ((std::fabs(v1) + std::fabs(vc)) * std::fabs(w2) + ac * ac + a1 * a1) + 1e-270;
    return w2 != 0.0 && std::fabs(gap) > bound;
}

// The square root of a number known not to be negative, as the instruction:
// inlined into the flattened transition, std::sqrt stayed a library call
// (kept for errno), with every live register saved around it. Both are the
// correctly rounded root.
double RootOfNonNegative(double x) {
#if defined(__SSE2__)
    const __m128d v = _mm_set_sd(x);
    return _mm_cvtsd_f64(_mm_sqrt_sd(v, v));
#else
    return std::sqrt(x);
#endif
}

bool BoxUsable(const LimitBox& b) {
    return !(std::isnan(b.vmin) || std::isnan(b.vmax) || std::isnan(b.amin) || std::isnan(b.amax) ||
             std::isnan(b.jmin) || std::isnan(b.jmax));
}

// IsNearlyEqual of two numbers already known to be finite.
bool IsNearlyEqualFinite(double a, double b, double relTol, double absTol) {
    const double diff = std::fabs(a - b);
    return diff <= absTol || diff <= std::fabs((a * 0.5 + b * 0.5) * relTol);
}

// The end of a change planned without its records: the planning steps
// below run on either sink, with the same arithmetic, so a distance taken
// from it is the one the planned records give. Self gives AppendPhase.
template <class Self>
struct EndRecordSink {
    PhaseRecord end;

    PhaseRecord& EndRecord() { return end; }
    // As PhaseBuffer's.
    void AppendPhaseToAcceleration(double d, double j, double aEnd, bool merge) {
        const double v = (j / 2.0 * d + end.acceleration) * d + end.velocity;
        const double p = ((j / 6.0 * d + end.acceleration / 2.0) * d + end.velocity) * d + end.position;
        static_cast<Self*>(this)->AppendPhase(d, j, aEnd, v, p, merge);
    }
    // Whether a phase of duration d is one; then its end is the new end.
    bool Reach(double d, double aEnd, double vEnd, double pEnd) {
        if (!(d > 0.0)) return false;
        end.position = pEnd;
        end.velocity = vEnd;
        end.acceleration = aEnd;
        return true;
    }
};

// The end with the phases' count and first jerk.
struct EndSink : EndRecordSink<EndSink> {
    uint32_t count = 0;
    double lastJerk = 0.0;
    double firstJerk = 0.0;

    void AppendPhase(double d, double j, double aEnd, double vEnd, double pEnd, bool merge) {
        if (!Reach(d, aEnd, vEnd, pEnd)) return;
        if (merge && count > 0 && lastJerk == j) return;
        if (count >= kVelocityTransitionPhases) RaisePhaseBufferFull();
        if (count == 0) firstJerk = j;
        lastJerk = j;
        ++count;
    }
};

// The end alone, for a change of at most three phases (no correction
// phase) whose count and first jerk are not wanted.
struct DistanceSink : EndRecordSink<DistanceSink> {
    void AppendPhase(double d, double, double aEnd, double vEnd, double pEnd, bool) { Reach(d, aEnd, vEnd, pEnd); }
};

// A buffer of capacity >= 3 that a change from an acceleration inside the
// bounds fills from empty: at most three phases, none merging (see
// PlanChangeCore), so those go to a view of the buffer whose capacity is
// never reached. Other appends go to the buffer itself.
struct FreshRecords {
    const PhaseBuffer& b;
    const PhaseBuffer unbounded{UINT32_MAX, b.count, b.records};

    PhaseRecord& EndRecord() const { return b.EndRecord(); }
    void AppendPhase(double d, double j, double aEnd, double vEnd, double pEnd, bool merge) const {
        if (merge) return b.AppendPhase(d, j, aEnd, vEnd, pEnd, merge);
        unbounded.AppendPhase(d, j, aEnd, vEnd, pEnd, false);
    }
    void AppendPhaseToAcceleration(double d, double j, double aEnd, bool merge) const {
        b.AppendPhaseToAcceleration(d, j, aEnd, merge);
    }
};

// merge: whether a phase may merge into an equal jerk before it.
template <class Sink>
bool PlanTwoPhaseChange(Sink& buf, double vc, double ac, double v1, double a1, double e, double f, bool merge) {
    const double g = ac / e;
    const double q = ((2.0 * f * (vc - v1) + a1 * a1) / e - f * g * g) / (e - f);
    // No peak acceleration reaches the target velocity.
    if (!(q >= -kRadicandTol)) return false;
    const double root = q < 0.0 ? 0.0 : RootOfNonNegative(q);
    double l = root - g;
    if (g > 0.0 && kCancellationRatio * g > std::fabs(l)) {
        const double o = ((a1 - ac) * (ac + a1) + 2.0 * (vc - v1) * f) / ((f - e) * e) / (g * g);
        l = -g * (o / 2.0 + o * o / 8.0 + o * o * o / 16.0 + 5.0 * o * o * o * o / 128.0 +
                  7.0 * o * o * o * o * o / 256.0);
    }
    if (l < -kNegativeDurationTol) return false;
    const double m = (a1 - ac - l * e) / f;
    if (m < -kNegativeDurationTol) return false;

    const double startPosition = buf.EndRecord().position;
    double aJ, vJ;
    if (l <= m) {
        aJ = ac + l * e;
        vJ = vc + ac * l + e * l * l / 2.0;
    } else {
        aJ = a1 - m * f;
        vJ = v1 - a1 * m + f * m * m / 2.0;
    }
    const double pJ = ((e / 6.0 * l + ac / 2.0) * l + vc) * l + startPosition;
    buf.AppendPhase(l, e, aJ, vJ, pJ, merge);
    buf.AppendPhase(m, f, a1, v1, PositionAfter(buf.EndRecord(), m, f), merge);
    return true;
}

// kDown: the change is known to go down: from a velocity > 0 at acceleration
// +0 to rest, in a box with amin <= 0 <= amax (see PlanStopFromCruise).
// startInside: the start acceleration is known to lie in [amin, amax], and
// the sink to start empty: then no correction phase is planned, and no
// phase merges (every phase's jerk differs from the one before it).
template <bool kDown = false, class Sink>
bool PlanChangeCore(Sink& buf, const MotionState1D& start, const MotionState1D& target, double amin, double amax,
                    double jmin, double jmax, bool startInside) {
    const double v0 = start.velocity, a0 = start.acceleration;
    const double v1 = target.velocity, a1 = target.acceleration;
    if (startInside) {
    } else if (a0 > amax) {
        buf.AppendPhaseToAcceleration((amax - a0) / jmin, jmin, amax, false);
    } else if (a0 < amin) {
        buf.AppendPhaseToAcceleration((amin - a0) / jmax, jmax, amin, false);
    }
    const double vc = buf.EndRecord().velocity;
    const double ac = buf.EndRecord().acceleration;

    // The plateau test's terms of both directions, made before the direction
    // is known, so that their divisions need not wait for vDirect's.
    const double upEnd = (amax * amax - a1 * a1) / (2.0 * jmin), upStart = (amax * amax - a0 * a0) / (2.0 * jmax);
    const double downEnd = (amin * amin - a1 * a1) / (2.0 * jmax), downStart = (amin * amin - a0 * a0) / (2.0 * jmin);
    const double w = a1 <= ac ? jmin : jmax;
    const double n = a1 * a1 - ac * ac, w2 = 2.0 * w;
    bool up;
    if (kDown) {
        up = false;
    } else if (IsClearOfDirect(v1, vc, ac, a1, n, w2)) {
        up = ((v1 - vc) * w2 - n > 0.0) == (w2 > 0.0);
    } else {
        const double vDirect = vc + n / w2;
        if (IsDirectVelocity(vDirect, v1, vc, ac, a1, w)) {
            const double d = (a1 - ac) / w;
            buf.AppendPhase(d, w, a1, v1, PositionAfter(buf.EndRecord(), d, w), !startInside);
            return true;
        }
        up = v1 >= vDirect;
    }
    const double l = up ? jmax : jmin;
    const double h = up ? amax : amin;
    const double m = up ? jmin : jmax;
    const double s = up ? 1.0 : -1.0;
    // Decided on the state before any correction.
    const bool plateau = s * ((up ? upEnd : downEnd) + v1 - ((up ? upStart : downStart) + v0)) > 0.0;
    if (!plateau) return PlanTwoPhaseChange(buf, vc, ac, v1, a1, l, m, !startInside);

    if (h == 0.0) return false;
    const double H = (h - ac) / l;
    if (H < -kNegativeDurationTol) return false;
    const double E = (a1 - h) / m;
    const double T = (v1 - vc - (E + H) * ac - H * l * (H / 2.0 + E) - m * E * E / 2.0) / h;
    if (T < -kNegativeDurationTol || E < -kNegativeDurationTol) return false;
    buf.AppendPhaseToAcceleration(H, l, h, !startInside);
    const double vPlateauEnd = v1 - E * a1 + m * E * E / 2.0;
    buf.AppendPhase(T, 0.0, h, vPlateauEnd, PositionAfter(buf.EndRecord(), T, 0.0), !startInside);
    buf.AppendPhase(E, m, a1, v1, PositionAfter(buf.EndRecord(), E, m), !startInside);
    return true;
}

}  // namespace

bool PlanTwoPhaseAccelerationChange(const PhaseBuffer& buf, double vc, double ac, double v1, double a1, double e,
                                    double f) {
    const PhaseBuffer b = buf;
    return PlanTwoPhaseChange(b, vc, ac, v1, a1, e, f, true);
}

bool PlanVelocityTransitionCore(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                                double amin, double amax, double jmin, double jmax) {
    const PhaseBuffer b = buf;
    return PlanChangeCore(b, start, target, amin, amax, jmin, jmax, false);
}

namespace {

// kOrdered: the box is known to be ordered, both states to be finite and
// the target to lie inside the box.
// A NaN or infinite state cannot be planned; report it rather than writing
// a plan of NaN phases. `ordered` tells whether the box is ordered (false
// for a NaN bound too, so a box that passes needs no NaN test).
template <bool kOrdered>
[[gnu::always_inline]] inline bool PassesFirstTests(const MotionState1D& start, const MotionState1D& target,
                                                    const LimitBox& box, bool& ordered) {
    ordered = kOrdered || (box.vmin <= box.vmax && box.amin <= box.amax && box.jmin < 0.0 && box.jmax > 0.0);
    if (kOrdered) return true;
    // x - x is +0 for a finite x and NaN otherwise: one test for all four.
    const double zeroIfFinite = (start.velocity - start.velocity) + (start.acceleration - start.acceleration) +
                                (target.velocity - target.velocity) + (target.acceleration - target.acceleration);
    return zeroIfFinite == 0.0 && (ordered || BoxUsable(box));
}

template <bool kOrdered = false, bool kDown = false>
[[gnu::always_inline]] inline bool PlanChange(const PhaseBuffer& buf, const MotionState1D& start,
                                              const MotionState1D& target, const LimitBox& box,
                                              bool checkFirstPhase) {
    bool boxOrdered;
    if (!PassesFirstTests<kOrdered>(start, target, box, boxOrdered)) return false;
    const double v1 = target.velocity, a1 = target.acceleration;
    if (!kOrdered && (v1 < box.vmin || v1 > box.vmax || a1 < box.amin || a1 > box.amax)) {
        if (!InRangeWithTolerance(box.vmin, v1, box.vmax, kTargetRelTol, kTargetAbsTol) ||
            !InRangeWithTolerance(box.amin, a1, box.amax, kTargetRelTol, kTargetAbsTol))
            return false;
        MotionState1D clamped = target;
        clamped.velocity = std::fmin(std::fmax(v1, box.vmin), box.vmax);
        clamped.acceleration = std::fmin(std::fmax(a1, box.amin), box.amax);
        if (!PlanVelocityTransition(buf, start, clamped, box, checkFirstPhase)) return false;
        buf.EndRecord().velocity = v1;
        buf.EndRecord().acceleration = a1;
        return true;
    }
    // From a velocity > 0 at acceleration +0 to rest, the velocities' test
    // is this (their difference is the velocity), the accelerations' passes.
    if (kDown ? start.velocity <= kSameStateAbsTol
              : IsNearlyEqualFinite(start.velocity, v1, kSameStateRelTol, kSameStateAbsTol) &&
                    IsNearlyEqualFinite(start.acceleration, a1, kSameStateRelTol, kSameStateAbsTol)) {
        *buf.count = 0;
        buf.records[0] = {v1, a1, 0.0, 0.0, 0.0};
        return true;
    }
    buf.Reset({start.velocity, start.acceleration, 0.0});
    if (!boxOrdered) return false;
    const bool startInside = kDown || (start.acceleration >= box.amin && start.acceleration <= box.amax);
    const PhaseBuffer b = buf;
    // The ordered entries' buffers hold three phases.
    const FreshRecords fresh{buf};
    if (!(kOrdered ? PlanChangeCore<kDown>(fresh, start, target, box.amin, box.amax, box.jmin, box.jmax, startInside)
                   : PlanChangeCore<kDown>(b, start, target, box.amin, box.amax, box.jmin, box.jmax, startInside)))
        return false;
    // From inside the acceleration bounds to an acceleration of zero only
    // the first phase can turn the acceleration's sign: past it there is no
    // extreme to check.
    const bool extremeOnlyFirst = a1 == 0.0 && startInside;
    const ProfileView view(buf);
    if (!(extremeOnlyFirst && !checkFirstPhase) &&
        view.ExceedsVelocityRange(box.vmin, box.vmax, checkFirstPhase ? 0 : 1, kExtremeRelTol, kExtremeAbsTol))
        return false;
    PhaseRecord& end = buf.EndRecord();
    // Most plans end on the target itself; the snap tolerance is for the rest.
    if ((end.velocity == v1 && end.acceleration == a1) ||
        (IsNearlyEqual(end.velocity, v1, kSnapRelTol, kSnapAbsTol) &&
         IsNearlyEqual(end.acceleration, a1, kSnapRelTol, kSnapAbsTol))) {
        end.velocity = v1;
        end.acceleration = a1;
    }
    return true;
}

}  // namespace

// Compiled as one body with everything it calls: every plan makes several
// of these changes, and the calls cost as much as the small steps in them.
[[gnu::flatten]] bool PlanVelocityTransition(const PhaseBuffer& buf, const MotionState1D& start,
                                             const MotionState1D& target, const LimitBox& box, bool checkFirstPhase) {
    return PlanChange(buf, start, target, box, checkFirstPhase);
}

// The same steps with the zeros known to the compiler.
[[gnu::flatten]] bool PlanChangeToCruise(const PhaseBuffer& buf, const MotionState1D& start, double cruise,
                                         const LimitBox& box) {
    return PlanChange(buf, {start.velocity, start.acceleration, 0.0}, {cruise, 0.0, 0.0}, box, false);
}

[[gnu::flatten]] bool PlanStopFromCruise(const PhaseBuffer& buf, double cruise, const LimitBox& box,
                                         bool negativeZeros) {
    return negativeZeros ? PlanChange(buf, {cruise, 0.0, 0.0}, {-0.0, -0.0, 0.0}, box, false)
                         : PlanChange(buf, {cruise, 0.0, 0.0}, {0.0, 0.0, 0.0}, box, false);
}

[[gnu::flatten]] bool PlanChangeToCruiseInOrderedBox(const PhaseBuffer& buf, const MotionState1D& start,
                                                     double cruise, const LimitBox& box) {
    return PlanChange<true>(buf, {start.velocity, start.acceleration, 0.0}, {cruise, 0.0, 0.0}, box, false);
}

// Down from a cruise > 0 at acceleration +0 (amin <= 0 <= amax): no
// correction phase, n = +0 and w = jmin < 0, so the direction test's gap
// (-cruise) w2 is > 0 while w2 < 0 (up is false); where the test leaves
// doubt, vDirect = cruise + n / w2 is the cruise itself, no single phase
// reaches rest from it (the cruise is > the direct test's tolerances), and
// rest is not >= it: down either way.
[[gnu::flatten]] bool PlanStopFromCruiseInOrderedBox(const PhaseBuffer& buf, double cruise, const LimitBox& box,
                                                     bool negativeZeros) {
    if (!(cruise > 0.0))
        return negativeZeros ? PlanChange<true>(buf, {cruise, 0.0, 0.0}, {-0.0, -0.0, 0.0}, box, false)
                             : PlanChange<true>(buf, {cruise, 0.0, 0.0}, {0.0, 0.0, 0.0}, box, false);
    return negativeZeros ? PlanChange<true, true>(buf, {cruise, 0.0, 0.0}, {-0.0, -0.0, 0.0}, box, false)
                         : PlanChange<true, true>(buf, {cruise, 0.0, 0.0}, {0.0, 0.0, 0.0}, box, false);
}

namespace {

// With a DistanceSink only out.distance is written. kOrdered: the box is
// known to be ordered, the states finite and the target's acceleration
// inside the box.
template <bool kOrdered = false, class Sink = EndSink>
[[gnu::always_inline]] inline bool PlanChangeEnd(const MotionState1D& start, const MotionState1D& target,
                                                 const LimitBox& box, VelocityTransitionEnd& out) {
    // PlanVelocityTransition's tests in its order; where it would clamp the
    // target or look for an extreme in the records, it plans them.
    bool boxOrdered;
    if (!PassesFirstTests<kOrdered>(start, target, box, boxOrdered)) return false;
    const double v1 = target.velocity, a1 = target.acceleration;
    const bool extremeOnlyFirst = a1 == 0.0 && start.acceleration >= box.amin && start.acceleration <= box.amax;
    if (v1 < box.vmin || v1 > box.vmax || (!kOrdered && (a1 < box.amin || a1 > box.amax)) || !extremeOnlyFirst) {
        uint32_t count;
        PhaseRecord records[kVelocityTransitionPhases + 1];
        const PhaseBuffer full{kVelocityTransitionPhases, &count, records};
        if (!PlanVelocityTransition(full, {start.velocity, start.acceleration, 0.0}, target, box, false)) return false;
        out = {records[count].position - records[0].position, count, records[0].jerk};
        return true;
    }
    // Record 0 at position 0, so the distance is the end position.
    if (IsNearlyEqualFinite(start.velocity, v1, kSameStateRelTol, kSameStateAbsTol) &&
        IsNearlyEqualFinite(start.acceleration, a1, kSameStateRelTol, kSameStateAbsTol)) {
        out = {0.0, 0, 0.0};
        return true;
    }
    if (!boxOrdered) return false;
    // Without a correction phase (the start acceleration is inside) at most
    // three phases: no sink is full.
    Sink sink;
    sink.end = {start.velocity, start.acceleration, 0.0, 0.0, 0.0};
    if (!PlanChangeCore(sink, start, target, box.amin, box.amax, box.jmin, box.jmax, true)) return false;
    if constexpr (std::is_same_v<Sink, EndSink>)
        out = {sink.end.position, sink.count, sink.count > 0 ? sink.firstJerk : 0.0};
    else
        out.distance = sink.end.position;
    return true;
}

}  // namespace

[[gnu::flatten]] bool PlanVelocityTransitionEnd(const MotionState1D& start, const MotionState1D& target,
                                                const LimitBox& box, VelocityTransitionEnd& out) {
    return PlanChangeEnd(start, target, box, out);
}

// The same steps with the target's zeros known to the compiler.
[[gnu::flatten]] bool PlanStopEnd(const MotionState1D& start, const LimitBox& box, VelocityTransitionEnd& out) {
    return PlanChangeEnd(start, {0.0, 0.0, 0.0}, box, out);
}

[[gnu::flatten]] bool PlanStopDistanceInOrderedBox(const MotionState1D& start, const LimitBox& box,
                                                   double& distance) {
    VelocityTransitionEnd end;
    if (!PlanChangeEnd<true, DistanceSink>(start, {0.0, 0.0, 0.0}, box, end)) return false;
    distance = end.distance;
    return true;
}

bool PlanVelocityTransitionAt(const MotionState1D& start, const MotionState1D& target, const LimitBox& limits,
                              PhaseBuffer buffer) {
    if (buffer.capacity < kVelocityTransitionPhases) return false;
    if (!PlanVelocityTransition(buffer, start, target, limits, false)) return false;
    for (uint32_t k = 0; k <= *buffer.count; ++k) buffer.records[k].position += start.position;
    return true;
}

bool PlanVelocityTransitionIntoProfile(const MotionState1D& start, const MotionState1D& target,
                                       const LimitBox& limits, ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (!PlanVelocityTransitionAt(start, target, limits, buf)) return false;
    writer.Commit();
    return true;
}

bool PlanStopIntoProfile(const MotionState1D& start, const LimitBox& limits, ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (buf.capacity < kVelocityTransitionPhases) return false;
    if (!PlanVelocityTransition(buf, start, {0.0, 0.0, 0.0}, limits, false)) return false;
    for (uint32_t k = 0; k <= *buf.count; ++k) buf.records[k].position += start.position;
    writer.Commit();
    return true;
}
