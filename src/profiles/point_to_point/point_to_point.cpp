#include "profiles/point_to_point/point_to_point.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "profiles/numeric_deps.h"
#include "profiles/point_to_point/point_to_point_cases.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr double kTargetTol = 1e-10;
// Bounds beyond this are the same as this; an open velocity bound.
constexpr double kLargestLimit = 1e20;
constexpr double kOpenVelocityBound = 1e30;
constexpr double kFinalCheckTol = 1e-5;
constexpr double kPlannedDistanceRelTol = 1e-10;
constexpr double kChangeDistanceRelTol = 1e-6;
static_assert(kPlannedDistanceRelTol <= kChangeDistanceRelTol, "ClassifyMove tests the wider first");
constexpr double kCruiseVelocityMin = 1e-8;
constexpr double kCruiseOvershootTol = 1e-6;
constexpr double kCorrectionAbsTol = 1e-10;
constexpr double kCorrectionRelTol = 5e-11;
constexpr double kRiseTol = 1e-10;
constexpr double kRadicandRelTol = 1e-8;
constexpr double kApproachAbsTol = 1e-12;
constexpr double kApproachRelTol = 5e-11;
constexpr double kBisectionRelTol = 5e-13;
constexpr double kApproachMatchTol = 1e-6;
constexpr double kFailedApproachDistance = 1e200;

// A candidate plan kept while another is tried. Its records are written
// before they are read, so none is initialised: every plan takes one or two
// of these, and clearing them cost more than the copies.
struct SavedPlan {
    uint32_t count;
    PhaseRecord records[kPointToPointPhases + 1];
    bool present = false;

    PhaseBuffer Buffer() { return PhaseBuffer{kPointToPointPhases, &count, records}; }
};

void SavePlan(SavedPlan& saved, const PhaseBuffer& buf) {
    const uint32_t n = buf.Count();
    if (n > kPointToPointPhases) return;
    saved.count = n;
    for (uint32_t i = 0; i <= n; ++i) saved.records[i] = buf.records[i];
    saved.present = true;
}

double SavedEndTime(const SavedPlan& saved) { return saved.records[saved.count].time; }

void RestorePlan(SavedPlan& saved, const PhaseBuffer& buf) { buf.CopyFrom(saved.Buffer()); }

bool IsAboveBeyondTol(double x, double bound) {
    return (x > bound + kCorrectionAbsTol && x > bound + kCorrectionRelTol * std::fabs(x + bound)) || x == INFINITY ||
           bound == -INFINITY;
}

bool IsBelowBeyondTol(double x, double bound) {
    return (x < bound - kCorrectionAbsTol && x < bound - kCorrectionRelTol * std::fabs(x + bound)) ||
           x == -INFINITY || bound == INFINITY;
}

// sqrt of a radicand that rounding may have pushed slightly below zero;
// NaN when it is clearly negative.
double GuardedRoot(double radicand, double tolerance) {
    if (radicand < 0.0 && radicand >= -tolerance) return 0.0;
    return std::sqrt(radicand);
}

// Whether both are +0 (or both -0): tests of the bits, one for the two.
bool AreBothPositiveZero(double x, double y) {
    return (std::bit_cast<uint64_t>(x) | std::bit_cast<uint64_t>(y)) == 0;
}
// Whether all four are zeros of either sign: their bits but the signs.
bool AreAllZero(double w, double x, double y, double z) {
    const uint64_t bits = std::bit_cast<uint64_t>(w) | std::bit_cast<uint64_t>(x) | std::bit_cast<uint64_t>(y) |
                          std::bit_cast<uint64_t>(z);
    return (bits << 1) == 0;
}
bool AreBothNegativeZero(double x, double y) {
    constexpr uint64_t kNegativeZero = uint64_t{1} << 63;
    return std::bit_cast<uint64_t>(x) == kNegativeZero && std::bit_cast<uint64_t>(y) == kNegativeZero;
}

double PositionAfter(const MotionState1D& s, double d, double j) {
    return ((j / 6.0 * d + s.acceleration / 2.0) * d + s.velocity) * d + s.position;
}

// A velocity change of at most three phases. Like SavedPlan its records
// are written before they are read: a plan makes several of these.
struct ChangePlan {
    uint32_t count;
    PhaseRecord records[kVelocityTransitionPhases + 1];

    PhaseBuffer Buffer() { return PhaseBuffer{kVelocityTransitionPhases, &count, records}; }
};

// Distance of a pure velocity change, or false.
bool ChangeDistance(const MotionState1D& from, const MotionState1D& to, const LimitBox& box, double& distance,
                    ChangePlan& change) {
    // From position 0: PlanVelocityTransitionAt's shift by +0 would change
    // nothing, as every record position is a sum ending in an earlier one,
    // so none is -0.
    if (!PlanVelocityTransition(change.Buffer(), {from.velocity, from.acceleration, 0.0}, to, box, false)) return false;
    distance = change.records[change.count].position - change.records[0].position;
    return true;
}

// Inlined into the planner's own calls (the call and its saved registers
// cost as much as their small steps); the entries of the same names call them.
// orderedBox: the box is known to be ordered and the states finite.
[[gnu::always_inline]] inline MoveClass Classify(const PhaseBuffer& buf, const MotionState1D& start,
                                                 const MotionState1D& target, const LimitBox& box,
                                                 double* changeDistance, bool orderedBox);
