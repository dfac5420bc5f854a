#include "axis/planner/search/limit_recovery.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/util/no_value.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace {

constexpr double kSmallestPositive = std::numeric_limits<double>::denorm_min();

// The acceleration window of the direction of the velocity.
bool AccelerationWithinWindow(double v, double a, const TransitionLimits& L) {
    double lo;
    double hi;
    if (v > 0) {
        lo = -L.deceleration;
        hi = L.acceleration;
    } else if (v < 0) {
        lo = -L.acceleration;
        hi = L.deceleration;
    } else if (v == 0) {
        hi = std::min(L.acceleration, L.deceleration);
        lo = -hi;
    } else {
        hi = std::max(L.acceleration, L.deceleration);
        lo = -hi;
    }
    return lo <= a && a <= hi;
}

// The scan of FindLastAccelerationExcess finds nothing when the phases from
// knot `start` on move forwards inside the forward window [-D, A]: every
// knot after the first at v > 0, the first at v >= 0 and a >= -D. No knot
// then leaves its window, a falling phase ends at v > 0, and a rising one
// starts at v >= 0 with |a| <= D where the velocity at D is asked, which no
// rounding takes below 0. Branch free: the common forward plan costs no
// mispredicted branch per phase.
bool ScanFindsNothing(const KnotTrajectory& trajectory, const TransitionLimits& L, uint64_t start, uint64_t last) {
    const TrajectoryKnot& s = trajectory.knots[start];
    bool within = (s.velocity >= 0) & (s.acceleration >= -L.deceleration);
    for (uint64_t i = start + 1; i <= last; ++i) {
        const TrajectoryKnot& k = trajectory.knots[i];
        within &= (k.velocity > 0) & (k.acceleration >= -L.deceleration) & (k.acceleration <= L.acceleration);
    }
    return within;
}

}  // namespace

uint64_t FindLastExcessJerkKnot(const KnotTrajectory& trajectory, double threshold) {
    const uint64_t n = trajectory.Count();
    if (n < 2) return 0;
    const TrajectoryKnot* const first = trajectory.knots;
    for (const TrajectoryKnot* k = first + (n - 1); k != first; --k) {
        if (std::fabs(k->jerk) > threshold) return static_cast<uint64_t>(k - first);
    }
    return 0;
}

RecoverySearchResult FindVelocityZeroInRisingPhase(const PhasePlanePoint& start, const PhasePlanePoint& end,
                                                   double jerk, const TransitionLimits& limits) {
    const double v0 = start.value;
    const double a0 = start.rate;
    const double D = limits.deceleration;
    if (end.value < 0) return {};
    if (a0 <= D && D <= end.rate) {
        // The velocity where the acceleration passes D upwards.
        const double vD = v0 + (D * D - a0 * a0) / (2 * jerk);
        if (!(vD < 0)) return {};
    } else if (!(v0 < 0 && a0 > D)) {
        return {};
    }
    const RootList roots = VelocitiesAtPosition(PhasePlaneState{v0, a0, jerk}, 0.0);
    if (roots.count == 0) return {};
    double r = kNoValueMarker;
    for (uint32_t i = 0; i < roots.count; ++i) {
        if (roots.roots[i] >= 0) {
            r = roots.roots[i];
            break;
        }
    }
    const double offset = (r - a0) / jerk;
    return {offset > 0 ? offset : 0.0, true};
}

RecoverySearchResult FindVelocityZeroInFallingPhase(const PhasePlanePoint& start, const PhasePlanePoint& end,
                                                    double jerk, const TransitionLimits& limits) {
    return FindVelocityZeroInRisingPhase({-start.value, -start.rate}, {-end.value, -end.rate}, -jerk, limits);
}

