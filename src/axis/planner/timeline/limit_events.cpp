/*
 * Finds when a phase of constant jerk first meets a limit, for a box bounded on both sides and for
 * one with a single velocity bound. Each check answers reached now, reached after a time, or
 * nothing, and MergeEarliestEvent folds these answers into one accumulator. The formulas assume a
 * jerk of at least zero; a negative jerk is solved by negating state, jerk and box and translating
 * the answer back. The order of the checks matters, because a tie goes to the later check and the
 * first limit found reached ends the search.
 */
#include "axis/planner/timeline/limit_events.h"

#include <cmath>
#include <limits>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/timeline/region_entry.h"

namespace {

// Replaces a jmax of zero or below in a divisor. The braking margin then stays positive and
// becomes huge, as fits a fall that no jerk can stop.
constexpr double kLimitTiny = std::numeric_limits<double>::denorm_min();

// Two limit events that cannot be merged.
constexpr uint32_t kFatalImpossibleMerge = 2;

// A NaN fails both comparisons and passes through unchanged.
double Clamp(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

LimitEvent None() { return LimitEvent{}; }

// Sets only the kind and the status. Duration and end state keep their defaults and say nothing
// about the state at which the limit was reached.
LimitEvent Reached(uint64_t kind) {
    LimitEvent e;
    e.candidate.nextRegime = kind;
    e.status = kEventReached;
    return e;
}

LimitEvent At(uint64_t kind, double time, double v, double a) {
    return LimitEvent{PhaseCandidate{kind, time, v, a}, kEventAt};
}

// An event found at a time that lies behind the state is reached now.
void TakeStateWhenPast(LimitEvent& e, const PhasePlanePoint& s) {
    // A duration of -1e-12 becomes 0 together with the state's own velocity and acceleration, so
    // that time and end state still belong together. The finishing functions call this before they
    // clamp, because the state taken over may itself lie outside the box.
    if (e.candidate.duration < 0) {
        e.candidate.duration = 0.0;
        e.candidate.endVelocity = s.value;
        e.candidate.endAcceleration = s.rate;
    }
}

// A crossing of a braking parabola at an infinite or undefined velocity
// (an unbounded velocity limit) never happens.
bool IsUsablePoint(const TargetPoint& p) { return std::isfinite(p.value) && std::isfinite(p.rate); }

// The point where the acceleration reaches `bound` under jerk j > 0.
TargetPoint AccelerationPoint(const PhasePlanePoint& s, double j, double bound) {
    // This is v + (bound² - a²) / (2j), written as a product so that nearly equal rates lose less
    // precision. With v = 1, a = 1, bound = 3 and j = 2 it gives 2 * 4 / 4 + 1 = 3, the velocity
    // after one second.
    return TargetPoint{(bound - s.rate) * (bound + s.rate) / (2 * j) + s.value, bound, 1};
}

// Time at which a constant acceleration a carries v to d.
double LinearTime(const PhasePlanePoint& s, double d) { return s.value == d ? 0.0 : (d - s.value) / s.rate; }

// --- LimitBox, jerk >= 0 ---------------------------------------------------

LimitEvent BoxVelocityUpper(const PhasePlanePoint& s, double j, const LimitBox& box) {
    // The threshold belongs to the current acceleration, so a velocity still below vmax can
    // already count as reached. A velocity exactly on the threshold passes this test and is left
    // to the timed search.
    const double u = MaxVelocityThreshold(s.rate, box);
    if (u < s.value) return Reached(kLimitMaxVelocity);
    if (j == 0) {
        // Without jerk a falling velocity moves away from the upper bound. The rate cannot be zero
        // here, since BoxEvents handles zero jerk with zero acceleration first; that keeps
        // LinearTime from dividing by zero.
        if (s.rate < 0) return None();
        return FinishLimitEvent(At(kLimitMaxVelocity, LinearTime(s, u), u, s.rate), s, box);
    }
    const PhasePlaneState m{s.value, s.rate, j};
    TargetPointList p = UpperBoundParabolaIntersection(m, box.vmax, box.jmin);
    if (p.count == 0 || !IsUsablePoint(p.points[0])) return None();
    TargetPoint pt = p.points[0];
    // The point must carry the limit kind before RefineTimeToPoint sees it. A NaN time from there
    // is treated as no event.
    pt.kind = static_cast<uint32_t>(kLimitMaxVelocity);
    const double t = RefineTimeToPoint(pt, m, RefineMember::LimitEvent);
    if (std::isnan(t)) return None();
    return FinishLimitEvent(At(kLimitMaxVelocity, t, pt.value, pt.rate), s, box);
}

LimitEvent BoxVelocityLower(const PhasePlanePoint& s, double j, const LimitBox& box) {
    const double l = MinVelocityThreshold(s.rate, box);
    if (l > s.value) return Reached(kLimitMinVelocity);
    if (j == 0) {
        if (s.rate > 0) return None();
        // A falling velocity: a negative time only reflects rounding.
        return FinishLimitEvent(At(kLimitMinVelocity, LinearTime(s, l), l, s.rate), s, box);
    }
    const PhasePlaneState m{s.value, s.rate, j};
    TargetPointList p = LowerBoundParabolaIntersection(m, box.vmin, box.jmax);
    // The list may hold more than one crossing; they are tried in list order and the first
    // acceptable one is answered, without comparing times.
    for (uint32_t i = 0; i < p.count; ++i) {
        TargetPoint pt = p.points[i];
        if (!IsUsablePoint(pt)) continue;
        pt.kind = static_cast<uint32_t>(kLimitMinVelocity);
        const double t = RefineTimeToPoint(pt, m, RefineMember::LimitEvent);
        if (std::isnan(t)) continue;
        // A negative time is accepted only while the velocity falls: the state is then heading for
        // the bound, and FinishLimitEvent turns the time into 0. With a rate of zero or above such
        // a crossing lies behind the state, and the next point is tried.
        if (t >= 0 || s.rate < 0) return FinishLimitEvent(At(kLimitMinVelocity, t, pt.value, pt.rate), s, box);
    }
    return None();
}

LimitEvent BoxMaxAcceleration(const PhasePlanePoint& s, double j, const LimitBox& box) {
    // Only a rate strictly above amax is reached now; a rate equal to amax goes on to the timed
    // search with the state itself as target. The caller must ensure j > 0, because
    // AccelerationPoint divides by it.
    if (box.amax < s.rate) return Reached(kLimitMaxAcceleration);
    const PhasePlaneState m{s.value, s.rate, j};
    const TargetPoint pt = AccelerationPoint(s, j, box.amax);
    const double t = RefineTimeToPoint(pt, m, RefineMember::LimitEvent);
    if (std::isnan(t)) return None();
    return FinishLimitEvent(At(kLimitMaxAcceleration, t, pt.value, pt.rate), s, box);
}

LimitEvent BoxEvents(const PhasePlanePoint& s, double j, const LimitBox& box) {
    LimitEvent R;
    // With neither jerk nor acceleration nothing changes, so a bound is violated now or not met at
    // all. Lying exactly on a bound gives no event.
    if (j == 0 && s.rate == 0) {
        if (s.value > box.vmax) MergeEarliestEvent(R, Reached(kLimitMaxVelocity));
        if (s.value < box.vmin) MergeEarliestEvent(R, Reached(kLimitMinVelocity));
        if (box.amax < 0) MergeEarliestEvent(R, Reached(kLimitMaxAcceleration));
        if (box.amin > 0) MergeEarliestEvent(R, Reached(kLimitBelowMinAcceleration));
        return R;
    }
    if (!(j >= 0)) return R;  // an undefined jerk meets nothing
    // Velocity is checked before acceleration, so when both are already exceeded the velocity
    // limit is the one reported. The status tests skip work whose result the merge would drop.
    MergeEarliestEvent(R, BoxVelocityUpper(s, j, box));
    if (R.status != kEventReached) MergeEarliestEvent(R, BoxVelocityLower(s, j, box));
    if (R.status != kEventReached) {
        if (j == 0) {
            if (box.amax < s.rate) MergeEarliestEvent(R, Reached(kLimitMaxAcceleration));
        } else {
            // If the velocity event and this one both fall at 0.5, this one is kept, because it is
            // merged later.
            MergeEarliestEvent(R, BoxMaxAcceleration(s, j, box));
        }
    }
    // A positive jerk would raise the rate back to amin in time, but the state is outside the box
    // now, so this replaces even an event already found at a time.
    if (R.status != kEventReached && box.amin > s.rate) MergeEarliestEvent(R, Reached(kLimitBelowMinAcceleration));
    return R;
}

// Negating the state turns upper bounds into lower ones, so each kind swaps with its opposite. An
// empty event passes through here too, so its default kind has to be one of those listed or the
// trap fires.
uint64_t MirrorBoxKind(uint64_t kind) {
    switch (kind) {
        case kLimitBelowMinAcceleration: return kLimitMaxAcceleration;
        case kLimitMaxAcceleration: return kLimitBelowMinAcceleration;
        case kLimitMinVelocity: return kLimitMaxVelocity;
        case kLimitMaxVelocity: return kLimitMinVelocity;
        default: TrapUnreachable();
    }
}

// --- UpperLimitBox ------------------------------------------------------------

LimitEvent FinishUpperBoxEvent(LimitEvent e, const PhasePlanePoint& s, const UpperLimitBox& box) {
    // The clamps follow, so a state taken over here is brought into the box as well. They change
    // only the end state, not the duration, and set no fixed velocity floor because this box has
    // none.
    TakeStateWhenPast(e, s);
    PhaseCandidate& c = e.candidate;
    if (c.nextRegime == kUpperBoxVelocity) {
        const Band range = UpperBoxEventVelocityRange(box);
        if (!range.IsEmpty()) c.endVelocity = Clamp(c.endVelocity, range.lo, range.hi);
    }
    if (c.endVelocity > box.vmax) c.endVelocity = box.vmax;
    c.endAcceleration = Clamp(c.endAcceleration, box.amin, box.amax);
    return e;
}

// The mirrored box's velocity bound acts as a lower bound.
LimitEvent FinishLowerBoxEvent(LimitEvent e, const PhasePlanePoint& s, const UpperLimitBox& mb) {
    TakeStateWhenPast(e, s);
    PhaseCandidate& c = e.candidate;
    if (c.nextRegime == kUpperBoxVelocity) {
        const double jpos = mb.jmax > 0 ? mb.jmax : kLimitTiny;
        // The highest velocity at which an event can lie: falling at amin and braking with jmax
        // from there ends exactly on the bound. With vmax = -2, amin = -3 and jmax = 9 it is -2 +
        // 9 / 18 = -1.5.
        const double top = -mb.amin > 0 ? mb.vmax + mb.amin * mb.amin / (2 * jpos) : mb.vmax;
        // An infinite bound plus an infinite margin of opposite sign gives NaN; the comparison
        // then fails and the clamp is skipped.
        if (mb.vmax <= top) c.endVelocity = Clamp(c.endVelocity, mb.vmax, top);
    }
    if (c.endVelocity < mb.vmax) c.endVelocity = mb.vmax;
    c.endAcceleration = Clamp(c.endAcceleration, mb.amin, mb.amax);
    return e;
}

double UpperBoxThreshold(double a, const UpperLimitBox& b) { return MaxVelocityThreshold(a, b); }

double LowerBoxThreshold(double a, const UpperLimitBox& mb) {
    return MinVelocityThreshold(a, mb.vmax, mb.jmax > 0 ? mb.jmax : kLimitTiny);
}

// Takes the same course as BoxVelocityUpper, but refines the time as RefineMember::Approach and
// clamps against the one-sided box.
LimitEvent UpperBoxVelocity(const PhasePlanePoint& s, double j, const UpperLimitBox& box) {
    const double u = UpperBoxThreshold(s.rate, box);
    if (u < s.value) return Reached(kUpperBoxVelocity);
    if (j == 0) {
        if (s.rate < 0) return None();
        return FinishUpperBoxEvent(At(kUpperBoxVelocity, LinearTime(s, u), u, s.rate), s, box);
    }
    const PhasePlaneState m{s.value, s.rate, j};
    TargetPointList p = UpperBoundParabolaIntersection(m, box.vmax, box.jmin);
    if (p.count == 0 || !IsUsablePoint(p.points[0])) return None();
    TargetPoint pt = p.points[0];
    pt.kind = static_cast<uint32_t>(kUpperBoxVelocity);
    const double t = RefineTimeToPoint(pt, m, RefineMember::Approach);
    if (std::isnan(t)) return None();
    return FinishUpperBoxEvent(At(kUpperBoxVelocity, t, pt.value, pt.rate), s, box);
}

// Works in mirrored coordinates, where mb.vmax is the floor. It still reports kUpperBoxVelocity,
// the box's one velocity kind, so mirroring the result back leaves that kind alone.
LimitEvent LowerBoxVelocity(const PhasePlanePoint& s, double j, const UpperLimitBox& mb) {
    const double l = LowerBoxThreshold(s.rate, mb);
    if (l > s.value) return Reached(kUpperBoxVelocity);
    if (j == 0) {
        if (s.rate > 0) return None();
        return FinishLowerBoxEvent(At(kUpperBoxVelocity, LinearTime(s, l), l, s.rate), s, mb);
    }
    const PhasePlaneState m{s.value, s.rate, j};
    TargetPointList p = LowerBoundParabolaIntersection(m, mb.vmax, mb.jmax);
    for (uint32_t i = 0; i < p.count; ++i) {
        TargetPoint pt = p.points[i];
        if (!IsUsablePoint(pt)) continue;
        pt.kind = static_cast<uint32_t>(kUpperBoxVelocity);
        const double t = RefineTimeToPoint(pt, m, RefineMember::Approach);
        if (std::isnan(t)) continue;
        if (t >= 0 || s.rate < 0) return FinishLowerBoxEvent(At(kUpperBoxVelocity, t, pt.value, pt.rate), s, mb);
    }
    return None();
}

// The checks of one velocity bound, the given one (upper) or the mirrored
// one acting from below (lower), then the acceleration checks.
template <bool kUpper>
LimitEvent UpperBoxChecks(const PhasePlanePoint& s, double j, const UpperLimitBox& b) {
    LimitEvent R;
    if (j == 0 && s.rate == 0) {
        // The comparison flips for the mirrored box: a steady -5 violates a floor of -4 just as 5
        // exceeds a bound of 4.
        if (kUpper ? s.value > b.vmax : s.value < b.vmax) MergeEarliestEvent(R, Reached(kUpperBoxVelocity));
        if (b.amax < 0) MergeEarliestEvent(R, Reached(kUpperBoxMaxAcceleration));
        if (b.amin > 0) MergeEarliestEvent(R, Reached(kUpperBoxBelowMinAcceleration));
        return R;
    }
    if (!(j >= 0)) return R;
    MergeEarliestEvent(R, kUpper ? UpperBoxVelocity(s, j, b) : LowerBoxVelocity(s, j, b));
    if (R.status != kEventReached) {
        // Covers zero jerk too. The timed branch below excludes it, since a constant rate within
        // amax does not reach the bound and AccelerationPoint would divide by zero.
        if (b.amax < s.rate) {
            MergeEarliestEvent(R, Reached(kUpperBoxMaxAcceleration));
        } else if (j != 0) {
            const TargetPoint pt = AccelerationPoint(s, j, b.amax);
            const double t = RefineTimeToPoint(pt, {s.value, s.rate, j}, RefineMember::Approach);
            if (!std::isnan(t)) {
                LimitEvent e = At(kUpperBoxMaxAcceleration, t, pt.value, pt.rate);
                MergeEarliestEvent(R, kUpper ? FinishUpperBoxEvent(e, s, b) : FinishLowerBoxEvent(e, s, b));
            }
        }
    }
    if (R.status != kEventReached && b.amin > s.rate) MergeEarliestEvent(R, Reached(kUpperBoxBelowMinAcceleration));
    return R;
}

}  // namespace

void MergeEarliestEvent(LimitEvent& R, const LimitEvent& C) {
    if (R.status > kEventReached || C.status > kEventReached) RaiseFatalError(kFatalImpossibleMerge);
    // A limit reached now is final. Among several of them the first one merged stays, so the order
    // of the callers' checks sets the priority.
    if (R.status == kEventReached) return;
    if (R.status == kEventNone) {
        R = C;
        return;
    }
    // R has an event at a time.
    if (C.status == kEventReached) {
        // Reached now beats even a timed event whose duration is 0.
        R = C;
    } else if (C.status == kEventAt) {
        // The later-checked event wins a tie.
        if (!(R.candidate.duration < C.candidate.duration)) R = C;
    }
}

LimitEvent FinishLimitEvent(LimitEvent e, const PhasePlanePoint& s, const LimitBox& box) {
    TakeStateWhenPast(e, s);
    PhaseCandidate& c = e.candidate;
    Band range = EmptyBand();
    if (c.nextRegime == kLimitMaxVelocity) range = UpperEventVelocityRange(box);
    if (c.nextRegime == kLimitMinVelocity) range = LowerEventVelocityRange(box);
    // Velocity events are first held to the range in which such an event can lie, then to the box.
    // Acceleration events leave the range empty and get only the box clamps.
    if (!range.IsEmpty()) c.endVelocity = Clamp(c.endVelocity, range.lo, range.hi);
    c.endVelocity = Clamp(c.endVelocity, box.vmin, box.vmax);
    c.endAcceleration = Clamp(c.endAcceleration, box.amin, box.amax);
    return e;
}

LimitEvent FindFirstLimitEvent(const PhasePlanePoint& s, double j, const LimitBox& box) {
    // Written as a negated test so that a NaN jerk also goes to BoxEvents, which answers it with
    // no event.
    if (!(j < 0)) return BoxEvents(s, j, box);
    const double jm = -j;
    if (jm < 0) RaiseEmptyValue();
    // A velocity of 1 under jerk -2 is searched as -1 under jerk 2. A maximum velocity event found
    // there is a minimum velocity event here.
    LimitEvent e = BoxEvents({-s.value, -s.rate}, jm, MirrorLimitBox(box));
    e.candidate.nextRegime = MirrorBoxKind(e.candidate.nextRegime);
    // Only a timed event has an end state to negate. Its duration holds as it is, because
    // mirroring leaves time untouched.
    if (e.status == kEventAt) {
        e.candidate.endVelocity = -e.candidate.endVelocity;
        e.candidate.endAcceleration = -e.candidate.endAcceleration;
    }
    return e;
}

LimitEvent FindFirstUpperBoxEvent(const PhasePlanePoint& s, double j, const UpperLimitBox& box) {
    if (!(j < 0)) return UpperBoxChecks<true>(s, j, box);
    const double jm = -j;
    if (jm < 0) RaiseEmptyValue();
    // The false variant treats the mirrored velocity bound as a floor, which the negated state
    // approaches from above.
    LimitEvent e = UpperBoxChecks<false>({-s.value, -s.rate}, jm, MirrorUpperLimitBox(box));
    switch (e.candidate.nextRegime) {
        case kUpperBoxBelowMinAcceleration: e.candidate.nextRegime = kUpperBoxMaxAcceleration; break;
        case kUpperBoxMaxAcceleration: e.candidate.nextRegime = kUpperBoxBelowMinAcceleration; break;
        case kUpperBoxVelocity: break;
        default: TrapUnreachable();
    }
    if (e.status == kEventAt) {
        e.candidate.endVelocity = -e.candidate.endVelocity;
        e.candidate.endAcceleration = -e.candidate.endAcceleration;
    }
    return e;
}
