/*
 * Computes when a motion with constant second rate enters a region around which braking room is
 * kept: one bound, a window of values, or a window of rates. A driver asks Step about the state at
 * a lower time limit and moves that limit to each entry found, until the state there counts as
 * inside or an entry is ruled out. Positive second rates are solved directly, negative ones by
 * mirroring state and bounds. A state with zero rate and zero second rate gets a plain inside
 * test. Inside means inside from the start, found means entered at the given time.
 */
#include "axis/planner/timeline/region_entry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "axis/planner/foundation/planner_fatal.h"

namespace {

constexpr double kEntryTiny = std::numeric_limits<double>::denorm_min();

// A target point far from the start, measured against the rate change it
// needs, earns one more Newton step.

double EntryNegativeRate(double r) { return r < 0 ? r : -kEntryTiny; }
// Keeps the divisor positive when rHi is zero or below. The margin in Threshold then normally
// becomes infinite, so a falling state that cannot be braked stays outside the lower bound.
double EntryPositiveRate(double r) { return r > 0 ? r : kEntryTiny; }

// The kind selects the threshold side, the candidate formula, the refinement and the side
// reported. The two window kinds run as a pair in DriveTwoSided.
enum class StepKind : uint8_t { Lower, Upper, WindowLower, WindowUpper, RateWindow };

// What one bound's search keeps between the calls of its driver. The
// candidate is built on the first call that needs it.
struct EntryStep {
    // Holds a point only while candidateCount is nonzero.
    TargetPoint candidate;
    uint32_t candidateCount = 0;
    // Needed beside the count, since a count of 0 can also mean that the search was made and found
    // nothing.
    bool candidateBuilt = false;
    double lastEntryTime = 0.0;
    bool hasEntry = false;
};

// The bound one step searches against: X is w_lo for the rate window.
struct StepBound {
    StepKind kind;
    double X;
    double rLo;
    double rHi;
};

bool IsLowerSide(StepKind k) { return k == StepKind::Lower || k == StepKind::WindowLower; }

// The region's boundary at rate f: the bound widened by the braking margin.
double Threshold(const StepBound& b, double f) {
    // A state falling at f needs f² / (2 rHi) of room to stop at X. With X = 2, f = -3 and rHi = 9
    // the boundary is 2 + 9 / 18 = 2.5; a rising state needs no margin. The upper side mirrors
    // this with the negative rLo: X = 10, f = 4 and rLo = -2 give 6.
    if (IsLowerSide(b.kind)) return f < 0 ? b.X + f * f / (2 * EntryPositiveRate(b.rHi)) : b.X;
    return f > 0 ? b.X + f * f / (2 * EntryNegativeRate(b.rLo)) : b.X;
}

uint32_t SpecialSide(StepKind k) { return k == StepKind::WindowUpper ? kEntrySideUpper : kEntrySideLower; }

RefineMember MemberOf(StepKind k) {
    switch (k) {
        case StepKind::Lower:
        case StepKind::Upper: return RefineMember::OneSided;
        case StepKind::WindowLower:
        case StepKind::WindowUpper: return RefineMember::Window;
        case StepKind::RateWindow: return RefineMember::RateWindow;
    }
    TrapUnreachable();
}

// Works from the start state m, not from the state at the current time limit, so one candidate
// serves all later calls of the step.
void BuildCandidate(EntryStep& st, const StepBound& b, const PhasePlaneState& m) {
    st.candidateBuilt = true;
    TargetPointList l;
    if (m.secondRate == 0) {
        // Constant rate: the bound is met at the state's own rate, or never.
        const bool away = IsLowerSide(b.kind) ? m.rate < 0 : m.rate > 0;
        // Moving toward the region needs no braking margin, so the target is X itself. The last
        // field comes back as the side of the entry.
        if (!away) l.PushBack({b.X, m.rate, b.kind == StepKind::WindowUpper ? 1u : 0u});
    } else {
        switch (b.kind) {
            case StepKind::Lower:
            case StepKind::WindowLower: l = RegionEntryPoint(m, b.X, b.rHi); break;
            case StepKind::Upper: l = PassingPointLower(m, b.X); break;
            case StepKind::WindowUpper: l = PassingPointUpper(m, b.X); break;
            case StepKind::RateWindow:
                // The value when the rate reaches X. From value 5 and rate -1 with X = 3 and
                // second rate 4 it is 5 + 4 * 2 / 8 = 6, reached after one second.
                l.PushBack({m.value + (b.X - m.rate) * (b.X + m.rate) / (2 * m.secondRate), b.X, 0});
                break;
        }
    }
    st.candidateCount = l.count;
    if (l.count) st.candidate = l.points[0];
}

// One call of a step from the lower time limit a: inside at a, an entry
// (written to out), or never.
uint32_t Step(EntryStep& st, const StepBound& b, const PhasePlaneState& m, double a, RegionEntry& out) {
    // The state at an entry just found counts as inside without a new test. Rounding could
    // otherwise put it a hair outside and the driver would find the same entry again and again.
    if (st.hasEntry && a <= st.lastEntryTime) return kEntryInside;
    const double r = m.secondRate;
    // f and x are the rate and value at time a. A state exactly on the boundary counts as inside
    // in the tests below.
    const double f = r * a + m.rate;
    const double x = (r / 2 * a + m.rate) * a + m.value;
    if (b.kind == StepKind::RateWindow) {
        if (!(b.X > f)) return kEntryInside;
    } else if (IsLowerSide(b.kind)) {
        if (!(x < Threshold(b, f))) return kEntryInside;
    } else if (!(x > Threshold(b, f))) {
        return kEntryInside;
    }
    if (!st.candidateBuilt) BuildCandidate(st, b, m);
    if (st.candidateCount == 0) return kEntryNever;
    const TargetPoint& e = st.candidate;

    // The special branch takes a candidate that rounding put just behind the
    // current rate as reached now.
    bool special;
    if (b.kind == StepKind::RateWindow) {
        special = x > 0 && r >= b.rHi && f >= e.rate;
    } else {
        special = f < 0 && f >= e.rate;
    }
    double time;
    uint32_t side;
    if (r == 0) {
        // Callers pass r = 0 only with a nonzero rate, so the division is defined. From value 1 at
        // rate 2 the point at 5 is met at o = 2.
        const double o = (m.value == e.value && m.rate == e.rate) ? 0.0 : (e.value - m.value) / m.rate;
        if (special) {
            // The maximum keeps the entry from lying before the time limit already reached.
            time = std::max(a, o);
            side = SpecialSide(b.kind);
        } else if (a <= o) {
            time = o;
            side = e.kind;
        } else {
            return kEntryNever;
        }
    } else if (special) {
        time = std::max(a, RefineTimeToPoint(e, m, MemberOf(b.kind)));
        side = SpecialSide(b.kind);
    } else if (f <= e.rate) {
        time = RefineTimeToPoint(e, m, MemberOf(b.kind));
        side = e.kind;
    } else {
        return kEntryNever;
    }
    st.lastEntryTime = time;
    st.hasEntry = true;
    // Reports the candidate's value and rate, not the state evaluated at the refined time.
    out = RegionEntry{side, time, e.value, e.rate, kEntryFound};
    return kEntryFound;
}

RegionEntry Never() { return RegionEntry{}; }

RegionEntry Inside() {
    RegionEntry e;
    e.status = kEntryInside;
    return e;
}

// Repeats one step from the time of each entry until it answers inside.
RegionEntry DriveOneSided(const StepBound& b, const PhasePlaneState& m, EntryStep& st, double& a) {
    // Stays the answer if the very first step finds the state inside. The caller's a and st are
    // updated, so it can tell afterwards whether an entry was made.
    RegionEntry result = Inside();
    for (;;) {
        RegionEntry e;
        const uint32_t s = Step(st, b, m, a, e);
        if (s == kEntryNever) return Never();
        if (s == kEntryInside) return result;
        result = e;
        a = e.time;
    }
}

// Both steps from the time of the latest entry until both answer inside.
RegionEntry DriveTwoSided(const StepBound& lower, const StepBound& upper, const PhasePlaneState& m) {
    EntryStep lowerStep;
    EntryStep upperStep;
    RegionEntry result = Inside();
    double a = 0.0;
    for (;;) {
        RegionEntry e;
        uint32_t s = Step(lowerStep, lower, m, a, e);
        // The upper step runs only once the lower one is satisfied, and each entry sends both back
        // for a check at the later time. With a lower entry at 0.4 and an upper one at 0.9, the
        // answer is 0.9, provided the lower bound still holds there.
        if (s == kEntryInside) s = Step(upperStep, upper, m, a, e);
        if (s == kEntryNever) return Never();
        if (s == kEntryInside) return result;
        result = e;
        a = e.time;
    }
}

BoundRecord MirrorBound(const BoundRecord& b) { return BoundRecord{-b.X, -b.rHi, -b.rLo}; }
// Bounds swap places as they change sign, which keeps low before high: values 1 to 4 with second
// rates -2 to 3 become -4 to -1 with -3 to 2.
WindowRecord MirrorWindow(const WindowRecord& w) { return WindowRecord{-w.xHi, -w.xLo, -w.rHi, -w.rLo}; }
RateWindowRecord MirrorRateWindow(const RateWindowRecord& w) {
    return RateWindowRecord{-w.wHi, -w.wLo, -w.rHi, -w.rLo};
}
PhasePlanePoint MirrorPoint(const PhasePlanePoint& p) { return PhasePlanePoint{-p.value, -p.rate}; }

RegionEntry MirrorOneSidedResult(RegionEntry e) {
    // Inside and never results come through here too, so their default side must be the lower one.
    if (e.side != kEntrySideLower) TrapUnreachable();
    e.value = -e.value;
    e.rate = -e.rate;
    return e;
}

RegionEntry MirrorWindowResult(RegionEntry e) {
    // The side is swapped for inside and never results as well, where it carries no meaning; the
    // status has to be read first.
    if (e.side == kEntrySideLower) {
        e.side = kEntrySideUpper;
    } else if (e.side == kEntrySideUpper) {
        e.side = kEntrySideLower;
    } else {
        TrapUnreachable();
    }
    e.value = -e.value;
    e.rate = -e.rate;
    return e;
}

// Nothing moves, so the answer at time 0 holds for good.
RegionEntry AtRest(bool inside) { return inside ? Inside() : Never(); }

RegionEntry OneSided(StepKind kind, const PhasePlanePoint& s, double r, const BoundRecord& b) {
    EntryStep st;
    double a = 0.0;
    return DriveOneSided(StepBound{kind, b.X, b.rLo, b.rHi}, PhasePlaneState{s.value, s.rate, r}, st, a);
}

}  // namespace