namespace {

// FindLastAccelerationExcess's search over the phases that end at knots
// top down to start + 1 (top <= n - 2).
RecoverySearchResult SearchAccelerationExcess(const KnotTrajectory& trajectory, const TransitionLimits& limits,
                                              uint64_t start, uint64_t top) {
    for (uint64_t cur = top; cur > start; --cur) {
        const TrajectoryKnot& P = trajectory.knots[cur - 1];
        const TrajectoryKnot& C = trajectory.knots[cur];
        const double j = C.jerk;
        if (j != 0) {
            if (std::signbit(j) != std::signbit(C.acceleration)) continue;
            const PhasePlanePoint p0{P.velocity, P.acceleration};
            const PhasePlanePoint p1{C.velocity, C.acceleration};
            const RecoverySearchResult z = j > 0 ? FindVelocityZeroInRisingPhase(p0, p1, j, limits)
                                                 : FindVelocityZeroInFallingPhase(p0, p1, j, limits);
            if (z.found) return {P.time + z.time, true};
        }
        if (!AccelerationWithinWindow(C.velocity, C.acceleration, limits)) return {C.time, true};
    }
    return {};
}

}  // namespace

RecoverySearchResult FindLastAccelerationExcess(const KnotTrajectory& trajectory, const TransitionLimits& limits,
                                                uint64_t start) {
    const uint64_t n = trajectory.Count();
    if (n < 3 || n - 2 <= start) return {};
    if (ScanFindsNothing(trajectory, limits, start, n - 2)) return {};
    return SearchAccelerationExcess(trajectory, limits, start, n - 2);
}

namespace {

// StepPastZeroDurationPhase asking only the knots up to `top` (< n - 1),
// for a caller that knows no knot above has the time t. The step is taken
// when some knot i >= 1 and the one before it both have t, whatever the
// order in which the knots are asked.
double StepPastZeroDurationPhaseUpTo(double t, const KnotTrajectory& trajectory, uint64_t top) {
    for (uint64_t i = top + 1; i-- > 0;) {
        if (trajectory.knots[i].time != t) continue;
        if (i == 0) return t;
        if (trajectory.knots[i - 1].time == t) {
            const double next = std::nextafter(t, std::numeric_limits<double>::infinity());
            if (next < 0) RaiseEmptyValue();
            return next;
        }
    }
    return t;
}

}  // namespace

double StepPastZeroDurationPhase(double t, const KnotTrajectory& trajectory) {
    const uint64_t n = trajectory.Count();
    if (n < 2) return t;
    return StepPastZeroDurationPhaseUpTo(t, trajectory, n - 2);
}

