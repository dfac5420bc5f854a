/*
 * Carries a path state through a chain of speed-limited sections, holding one jerk-limited profile
 * at a time that covers the current section. Start comes first: it takes the sections, derives
 * exit speeds and envelopes from the back, and sets the time base. Update then replans if its
 * input differs from its last result, chains plans over section ends and samples the state.
 * Inside, positions grow in the direction of travel, so a backward move is negated on the way in
 * and out. PlanFrom tries the envelope state first, then an arrival without acceleration, then
 * plain braking.
 */
#include "planar/motion/track/speed_limited_profile.h"

#include <cmath>

#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// Less-or-equal with slack that grows with the size of the values: at a = b = 1000 the second test
// allows about 1e-9, where 1e-12 would be lost in rounding. Infinite values pass only through the
// first test.
bool AtMost(double a, double b) {
    if (a <= b + 1e-12) return true;
    return std::isfinite(a) && std::isfinite(b) && a <= b + 5e-13 * std::fabs(a + b);
}

bool Near(const MotionState1D& a, const MotionState1D& b) {
    return std::fabs(a.velocity - b.velocity) <= 1e-12 && std::fabs(a.acceleration - b.acceleration) <= 1e-12 &&
           std::fabs(a.position - b.position) <= 1e-12;
}

MotionState1D Mirror(const MotionState1D& s) { return {-s.velocity, -s.acceleration, -s.position}; }

// Distance of the time-optimal change from s to (w, 0); false when it
// cannot be planned.
bool ChangeTravel(const MotionState1D& s, double w, const LimitBox& box, double& distance) {
    ThreePhaseProfile p;
    // Starting at position 0 makes the profile's end position the travelled distance.
    const MotionState1D from{s.velocity, s.acceleration, 0.0};
    if (!PlanVelocityTransitionAt(from, {w, 0.0, 0.0}, box, p.Buffer())) return false;
    distance = p.GetEndPosition();
    return true;
}