// ownBox: a box of PlanPointToPointMove's own (finite, amin < 0 < amax, jmin <
// 0 < jmax) with finite states.
[[gnu::always_inline]] inline ForwardResult CruiseAtLimit(const PhaseBuffer& buf, const MotionState1D& target,
                                                          const LimitBox& box, std::optional<double> startToRest,
                                                          bool ownBox);
ForwardResult PlanForwardMoveInOwnBox(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                                      const LimitBox& box, std::optional<double> startToRest);

// The mirrored plan is left mirrored: the caller negates it in the pass that
// moves it to the start's position.
ForwardResult PlanMirroredMove(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                               const LimitBox& box, std::optional<double> startToRest) {
    const MotionState1D ms{-start.velocity, -start.acceleration, -start.position};
    const MotionState1D mt{-target.velocity, -target.acceleration, -target.position};
    buf.Reset(ms);
    const ForwardResult r = PlanForwardMoveInOwnBox(buf, ms, mt, MirrorLimitBox(box), startToRest);
    if (r == ForwardResult::Failed) buf.Reset(start);
    return r;
}

// `mirrored` tells that the plan in the buffer is still the mirror image of
// the move (all but its end record, which is the target).
bool PlanRelativeMove(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                      const LimitBox& box, bool& mirrored) {
    buf.Reset(start);
    mirrored = false;
    double change = 0.0;
    const MoveClass cls = Classify(buf, start, target, box, &change, true);
    if (cls == MoveClass::Fail) return false;
    if (cls != MoveClass::Planned) {
        const bool forwardFirst = cls == MoveClass::ForwardFirst;
        // For a target at rest the change is the start's change to rest; a
        // zero of the other sign could enter the transition differently.
        const bool toRest = AreBothPositiveZero(target.velocity, target.acceleration);
        const std::optional<double> startToRest = toRest ? std::optional<double>(change) : std::nullopt;
        // The mirrored start's change to rest is this change mirrored, bit for
        // bit: negation is exact, every step of the change is odd in the
        // state and the box (its one tie, a start acceleration of zero, plans
        // no phase of the jerk it picks), and rest inside the velocity bounds
        // takes no clamp.
        const std::optional<double> mirroredStartToRest =
            toRest && box.vmin <= 0.0 && 0.0 <= box.vmax ? std::optional<double>(-change) : std::nullopt;
        auto solve = [&](bool forward) {
            return forward ? PlanForwardMoveInOwnBox(buf, start, target, box, startToRest)
                           : PlanMirroredMove(buf, start, target, box, mirroredStartToRest);
        };
        SavedPlan saved;
        const ForwardResult first = solve(forwardFirst);
        mirrored = !forwardFirst && first != ForwardResult::Failed;
        // A mirrored plan is judged against the mirrored box: the same verdict.
        const bool done =
            first == ForwardResult::Accepted ||
            (first == ForwardResult::Candidate &&
             (mirrored ? IsPlanConclusive(buf, MirrorLimitBox(box), {-target.velocity, -target.acceleration, 0.0})
                       : IsPlanConclusive(buf, box, target)));
        if (!done) {
            // The second try runs on this buffer, and a jerk it leaves on its
            // end record is part of its result: it must find the first plan
            // negated, as it would have been.
            if (mirrored) {
                buf.Negate();
                mirrored = false;
            }
            if (first == ForwardResult::Candidate) SavePlan(saved, buf);
            const ForwardResult second = solve(!forwardFirst);
            mirrored = forwardFirst && second != ForwardResult::Failed;
            if (saved.present && (second == ForwardResult::Failed || buf.EndTime() > SavedEndTime(saved))) {
                // The restore keeps the end record's jerk of what it replaces.
                if (mirrored) buf.Negate();
                RestorePlan(saved, buf);
                mirrored = false;
            } else if (second == ForwardResult::Failed) {
                return false;
            }
        }
    }
    PhaseRecord& end = buf.EndRecord();
    // Negation is exact: the checks see the numbers the negated plan holds.
    const double sign = mirrored ? -1.0 : 1.0;
    // The plans end on the target's velocity and acceleration themselves.
    if (!IsNearlyEqual(sign * end.position - sign * buf.records[0].position, target.position - start.position,
                       kFinalCheckTol, kFinalCheckTol) ||
        !(sign * end.velocity == target.velocity ||
          IsNearlyEqual(sign * end.velocity, target.velocity, kFinalCheckTol, kFinalCheckTol)) ||
        !(sign * end.acceleration == target.acceleration ||
          IsNearlyEqual(sign * end.acceleration, target.acceleration, kFinalCheckTol, kFinalCheckTol)))
        return false;
    end.velocity = target.velocity;
    end.acceleration = target.acceleration;
    end.position = target.position;
    return true;
}

// The clamps of bounds known to be numbers: plain comparisons, where
// std::fmin and std::fmax are library calls.
double AtMostLargest(double bound) { return bound < kLargestLimit ? bound : kLargestLimit; }
double AtLeastMinusLargest(double bound) { return bound > -kLargestLimit ? bound : -kLargestLimit; }