RegionEntry FindLowerBoundEntry(const PhasePlanePoint& s, double r, const BoundRecord& b) {
    if (r > 0 || (r == 0 && s.rate != 0)) return OneSided(StepKind::Lower, s, r, b);
    if (r == 0) return AtRest(IsAboveLowerBound(b, s));
    // The lower bound of a motion is the upper bound of its mirror image. The negated r is
    // positive, so the mirrored call does not mirror again. A NaN r fails all the tests and ends
    // as never.
    if (r < 0) return MirrorOneSidedResult(FindUpperBoundEntry(MirrorPoint(s), -r, MirrorBound(b)));
    return Never();
}

RegionEntry FindUpperBoundEntry(const PhasePlanePoint& s, double r, const BoundRecord& b) {
    if (r > 0 || (r == 0 && s.rate != 0)) return OneSided(StepKind::Upper, s, r, b);
    if (r == 0) return AtRest(IsBelowUpperBound(b, s));
    if (r < 0) return MirrorOneSidedResult(FindLowerBoundEntry(MirrorPoint(s), -r, MirrorBound(b)));
    return Never();
}

RegionEntry FindWindowEntry(const PhasePlanePoint& s, double r, const WindowRecord& w) {
    if (r > 0 || (r == 0 && s.rate != 0)) {
        return DriveTwoSided(StepBound{StepKind::WindowLower, w.xLo, w.rLo, w.rHi},
                             StepBound{StepKind::WindowUpper, w.xHi, w.rLo, w.rHi}, PhasePlaneState{s.value, s.rate, r});
    }
    if (r == 0) return AtRest(IsInsideWindow(w, s));
    if (r < 0) return MirrorWindowResult(FindWindowEntry(MirrorPoint(s), -r, MirrorWindow(w)));
    return Never();
}