// The largest v >= w whose change down to w takes at most d.
double LargestEntrySpeed(double w, double d, double a, double j) {
    // No room, or a NaN distance, leaves no speed to shed, so the entry speed equals w.
    if (!(d > 0.0)) return w;
    double lo = w, hi = w + 1.0;
    while (SpeedChangeDistance(w, hi, a, j) <= d && hi < 1e30) hi = 2.0 * hi + 1.0;
    // lo keeps satisfying the distance and hi bounds it from above, so returning lo errs on the
    // slow side.
    for (int i = 0; i < 80 && hi - lo > 1e-12 * (1.0 + hi); ++i) {
        const double mid = 0.5 * (lo + hi);
        (SpeedChangeDistance(w, mid, a, j) <= d ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

double SpeedChangeDistance(double v0, double v1, double a, double j) {
    // With a = j = 1, a change from 0 to 2 reaches full acceleration: T = 2 + 1 = 3 and the
    // distance is 3. A change to 0.25 does not: T = 2 * 0.5 = 1, distance 0.125. Both formulas
    // give 2a/j at dv = a * a / j.
    const double dv = std::fabs(v1 - v0);
    // A change without acceleration at either end is point-symmetric in
    // time: its mean speed is the mean of the two.
    const double T = dv >= a * a / j ? dv / a + a / j : 2.0 * std::sqrt(dv / j);
    return 0.5 * (v0 + v1) * T;
}

// A position on a boundary belongs to the section that ends there, and one past the route to the
// last section. The list must not be empty, or n - 1 wraps around.
uint64_t SpeedLimitedProfile::SectionOf(double u) const {
    const uint64_t n = sections_.Count();
    for (uint64_t i = 0; i < n; ++i)
        if (AtMost(u, sections_[i].end)) return i;
    return n - 1;
}

int32_t SpeedLimitedProfile::Start(const MotionState1D& state, int64_t time, const LimitBox& limits,
                                   VelocitySections& sections, bool forward) {
    forward_ = forward;
    box_ = forward ? limits : MirrorLimitBox(limits);
    sections_ = static_cast<VelocitySections&&>(sections);
    sections = VelocitySections();
    planned_ = false;
    if (sections_.Empty()) return kErrNoSections;
    for (VelocitySection& s : sections_) {
        s.start = In(s.start);
        s.end = In(s.end);
    }
    // Exit speeds from the end: at rest on the target, and never faster
    // than a later section can brake down from.
    const uint64_t n = sections_.Count();
    const double D = -box_.amin, J = box_.jmax;
    sections_[n - 1].exitSpeed = 0.0;
    // Each exit speed depends on the one behind it, hence the backward pass. If the next section
    // is 3 long and must be left at 0, with D = J = 1, it can be entered at 2 at most, or at a
    // lower limit of either section.
    for (uint64_t i = n - 1; i-- > 0;) {
        const VelocitySection& next = sections_[i + 1];
        const double entry = LargestEntrySpeed(next.exitSpeed, next.end - next.start, D, J);
        sections_[i].exitSpeed = std::fmin(std::fmin(sections_[i].limit, next.limit), entry);
    }
    const MotionState1D s = forward ? state : Mirror(state);
    index_ = SectionOf(s.position);
    if (n > 1 && !AtMost(std::fabs(s.velocity), sections_[index_].limit)) return kErrAboveSectionLimit;
    // The check mirrors its argument itself, so it gets the state back in outer coordinates.
    if (const int32_t code = CheckStopWithinLimits(forward ? s : Mirror(s)); code != 0) return code;
    if (n > 1) {
        // With several sections the mover may not run backward, even briefly. At velocity 0.1 and
        // acceleration -1 with jerk 1, the velocity sinks to -0.4 before the braking is undone, so
        // the path dips behind the start and the move is refused.
        if (s.velocity < 0.0) return kErrStopLeavesSections;
        ThreePhaseProfile p;
        if (!PlanVelocityTransitionAt({s.velocity, s.acceleration, 0.0}, {box_.vmax, 0.0, 0.0}, box_, p.Buffer()))
            return kErrTransitionNotPlannable;
        if (p.GetPositionRange().lowest < -1e-12) return kErrStopLeavesSections;
    }
    BuildSectionEnvelopes(s);
    box_.vmin = -sections_[index_].limit;
    box_.vmax = sections_[index_].limit;
    last_ = s;
    lastTime_ = time;
    baseNs_ = time;
    baseOffset_ = 0.0;
    return 0;
}

// Plans a stop from the state and tests the speed at the start of each later section the stop
// reaches, then that it ends on the route. Start relies on it before building envelopes.
int32_t SpeedLimitedProfile::CheckStopWithinLimits(const MotionState1D& state) const {
    if (sections_.Empty()) return kErrNoSections;
    const MotionState1D s = forward_ ? state : Mirror(state);
    ThreePhaseProfile stop;
    if (!PlanVelocityTransitionAt(s, {0.0, 0.0, 0.0}, box_, stop.Buffer())) return kErrTransitionNotPlannable;
    const ValueRange range = stop.GetPositionRange();
    for (uint64_t i = SectionOf(s.position) + 1; i < sections_.Count(); ++i) {
        const VelocitySection& sec = sections_[i];
        if (sec.start > range.highest) break;
        if (sec.start < s.position) continue;
        double t = 0.0, v = 0.0, a = 0.0, j = 0.0;
        if (!stop.EvaluateAtPosition(sec.start, t, v, a, j)) return kErrAboveSectionLimit;
        const double speed = std::fabs(v);
        // The relative slack is about a tenth of a percent: with a limit of 1, a speed of 1.001
        // passes and 1.002 is refused.
        if (speed > sec.limit + 1e-12 && speed > sec.limit + 5e-4 * std::fabs(speed + sec.limit))
            return kErrAboveSectionLimit;
    }
    if (!std::isfinite(range.highest) || !AtMost(range.highest, sections_.Back().end)) return kErrStopLeavesSections;
    return 0;
}

// From the back: the envelope at the end of section i is the one at the
// start of section i + 1, that section put in front of the next envelope.
// A slow section between faster ones that the mover can reach already done
// braking (its stop from the start, and the braking it is in, end before
// the section) admits no braking at its start: whatever brakes into it
// falls below the limit it could keep all along.
void SpeedLimitedProfile::BuildSectionEnvelopes(const MotionState1D& s) {
    const uint64_t n = sections_.Count();
    envelopes_.Clear();
    if (n < 2) return;
    ThreePhaseProfile stop;
    const bool stops = PlanVelocityTransitionAt(s, {0.0, 0.0, 0.0}, box_, stop.Buffer());
    const double stopEnd = stops ? stop.GetPositionRange().highest : HUGE_VAL;
    double brakingEnd = s.position;
    if (s.acceleration < -1e-12) {
        // Where the present braking has faded to zero acceleration, using the weaker jerk. From
        // velocity 2, acceleration -1 and jerk 2 this takes 0.5 s and ends about 0.917 further on.
        const double j = std::fmin(std::fabs(box_.jmin), std::fabs(box_.jmax));
        const double t = std::fabs(s.acceleration) / j;
        brakingEnd = s.position + s.velocity * t + 0.5 * s.acceleration * t * t + j / 6.0 * t * t * t;
    }
    envelopes_.Resize(n - 1);
    VelocityEnvelope next;
    for (uint64_t i = n - 1; i >= 1; --i) {
        const VelocitySection& sec = sections_[i];
        LimitBox box = box_;
        box.vmin = 0.0;
        box.vmax = sec.limit;
        next.AppendSection(sec.end - sec.start, box);
        const EnvelopePiece& last = next.upper.Back();
        if (i + 1 < n && std::fabs(last.ValueAt(last.end)) <= 1e-12 && sec.limit < sections_[i - 1].limit &&
            sec.limit < sections_[i + 1].limit && stops && AtMost(stopEnd, sec.start) &&
            AtMost(brakingEnd, sec.start) && next.lower.begin < 0.0) {
            // The trimmed envelope is also what the next pass extends, so the restriction carries
            // over to the sections in front.
            next.lower.begin = 0.0;
            next.upper.TrimBelow(0.0);
        }
        envelopes_[i - 1] = next;
    }
}

// b must be the write buffer of profile_, because the range check below reads the plan back
// through profile_. On false the buffer may hold a rejected plan, which PlanFrom overwrites.
bool SpeedLimitedProfile::PlanToEnvelope(const PhaseBuffer& b, const MotionState1D& s, const LimitBox& box) {
    if (index_ >= envelopes_.Count()) return false;
    const VelocitySection& sec = sections_[index_];
    const LimitBox seen{0.0, box.vmax, box.amin, box.amax, box.jmin, box.jmax};
    const EnvelopeState at = envelopes_[index_].GetAdmissibleState(sec.end - s.position, seen, s);
    const double next = sections_[index_ + 1].limit;
    // The boundary belongs to both sections, so the lower of the two limits applies.
    if (!std::isfinite(at.velocity) || !std::isfinite(at.acceleration) || at.velocity < 0.0 ||
        !AtMost(at.velocity, std::fmin(sec.limit, next)))
        return false;
    if (!PlanPointToPointMove(b, s, {at.velocity, at.acceleration, sec.end}, box)) return false;
    const ValueRange range = profile_.GetPositionRange();
    return range.lowest >= s.position - 1e-9 && range.highest <= sec.end + 1e-9;
}

bool SpeedLimitedProfile::PlanFrom(const MotionState1D& s, double target) {
    // Stays false if planning fails, which forces a fresh plan on the next Update.
    planned_ = false;
    const VelocitySection& sec = sections_[index_];
    LimitBox box = box_;
    box.vmin = -sec.limit;
    box.vmax = sec.limit;
    const PhaseBuffer b = profile_.BeginWrite();
    const bool last = index_ + 1 == sections_.Count();
    if (last) {
        if (!PlanPointToPointMove(b, s, {0.0, 0.0, target}, box)) return false;
    } else if (PlanToEnvelope(b, s, box)) {
        // The fastest state at the section's end the rest of the route admits.
    } else {
        // Arrive at the section's end without acceleration, no faster than
        // the later sections allow and than this one can reach.
        double w = sec.exitSpeed;
        const double d = sec.end - s.position;
        double travel = 0.0;
        // If speeding up to w needs more than the distance left, bisection lowers w. From rest
        // with acceleration and jerk 1 and d = 0.125, an exit speed of 2 would need 3, so w
        // becomes 0.25.
        if (s.velocity < w && ChangeTravel(s, w, box, travel) && travel > d) {
            double lo = std::fmax(s.velocity, 0.0), hi = w;
            for (int i = 0; i < 60; ++i) {
                const double mid = 0.5 * (lo + hi);
                (ChangeTravel(s, mid, box, travel) && travel <= d ? lo : hi) = mid;
            }
            w = lo;
        }
        const bool fits = PlanPointToPointMove(b, s, {w, 0.0, sec.end}, box) &&
                          profile_.GetPositionRange().lowest >= s.position - 1e-9 &&
                          profile_.GetPositionRange().highest <= sec.end + 1e-9;
        // Too fast to arrive as planned: brake as hard as the box allows.
        if (!fits && !PlanVelocityTransitionAt(s, {std::fmin(w, std::fmax(s.velocity, 0.0)), 0.0, 0.0}, box, b))
            return false;
    }
    profile_.Commit();
    planned_ = true;
    plannedTarget_ = target;
    return true;
}

MotionState1D SpeedLimitedProfile::EvaluateInternal(double t) const {
    const double end = profile_.GetEndTime();
    // Past its end the profile holds its end state, which in the last section is rest on the
    // target.
    const double at = t < 0.0 ? 0.0 : (t > end ? end : t);
    double x = 0.0, v = 0.0, a = 0.0, j = 0.0;
    profile_.EvaluateAtTime(at, x, v, a, j);
    return {v, a, x};
}

bool SpeedLimitedProfile::Update(int64_t now, const MotionState1D& givenOut, int64_t givenTime, double targetOut,
                                 MotionState1D& out) {
    if (sections_.Empty()) return false;
    const MotionState1D given = forward_ ? givenOut : Mirror(givenOut);
    const double target = In(targetOut);
    const bool lastSection = index_ + 1 == sections_.Count();
    // A moved target matters only in the last section; earlier plans aim at their section's end.
    if (!planned_ || !Near(given, last_) || (lastSection && target != plannedTarget_)) {
        index_ = SectionOf(given.position);
        baseNs_ = givenTime;
        baseOffset_ = 0.0;
        if (!PlanFrom(given, target)) {
            last_ = given;
            out = givenOut;
            return false;
        }
    }
    // Chain the plans of the sections whose end is behind `now`.
    for (int guard = 0; guard < 1000 && index_ + 1 < sections_.Count(); ++guard) {
        const double endTime = profile_.GetEndTime();
        if (Seconds(now) <= endTime) break;
        const MotionState1D end = profile_.GetEndState();
        // A plan that ended short, as braking can, is followed by another in the same section.
        if (end.position >= sections_[index_].end - 1e-9) {
            ++index_;
            // Sections of no length are skipped, as there is nothing to plan in them, but the last
            // one is kept.
            while (index_ + 1 < sections_.Count() && sections_[index_].end - sections_[index_].start <= 1e-12)
                ++index_;
        }
        // The next plan's time 0 is this one's end: after a plan of 1.5 s, 1.6 s since the base
        // becomes 0.1 s. Adding seconds avoids rounding each joint to nanoseconds.
        baseOffset_ += endTime;
        if (!PlanFrom(end, target)) return false;
    }
    last_ = EvaluateInternal(Seconds(now));
    lastTime_ = now;
    out = forward_ ? last_ : Mirror(last_);
    return true;
}

// Moves each stored position together, so a caller that shifts its own state still matches last_
// and no replan follows. The envelopes stay as they are, being built from section lengths and
// queried by distance.
void SpeedLimitedProfile::ShiftOrigin(double x) {
    const double u = In(x);
    for (VelocitySection& s : sections_) {
        s.start += u;
        s.end += u;
    }
    last_.position += u;
    plannedTarget_ += u;
    if (planned_)
        for (uint32_t i = 0; i <= profile_.Count(); ++i) profile_.records[i].position += u;
}

// Looks only at the current plan, so a position in a later section is not found until Update has
// chained that far. With atEnd it answers in the last section alone, where the plan ends at rest
// and v and a stay 0.
bool SpeedLimitedProfile::PlanReaches(double position, bool atEnd, int64_t& time, double& velocity,
                                      double& acceleration) const {
    if (!planned_) return false;
    double t = profile_.GetEndTime(), v = 0.0, a = 0.0, j = 0.0;
    if (atEnd) {
        if (index_ + 1 != sections_.Count()) return false;
    } else if (!profile_.EvaluateAtPosition(In(position), t, v, a, j)) {
        return false;
    }
    // With a base of 2 s, an offset of 0.5 and t = 0.25, the result is 2750000000 ns.
    time = baseNs_ + static_cast<int64_t>(std::llround((baseOffset_ + t) * 1e9));
    velocity = forward_ ? v : -v;
    acceleration = forward_ ? a : -a;
    return true;
}