// Which of the two plateau-close patterns (rise to amax, hold, fall, close
// at rest; and that pattern reversed in time) can stop at a target at rest,
// in a box symmetric in jerk (J) with acceleration bounds amax = A and
// amin = -B, from c with velocity v0 and acceleration a0 in [-B, A]. After
// the rise the pattern has v0 + (A^2 - a0^2) / 2J; a hold adds to it, and
// its fall from A to -p and close, whose lowest acceleration -p may pass -B
// only by the 1e-10 tolerance, change it by A^2 / 2J - p^2 / J: so it can
// stop only when s = v0 - a0^2 / 2J is not above (B^2 - A^2) / J and that
// tolerance's share. Reversed (from rest, rise to B, hold, fall to -p >= -A,
// end at c), the same count bounds s from below by (B^2 - A^2) / J.
// Each of its solvers (hold and fall, two phases, the quartic) obeys these
// bounds whatever roots it finds, so outside them, with a margin of 1e-6
// of the velocities at stake, the pattern is not tried.
// From rest to rest in a box symmetric in acceleration too both can stop
// only as the profile touching both bounds (rise, fall to -A, rise back),
// 2 A^3 / J^2 long (a hold only lengthens it): well short of it (2 % and
// 1e-3, far beyond the rounding and the patterns' 1e-4 closing tolerance)
// neither is tried.
struct PlateauCloses {
    bool rise;
    bool fall;
};

PlateauCloses PlateauClosesThatMayStop(const MotionState1D& c, const MotionState1D& t, const LimitBox& box) {
    const double a = box.amax, b = -box.amin, j = box.jmax, v0 = c.velocity, a0 = c.acceleration;
    if (!(t.velocity == 0.0 && t.acceleration == 0.0 && box.jmin == -j && a >= 1e-3 && a <= 1e6 && b >= 1e-3 &&
          b <= 1e6 && j <= 1e12 && a0 >= -b && a0 <= a))
        return {true, true};
    if (b == a && v0 == 0.0 && a0 == 0.0 && c.position == 0.0) {
        const double touching = 2.0 * a * (a / j) * (a / j);
        const bool shortOfIt = touching <= 1e12 && t.position > 0.0 && t.position <= 0.98 * touching - 1e-3;
        return {!shortOfIt, !shortOfIt};
    }
    // Exactly 0 in a box symmetric in acceleration.
    const double split = (b * b - a * a) / j;
    const double m = a > b ? a : b;
    const double s = v0 - a0 * a0 / (2.0 * j);
    const double margin = 1e-6 * (std::fabs(v0) + (m * m + a0 * a0) / j + std::fabs(split)) +
                          1e-9 * m * (m > 1.0 ? m : 1.0) / j;
    return {!(s > split + margin), !(s < split - margin)};
}

// Whether rising from c to vmax and stopping at the target at rest needs
// more than the distance there, so that the cruise fails. While the
// velocity stays >= 0 a change covers at least (v_end^2 - v_start^2) /
// (2 a) at the acceleration bound a: from c it stays so when c's velocity
// is >= 0 and its acceleration, if negative, is cancelled (at jmax, as the
// change to vmax does) before the velocity reaches 0, here with a factor 2
// to spare. From c moving backwards whose stop only rises (its velocity
// stays <= 0: a positive acceleration is cancelled at jmin before it
// passes 0, again with a factor 2), the rise to vmax, under the greatest
// acceleration there is, gets no further back than the stop, and covers
// vmax^2 / (2 amax) after. The planned changes meet these bounds far
// inside the 1e-6 relative and 1e-9 absolute margin.
// ownBox: amin < 0 < jmax is known.
[[gnu::always_inline]] inline bool CruiseCannotFit(const MotionState1D& c, const MotionState1D& t,
                                                   const LimitBox& box, const std::optional<double>& startToRest,
                                                   bool ownBox) {
    const double v0 = c.velocity, a0 = c.acceleration, vmax = box.vmax;
    if (!(t.velocity == 0.0 && t.acceleration == 0.0 && (ownBox || (box.amin < 0.0 && box.jmax > 0.0)) &&
          a0 <= box.amax && a0 >= box.amin && vmax >= 1e-3 && v0 <= vmax))
        return false;
    // Multiplied out by 2 amax |amin|, so that no division is made.
    const double a = box.amax, b = -box.amin, ab2 = 2.0 * a * b, vv = vmax * vmax;
    const double remaining = t.position - c.position;
    if (v0 >= 0.0 && (a0 >= 0.0 || v0 * box.jmax >= a0 * a0)) {
        const double least = b * (vv - v0 * v0) + a * vv;
        return std::isfinite(least) && ab2 * remaining < least * (1.0 - 1e-6) - ab2 * 1e-9;
    }
    if (startToRest && v0 <= 0.0 && (a0 <= 0.0 || v0 * -box.jmin + a0 * a0 <= 0.0)) {
        const double d = *startToRest, rise = (a + b) * vv;
        const double scale = ab2 * std::fabs(d) + rise;
        return std::isfinite(scale) && ab2 * (remaining - d) < rise - 1e-6 * scale - ab2 * 1e-9;
    }
    return false;
}

// What a plateau-close pattern that cannot stop leaves when it is tried
// all the same: the jerk of its rise (of this duration) on the end record,
// or the fatal error of a full buffer.
void LeaveFailedRise(const PhaseBuffer& buf, double rise, double jerk) {
    if (!(rise > 0.0)) return;
    if (buf.Count() >= buf.capacity) RaisePhaseBufferFull();
    buf.EndRecord().jerk = jerk;
}

// x - x is +0 for a finite x and NaN otherwise: one test for both states.
bool AreStatesFinite(const MotionState1D& s, const MotionState1D& t) {
    return (s.velocity - s.velocity) + (s.acceleration - s.acceleration) + (s.position - s.position) +
               (t.velocity - t.velocity) + (t.acceleration - t.acceleration) + (t.position - t.position) ==
           0.0;
}

}  // namespace