namespace {

// A knot inside the forward window [-D, A] moving forwards, and the weaker
// condition the scan asks of its first knot (ScanFindsNothing).
bool MovesForwardsWithin(const TrajectoryKnot& k, double lo, double hi) {
    // v > 0 written as v >= the smallest positive: a constant the walk keeps
    // at hand instead of a zero made anew per knot
    return k.velocity >= kSmallestPositive && k.acceleration >= lo && k.acceleration <= hi;
}
bool StartsForwards(const TrajectoryKnot& k, const TransitionLimits& L) {
    return (k.velocity >= 0) & (k.acceleration >= -L.deceleration);
}

// SearchFromLastBreak after its run, which ended at knot i (b <= i <= n - 2);
// `same` tells whether a knot the run passed has knot b's time.
[[gnu::always_inline]] inline double AfterTheRun(const KnotTrajectory& trajectory, const TransitionLimits& L,
                                                 uint64_t b, uint64_t i, bool same) {
    const uint64_t last = trajectory.Count() - 2;
    const double time = trajectory.knots[b].time;
    uint64_t top = StartsForwards(trajectory.knots[i], L) ? i : i + 1;
    if (top > last) top = last;
    if (top > b) {
        const RecoverySearchResult r = SearchAccelerationExcess(trajectory, L, b, top);
        if (r.found || same) return StepPastZeroDurationPhase(r.found ? r.time : time, trajectory);
        // the run above knot i passed no knot with the time
        return StepPastZeroDurationPhaseUpTo(time, trajectory, i);
    }
    // a time that is not a number equals no knot's, and stays
    if (same || (b > 0 && trajectory.knots[b - 1].time == time)) return StepPastZeroDurationPhase(time, trajectory);
    return time;
}

// FindLastAccelerationExcess from knot b and the step past a zero-duration
// phase, n >= 3 and b < n - 2. ScanFindsNothing's argument holds for every
// phase that starts at a knot of StartsForwards and ends at one of
// MovesForwardsWithin: the search from the top finds nothing there, so it
// begins below the highest knot that breaks the run. When nothing is left
// to search the time is knot b's, which StepPastZeroDurationPhase leaves
// alone unless a knot the run passed or the one before b has it too.
double SearchFromLastBreak(const KnotTrajectory& trajectory, const TransitionLimits& L, uint64_t b) {
    const uint64_t last = trajectory.Count() - 2;
    const TrajectoryKnot* const knots = trajectory.knots;
    const double time = knots[b].time;
    const double lo = -L.deceleration;
    const double hi = L.acceleration;
    uint64_t i = last;
    bool same = false;
    // Once one knot has the time the rest of the walk need not ask. A knot
    // later than b's cannot have it: one comparison asks that of most.
    for (; i > b && MovesForwardsWithin(knots[i], lo, hi); --i) {
        if (knots[i].time <= time && knots[i].time == time) [[unlikely]] {
            same = true;
            for (--i; i > b && MovesForwardsWithin(knots[i], lo, hi); --i) {
            }
            break;
        }
    }
    return AfterTheRun(trajectory, L, b, i, same);
}

// The recovery time within [0, duration]: a time that is not a number keeps
// the report on the safe side, the excess lasting until the end.
[[gnu::always_inline]] inline double WithinDuration(double t, const KnotTrajectory& trajectory, uint64_t n) {
    double duration = trajectory.knots[n - 1].time - trajectory.knots[0].time;
    if (!(duration > 0)) duration = 0.0;
    if (t < 0) return 0.0;
    if (!(t <= duration)) return duration;
    return t;
}

// The run's end from b = 0 at a knot i that broke it, out of line with the
// searches it runs.
[[gnu::flatten, gnu::noinline]] double RecoveryAfterBreak(const KnotTrajectory& trajectory, const TransitionLimits& L,
                                                         uint64_t i) {
    return WithinDuration(AfterTheRun(trajectory, L, 0, i, false), trajectory, trajectory.Count());
}

// The recovery time's general way: one body with the scans it runs.
[[gnu::flatten, gnu::noinline]] double RecoveryTimeOf(const KnotTrajectory& trajectory, const TransitionLimits& limits,
                                                     double otherJerk) {
    const uint64_t n = trajectory.Count();
    if (n < 2) return 0.0;
    uint64_t b = 0;
    if (otherJerk > limits.jerk) {
        double threshold = kExcessJerkFactor * limits.jerk;
        if (!(threshold > 0)) threshold = kSmallestPositive;
        b = FindLastExcessJerkKnot(trajectory, threshold);
    }
    const double t = n < 3 || n - 2 <= b ? StepPastZeroDurationPhase(trajectory.knots[b].time, trajectory)
                                         : SearchFromLastBreak(trajectory, limits, b);
    return WithinDuration(t, trajectory, n);
}

}  // namespace

// Every new plan asks it once. Without a jerk above the command's (b = 0)
// SearchFromLastBreak's run is walked here, in a frame of few registers: a
// run that reaches the first knot, one that StartsForwards, leaves the first
// knot's time; one that breaks continues out of line where it broke. A knot
// of the first knot's time on the run, fewer than three knots or a higher
// jerk take the general way; so does a knot not later than the first, which
// one comparison tells (the general way answers for every knot).
double FindLimitRecoveryTime(const KnotTrajectory& trajectory, const TransitionLimits& limits, double otherJerk) {
    const uint64_t n = trajectory.Count();
    if (n < 3 || otherJerk > limits.jerk) return RecoveryTimeOf(trajectory, limits, otherJerk);
    const TrajectoryKnot* const knots = trajectory.knots;
    const double time = knots[0].time;
    const double lo = -limits.deceleration;
    const double hi = limits.acceleration;
    uint64_t i = n - 2;
    for (; i > 0 && MovesForwardsWithin(knots[i], lo, hi); --i) {
        if (knots[i].time <= time) [[unlikely]]
            return RecoveryTimeOf(trajectory, limits, otherJerk);
    }
    if (i > 0 || !StartsForwards(knots[0], limits)) return RecoveryAfterBreak(trajectory, limits, i);
    return WithinDuration(time, trajectory, n);
}