RegionEntry FindRateWindowEntry(const PhasePlanePoint& s, double r, const RateWindowRecord& w) {
    if (r > 0) {
        const PhasePlaneState m{s.value, s.rate, r};
        EntryStep st;
        double a = 0.0;
        RegionEntry e = DriveOneSided(StepBound{StepKind::RateWindow, w.wLo, w.rLo, w.rHi}, m, st, a);
        if (e.status == kEntryNever) return e;
        // A rate above the window never comes back down while r > 0.
        if ((!st.hasEntry || a > st.lastEntryTime) && a * r + s.rate > w.wHi) return Never();
        return e;
    }
    if (r == 0) return AtRest(s.rate >= w.wLo && s.rate <= w.wHi);
    if (r < 0) return MirrorWindowResult(FindRateWindowEntry(MirrorPoint(s), -r, MirrorRateWindow(w)));
    return Never();
}

// Looks at the window's lower value bound alone; whether xHi holds at that time is left open.
RegionEntry FindFirstBoundEntry(const PhasePlanePoint& s, double r, const WindowRecord& w) {
    RegionEntry e = FindLowerBoundEntry(s, r, BoundRecord{w.xLo, w.rLo, w.rHi});
    if (e.side != kEntrySideLower) TrapUnreachable();
    return e;
}

RegionEntry FindSecondBoundEntry(const PhasePlanePoint& s, double r, const WindowRecord& w) {
    RegionEntry e = FindUpperBoundEntry(s, r, BoundRecord{w.xHi, w.rLo, w.rHi});
    if (e.side != kEntrySideLower) TrapUnreachable();
    // The one-sided search reports the lower side for either bound, so the side is relabelled
    // here, whatever the status.
    e.side = kEntrySideUpper;
    return e;
}