MoveClass ClassifyMove(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                       const LimitBox& box, double* changeDistance) {
    return Classify(buf, start, target, box, changeDistance, false);
}

namespace {

MoveClass Classify(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                   const LimitBox& box, double* changeDistance, bool orderedBox) {
    // Most moves need only the change's distance: its records are planned
    // for the moves that are the change itself.
    // In the planner's own box a stop's distance comes alone; its phase
    // count and first jerk, for the few moves that need them, from the same
    // steps again.
    VelocityTransitionEnd change;
    const MotionState1D at0{start.velocity, start.acceleration, 0.0};
    const bool toRest = AreBothPositiveZero(target.velocity, target.acceleration);
    const bool distanceOnly = toRest && orderedBox;
    if (!(distanceOnly ? PlanStopDistanceInOrderedBox(at0, box, change.distance)
          : toRest     ? PlanStopEnd(at0, box, change)
                       : PlanVelocityTransitionEnd(at0, target, box, change)))
        return MoveClass::Fail;
    const double D = change.distance;
    if (changeDistance) *changeDistance = D;
    auto appendChange = [&]() {
        ChangePlan plan;
        double d;
        ChangeDistance(start, target, box, d, plan);
        buf.AppendProfile(kAppendRelative, plan.Buffer());
    };
    const double R = target.position - start.position;
    // The two tests differ only in the tolerance (the difference and the
    // mean are the same either way round): failing the wider fails both.
    if (IsNearlyEqual(R, D, kChangeDistanceRelTol, 0.0)) {
        if (IsNearlyEqual(D, R, kPlannedDistanceRelTol, 0.0)) {
            appendChange();
            buf.EndRecord().position = target.position;
            return MoveClass::Planned;
        }
        if (distanceOnly) PlanStopEnd(at0, box, change);
        if (change.phases > 0)
            return change.firstJerk > 0.0 ? MoveClass::ForwardFirst : MoveClass::MirroredFirst;
    }
    const double E = R - D;
    double V;
    if (E < 0.0) {
        if (!(box.vmin < -kCruiseVelocityMin)) return MoveClass::MirroredFirst;
        V = box.vmin;
    } else {
        if (!(box.vmax > kCruiseVelocityMin)) return MoveClass::ForwardFirst;
        V = box.vmax;
    }
    auto appendCruise = [&]() {
        const PhaseRecord& e = buf.EndRecord();
        buf.AppendPhase(E / V, 0.0, 0.0, V, e.position + E, false);
    };
    if (target.velocity == V && target.acceleration == 0.0) {
        appendChange();
        appendCruise();
        buf.EndRecord().position = target.position;
        return MoveClass::Planned;
    }
    if (start.velocity == V && start.acceleration == 0.0) {
        appendCruise();
        appendChange();
        buf.EndRecord().position = target.position;
        return MoveClass::Planned;
    }
    return E < 0.0 ? MoveClass::MirroredFirst : MoveClass::ForwardFirst;
}

}  // namespace

bool IsPlanConclusive(const PhaseBuffer& buf, const LimitBox& box, const MotionState1D& target) {
    const uint32_t n = buf.Count();
    if (n < 2 || (target.velocity == 0.0 && target.acceleration == 0.0)) return true;
    const PhaseRecord* r = buf.records;
    for (uint32_t i = 0; i < n; ++i) {
        if (r[i].velocity * r[i + 1].velocity < 0.0) return false;
        if (r[i].acceleration * r[i + 1].acceleration <= 0.0 && r[i].jerk != 0.0) {
            const double tau = -r[i].acceleration / r[i].jerk;
            const double v = r[i].velocity + r[i].acceleration * tau + r[i].jerk * tau * tau / 2.0;
            if (v * r[i].velocity < 0.0) return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        if (r[i].velocity == box.vmin || r[i].velocity == box.vmax) return true;
    return false;
}

ForwardResult SolveCruiseAtLimit(const PhaseBuffer& buf, const MotionState1D& target, const LimitBox& box,
                                 std::optional<double> startToRest) {
    return CruiseAtLimit(buf, target, box, startToRest, false);
}

namespace {

ForwardResult CruiseAtLimit(const PhaseBuffer& buf, const MotionState1D& target, const LimitBox& box,
                            std::optional<double> startToRest, bool ownBox) {
    if (box.vmax <= 0.0) return ForwardResult::Failed;
    const MotionState1D c = buf.EndMotionState();
    if (CruiseCannotFit(c, target, box, startToRest, ownBox)) return ForwardResult::Failed;
    const MotionState1D cruise{box.vmax, 0.0, 0.0};
    ChangePlan up, down;
    double dUp, dDown;
    // From a lone start record at time 0 and position 0, appending the rise
    // adds +0 to its times and positions (none is -0): it is planned in
    // place, and the start record, which the change writes from position 0
    // (or, for a change that is no change, as the cruise state), is put back
    // with the rise's first jerk, as the append would leave it.
    // That record is c with its jerk at time +0: only the jerk is kept.
    const double t0 = buf.records[0].time, jerk0 = buf.records[0].jerk;
    const bool inPlace = *buf.count == 0 && t0 == 0.0 && !std::signbit(t0) && c.position == 0.0 &&
                         buf.capacity >= kVelocityTransitionPhases;
    auto restoreStart = [&](double jerk) { buf.records[0] = {c.velocity, c.acceleration, c.position, jerk, 0.0}; };
    auto fail = [&]() {
        if (inPlace) {
            *buf.count = 0;
            restoreStart(jerk0);
        }
        return ForwardResult::Failed;
    };
    // Ordered, with c and the cruise finite and both changes' targets inside
    // (vmax > 0 here), as the planner's own boxes have it: the changes need
    // not test it again.
    const bool ordered =
        box.vmin <= 0.0 &&
        (ownBox || (box.amin <= 0.0 && box.amax >= 0.0 && box.jmin < 0.0 && box.jmax > 0.0 &&
                    (c.velocity - c.velocity) + (c.acceleration - c.acceleration) + (box.vmax - box.vmax) == 0.0));
    auto changeToCruise = [&](const PhaseBuffer& b) {
        return ordered ? PlanChangeToCruiseInOrderedBox(b, c, box.vmax, box) : PlanChangeToCruise(b, c, box.vmax, box);
    };
    if (inPlace) {
        if (!changeToCruise(buf)) return fail();
        dUp = buf.EndRecord().position - buf.records[0].position;
    } else {
        if (!changeToCruise(up.Buffer())) return ForwardResult::Failed;
        dUp = up.records[up.count].position - up.records[0].position;
    }
    const double remaining = target.position - c.position;
    if (box.vmin >= 0.0 && dUp > remaining + kCruiseOvershootTol) return fail();
    const bool plusZeros = AreBothPositiveZero(target.velocity, target.acceleration);
    const bool toRest = plusZeros || AreBothNegativeZero(target.velocity, target.acceleration);
    // After a rise in place the stop is planned where it ends up, past the
    // cruise phase's end record: only its times and positions are shifted
    // then, by the additions the append would make.
    const uint32_t k0 = *buf.count + 1;
    const bool stopInPlace = inPlace && toRest && buf.capacity >= k0 + kVelocityTransitionPhases;
    uint32_t stopCount;
    const PhaseBuffer stop =
        stopInPlace ? PhaseBuffer{kVelocityTransitionPhases, &stopCount, buf.records + k0} : down.Buffer();
    if (toRest) {
        if (!(ordered ? PlanStopFromCruiseInOrderedBox(stop, box.vmax, box, !plusZeros)
                      : PlanStopFromCruise(stop, box.vmax, box, !plusZeros)))
            return fail();
        dDown = stop.EndRecord().position - stop.records[0].position;
    } else if (!ChangeDistance(cruise, target, box, dDown, down)) {
        return fail();
    }
    const double C = remaining - dUp - dDown;
    if (C < 0.0) return fail();

    if (inPlace) {
        restoreStart(*buf.count > 0 ? buf.records[0].jerk : jerk0);
    } else {
        *buf.count = 0;
        if (!buf.AppendProfile(kAppendRelative, up.Buffer())) return ForwardResult::Failed;
    }
    const double cruiseTime = C / box.vmax;
    if (stopInPlace && C > 0.0 && cruiseTime > 0.0) {
        // AppendPhase(cruiseTime, 0, 0, vmax, e.position + C, false) and the
        // append of the stop, whose record 0 the cruise's end replaces.
        PhaseRecord& e = buf.records[k0 - 1];
        PhaseRecord& s = buf.records[k0];
        s = {box.vmax, 0.0, e.position + C, s.jerk, e.time + cruiseTime};
        e.jerk = 0.0;
        for (uint32_t i = 1; i <= stopCount; ++i) {
            PhaseRecord& r = buf.records[k0 + i];
            r.time = s.time + r.time;
            r.position = s.position + r.position;
        }
        buf.records[k0 + stopCount].jerk = 0.0;
        *buf.count = k0 + stopCount;
    } else {
        if (stopInPlace) down.Buffer().CopyFrom(stop);
        if (C > 0.0) {
            const PhaseRecord& e = buf.EndRecord();
            buf.AppendPhase(cruiseTime, 0.0, 0.0, box.vmax, e.position + C, false);
        }
        if (!buf.AppendProfile(kAppendRelative, down.Buffer())) return ForwardResult::Failed;
    }

    // Backward excursions only lower C + W, so none is planned once the sum
    // is not positive (rounding is monotonic: the verdict stays the same).
    double W = 0.0;
    ChangePlan excursion;
    double dEx;
    if (C + W > 0.0 && (c.velocity < 0.0 || c.acceleration < 0.0)) {
        // the start's change to rest was planned before, or it is planned now
        if (startToRest) {
            if (*startToRest < 0.0) W += *startToRest;
        } else if (ChangeDistance(c, {0.0, 0.0, 0.0}, box, dEx, excursion) && dEx < 0.0) {
            W += dEx;
        }
    }
    if (C + W > 0.0 && (target.velocity < 0.0 || target.acceleration > 0.0) &&
        ChangeDistance({0.0, 0.0, 0.0}, target, box, dEx, excursion) && dEx < 0.0)
        W += dEx;
    return C + W > 0.0 ? ForwardResult::Accepted : ForwardResult::Candidate;
}

}  // namespace

bool NeedsVelocityLimitApproach(const MotionState1D& s, const MotionState1D& t, const LimitBox& box) {
    const double v0 = s.velocity, a0 = s.acceleration, vmax = box.vmax, jmin = box.jmin;
    if (IsAboveBeyondTol(v0, vmax)) return true;
    if (a0 <= 0.0) return false;
    if (!IsAboveBeyondTol(v0 - a0 * a0 / (2.0 * jmin), vmax)) return false;
    if (IsAboveBeyondTol(t.velocity, vmax)) return true;
    const double h = GuardedRoot((vmax - v0) * 2.0 * jmin + a0 * a0, kRadicandRelTol * a0 * a0);
    const double o = (h - a0) / jmin;
    if (t.position - s.position > ((jmin / 6.0 * o + a0 / 2.0) * o + v0) * o || v0 >= t.velocity) return true;
    const double m = (t.velocity - v0) * 2.0 * jmin + a0 * a0;
    if (m < 0.0 && m >= -kRadicandRelTol * a0 * a0) return t.acceleration < 0.0;
    return std::sqrt(m) > t.acceleration;
}

namespace detail {

bool PlanVelocityLimitApproachWithCap(const PhaseBuffer& buf, const MotionState1D& s, const MotionState1D& t,
                                      const LimitBox& box, int maxSteps) {
    const double v0 = s.velocity, a0 = s.acceleration, v1 = t.velocity, a1 = t.acceleration;
    const double vmax = box.vmax;
    double hi = 0.0;
    if (a0 < 0.0) {
        const double c = a0 * a0 - 2.0 * box.jmax * (v0 - vmax);
        if (c > 0.0) hi = -std::sqrt(c);
    }
    if (a1 < 0.0) {
        const double e = a1 * a1 - 2.0 * box.jmin * (v1 - vmax);
        if (e > 0.0) hi = std::fmin(hi, -std::sqrt(e));
    }
    const double m = GuardedRoot((vmax - v0) * 2.0 * box.jmin + a0 * a0, kRadicandRelTol * a0 * a0);
    const double u = GuardedRoot((vmax - v1) * 2.0 * box.jmax + a1 * a1, kRadicandRelTol);
    double lo = std::fmax(box.amin, std::fmax(-m, -u));
    if (a1 >= 0.0) lo = std::fmax(lo, -GuardedRoot((vmax - box.vmin) * 2.0 * box.jmax, kRadicandRelTol));
    if (std::isnan(lo) || std::isnan(hi) || hi < lo) return false;

    ThreePhaseProfile first, second;
    bool firstValid = false, secondValid = false;
    const MotionState1D startRel{v0, a0, 0.0};
    auto distance = [&](double x) {
        const MotionState1D junction{vmax, x, 0.0};
        first = ThreePhaseProfile();
        second = ThreePhaseProfile();
        firstValid = PlanVelocityTransition(first.BeginWrite(), startRel, junction, box, false);
        if (firstValid) first.Commit();
        secondValid = PlanVelocityTransition(second.BeginWrite(), junction, t, box, false);
        if (secondValid) second.Commit();
        if (!firstValid || !secondValid) return kFailedApproachDistance;
        return first.GetEndPosition() - first.GetStartPosition() + second.GetEndPosition() -
               second.GetStartPosition();
    };
    const double R = t.position - s.position;
    auto abandon = [&]() {
        if (firstValid) buf.AppendProfile(kAppendRelative, first.Buffer());
        return false;
    };
    const double dLo = distance(lo);
    if (dLo > R + kApproachAbsTol && dLo > R + kApproachRelTol * std::fabs(dLo + R)) return abandon();
    const double dHi = distance(hi);
    if (dHi < R - kApproachAbsTol && dHi < R - kApproachRelTol * std::fabs(dHi + R)) return abandon();

    double sum = dHi;
    for (int step = 0; step < maxSteps; ++step) {
        const double mid = lo + (hi - lo) / 2.0;
        if (mid == lo || mid == hi) break;
        sum = distance(mid);
        if (std::isfinite(sum) ? std::fabs(sum - R) <= kBisectionRelTol * std::fabs(sum) : sum == R) break;
        if (sum > R)
            hi = mid;
        else
            lo = mid;
    }
    if (!firstValid || !secondValid || !IsNearlyEqual(sum, R, kApproachMatchTol, kApproachMatchTol)) return false;
    buf.AppendProfile(kAppendRelative, first.Buffer());
    buf.AppendProfile(kAppendRelative, second.Buffer());
    return true;
}

}  // namespace detail

bool PlanVelocityLimitApproach(const PhaseBuffer& buf, const MotionState1D& s, const MotionState1D& t,
                               const LimitBox& box) {
    return detail::PlanVelocityLimitApproachWithCap(buf, s, t, box, kApproachBisectionCap);
}

namespace {

template <bool kOwnBox>
[[gnu::always_inline]] inline ForwardResult ForwardMove(const PhaseBuffer& buf, const MotionState1D& start,
                                                        const MotionState1D& target, const LimitBox& box,
                                                        std::optional<double> startToRest) {
    buf.Reset(start);
    const ForwardResult cruise = CruiseAtLimit(buf, target, box, startToRest, kOwnBox);
    if (cruise == ForwardResult::Accepted) return cruise;
    // A candidate cruise is the answer when no pattern plans: kept, not
    // planned again.
    SavedPlan cruisePlan;
    if (cruise == ForwardResult::Candidate) SavePlan(cruisePlan, buf);
    *buf.count = 0;
    if (NeedsVelocityLimitApproach(start, target, box) && PlanVelocityLimitApproach(buf, start, target, box))
        return ForwardResult::Accepted;

    const double aEnd = buf.EndRecord().acceleration;
    if (IsBelowBeyondTol(aEnd, box.amin))
        buf.AppendPhaseToAcceleration((box.amin - aEnd) / box.jmax, box.jmax, box.amin, false);
    else if (IsAboveBeyondTol(aEnd, box.amax))
        buf.AppendPhaseToAcceleration((box.amax - aEnd) / box.jmin, box.jmin, box.amax, false);

    const uint32_t count0 = buf.Count();
    const PhaseRecord e0 = buf.EndRecord();
    auto resetToCount0 = [&]() {
        *buf.count = count0;
        buf.records[count0] = e0;
    };
    SavedPlan saved;
    auto keepIfFaster = [&]() {
        if (!saved.present || buf.EndTime() < SavedEndTime(saved)) SavePlan(saved, buf);
        resetToCount0();
    };

    const MotionState1D c{e0.velocity, e0.acceleration, e0.position};
    if (!(c.velocity == 0.0 && c.acceleration == 0.0 && target.velocity == 0.0 && target.acceleration == 0.0)) {
        const RisingTries tries = RisingTriesThatMayPlan(c, target, box);
        if (tries == RisingTries::All && SolveSingleJerkPhase(buf, target, box)) return ForwardResult::Accepted;
        if (tries != RisingTries::None &&
            SolveTwoJerkPhases(buf, target, box, true, tries == RisingTries::All)) {
            if (start.velocity * target.velocity >= 0.0) return ForwardResult::Accepted;
            SavePlan(saved, buf);
            resetToCount0();
        }
    }

    const bool oneDirectional = box.vmax <= 0.0 || box.vmin >= 0.0;
    bool riseUsable;
    if (oneDirectional) {
        const double x = PositionAfter(c, (box.amax - c.acceleration) / box.jmax, box.jmax);
        riseUsable = !(box.vmax <= 0.0 && x < target.position) && !(box.vmin >= 0.0 && x > target.position);
    } else {
        // Only squared: the sign of a zero does not matter, and NaN gives 0
        // as with std::fmax.
        const double o = target.acceleration > 0.0 ? target.acceleration : 0.0;
        const double vr = c.velocity + (box.amax * box.amax - c.acceleration * c.acceleration) / (2.0 * box.jmax) -
                          (box.amax * box.amax - o * o) / (2.0 * box.jmin);
        riseUsable = vr <= box.vmax + kRiseTol;
    }
    bool fallUsable;
    if (oneDirectional) {
        const double x = PositionAfter(target, (box.amin - target.acceleration) / box.jmax, box.jmax);
        fallUsable = !(box.vmax <= 0.0 && c.position < x) && !(box.vmin >= 0.0 && c.position > x);
    } else {
        const double D = c.acceleration < 0.0 ? c.acceleration : 0.0;  // as o above
        const double vf = target.velocity + (box.amin * box.amin - target.acceleration * target.acceleration) /
                                                (2.0 * box.jmax) -
                          (box.amin * box.amin - D * D) / (2.0 * box.jmin);
        fallUsable = vf >= box.vmin - kRiseTol;
    }

    if (riseUsable && fallUsable && buf.Count() < 3 && SolveDoublePlateau(buf, target, box)) {
        if (IsPlanConclusive(buf, box, target)) return ForwardResult::Accepted;
        SavePlan(saved, buf);
        resetToCount0();
    }
    // Only once the double plateau did not settle the move.
    const PlateauCloses closes = PlateauClosesThatMayStop(c, target, box);
    if (riseUsable) {
        if (!closes.rise) {
            LeaveFailedRise(buf, (box.amax - c.acceleration) / box.jmax, box.jmax);
        } else if (SolveRisePlateauThenClose(buf, target, box, false)) {
            if (IsPlanConclusive(buf, box, target)) return ForwardResult::Accepted;
            keepIfFaster();
        }
    }
    if (fallUsable) {
        if (!closes.fall) {
            LeaveFailedRise(buf, (-box.amin + target.acceleration) / box.jmax, box.jmax);
        } else if (SolveClosePlateauThenFall(buf, target, box)) {
            if (IsPlanConclusive(buf, box, target)) return ForwardResult::Accepted;
            keepIfFaster();
        }
    }
    if (SolveThreeJerkPhases(buf, target, box)) {
        if (IsPlanConclusive(buf, box, target)) return ForwardResult::Accepted;
        if (!saved.present || buf.EndTime() < SavedEndTime(saved)) return ForwardResult::Candidate;
        resetToCount0();
    }
    if (saved.present) {
        RestorePlan(saved, buf);
        return ForwardResult::Candidate;
    }
    // Record for record, the end's jerk (0) too, as planning it again would
    // leave it.
    if (cruise == ForwardResult::Candidate && cruisePlan.present && buf.CopyFrom(cruisePlan.Buffer())) {
        buf.EndRecord().jerk = cruisePlan.records[cruisePlan.count].jerk;
        return ForwardResult::Candidate;
    }
    if (cruise == ForwardResult::Candidate) {
        buf.Reset(start);
        return SolveCruiseAtLimit(buf, target, box, startToRest) == ForwardResult::Failed ? ForwardResult::Failed
                                                                              : ForwardResult::Candidate;
    }
    return ForwardResult::Failed;
}

// The planner's own forward tries: its boxes need fewer tests.
[[gnu::noinline]] ForwardResult PlanForwardMoveInOwnBox(const PhaseBuffer& buf, const MotionState1D& start,
                                                        const MotionState1D& target, const LimitBox& box,
                                                        std::optional<double> startToRest) {
    return ForwardMove<true>(buf, start, target, box, startToRest);
}

}  // namespace

ForwardResult PlanForwardMove(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                              const LimitBox& box, std::optional<double> startToRest) {
    return ForwardMove<false>(buf, start, target, box, startToRest);
}

bool PlanPointToPointMove(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                          const LimitBox& box) {
    if (buf.capacity < kPointToPointPhases) return false;
    // Written so that a NaN bound fails too.
    if (!(box.vmin < box.vmax && box.amin < 0.0 && 0.0 < box.amax && box.jmin < 0.0 && 0.0 < box.jmax)) return false;
    if (!AreStatesFinite(start, target)) return false;
    const double p0 = start.position, p1 = target.position;
    if ((p1 > p0 && box.vmax <= 0.0) || (p1 < p0 && box.vmin >= 0.0)) return false;
    // Inside the bounds passes without the tolerances.
    if (!((box.vmin <= target.velocity && target.velocity <= box.vmax) ||
          InRangeWithTolerance(box.vmin, target.velocity, box.vmax, kTargetTol, kTargetTol)) ||
        !((box.amin <= target.acceleration && target.acceleration <= box.amax) ||
          InRangeWithTolerance(box.amin, target.acceleration, box.amax, kTargetTol, kTargetTol)))
        return false;
    if ((target.velocity == box.vmin && target.acceleration > kTargetTol) ||
        (target.velocity == box.vmax && target.acceleration < -kTargetTol))
        return false;

    LimitBox work{AtLeastMinusLargest(box.vmin), AtMostLargest(box.vmax), AtLeastMinusLargest(box.amin),
                  AtMostLargest(box.amax),       AtLeastMinusLargest(box.jmin), AtMostLargest(box.jmax)};
    if (AreAllZero(start.velocity, start.acceleration, target.velocity, target.acceleration)) {
        if (p1 > p0 && work.vmin < 0.0) work.vmin = 0.0;
        if (p1 < p0 && work.vmax > 0.0) work.vmax = 0.0;
    }
    bool mirrored;
    if (!PlanRelativeMove(buf, {start.velocity, start.acceleration, 0.0},
                          {target.velocity, target.acceleration, p1 - p0}, work, mirrored))
        return false;
    const uint32_t n = buf.Count();
    // Both passes two records a step: the loop's own counting halves.
    if (mirrored) {
        // Negated and moved in one pass; the end record is already the target.
#pragma GCC unroll 2
        for (uint32_t k = 0; k < n; ++k) {
            PhaseRecord& r = buf.records[k];
            r.velocity = -r.velocity;
            r.acceleration = -r.acceleration;
            r.position = -r.position + p0;
            r.jerk = -r.jerk;
        }
    } else {
#pragma GCC unroll 2
        for (uint32_t k = 0; k < n; ++k) buf.records[k].position += p0;
    }
    buf.records[n].position = p1;
    return true;
}

bool PlanPointToPointMoveInMovingFrame(const PhaseBuffer& buf, const MotionState1D& start,
                                       const MotionState1D& target, const LimitBox& box, double u) {
    if (u == 0.0) return PlanPointToPointMove(buf, start, target, box);
    if (!IsFiniteValue(u)) return false;
    const LimitBox framed{box.vmin - u, box.vmax - u, box.amin, box.amax, box.jmin, box.jmax};
    if (!PlanPointToPointMove(buf, {start.velocity - u, start.acceleration, start.position},
                              {target.velocity - u, target.acceleration, target.position}, framed))
        return false;
    const double t0 = buf.records[0].time;
    for (uint32_t k = 0; k <= buf.Count(); ++k) {
        buf.records[k].velocity += u;
        if (k >= 1) buf.records[k].position += u * (buf.records[k].time - t0);
    }
    // (v - u) + u need not give v back: the ends are the given states.
    buf.records[0].velocity = start.velocity;
    buf.EndRecord().velocity = target.velocity;
    return true;
}

bool PlanPointToPointMoveInAcceleratedFrame(const PhaseBuffer& buf, const MotionState1D& start,
                                            const MotionState1D& target, const LimitBox& box, double u, double c) {
    if (c == 0.0) return PlanPointToPointMoveInMovingFrame(buf, start, target, box, u);
    if (!IsFiniteValue(c)) return false;
    const LimitBox framed{-kOpenVelocityBound, kOpenVelocityBound, box.amin - c, box.amax - c, box.jmin, box.jmax};
    if (!PlanPointToPointMoveInMovingFrame(buf, {start.velocity, start.acceleration - c, start.position},
                                           {target.velocity, target.acceleration - c, target.position}, framed, u))
        return false;
    buf.AddConstantAcceleration(c);
    buf.records[0].acceleration = start.acceleration;
    buf.EndRecord().acceleration = target.acceleration;
    return true;
}

bool PlanMoveIntoProfile(const MotionState1D& start, const MotionState1D& target, const LimitBox& box,
                         ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (buf.capacity < kPointToPointPhases) return false;
    if (!PlanPointToPointMove(buf, start, target, box)) return false;
    writer.Commit();
    return true;
}

bool PlanMoveInTargetFrameIntoProfile(const MotionState1D& start, const MotionState1D& target, const LimitBox& box,
                                      ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (buf.capacity < kPointToPointPhases) return false;
    if (!PlanPointToPointMoveInMovingFrame(buf, start, target, box, target.velocity)) return false;
    writer.Commit();
    return true;
}
