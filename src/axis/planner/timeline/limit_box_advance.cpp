/*
 * Predicts where a state of position, velocity and acceleration ends up after a time under a
 * commanded jerk, while a box of limits is respected. Each step appends knots to one trajectory,
 * and the next step starts from its last knot. An advance first brings acceleration and then
 * velocity into their bands, then spends the remaining time alternating between the commanded
 * jerk, up to the next limit event, and the regimes that follow that limit. A separate pair of
 * functions does the same towards the maximum velocity under an upper-only box. Time budgets are
 * passed down and the consumed part is handed back.
 */
#include "axis/planner/timeline/limit_box_advance.h"

#include <cmath>

#include "axis/planner/timeline/acceleration_band.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/timeline/limit_events.h"
#include "runtime/util/no_value.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/timeline/velocity_band.h"

namespace {

// A limit-event search that must answer answered nothing.
constexpr uint32_t kFatalNoLimitEvent = 17;

ProfileState NoValueState() { return ProfileState{kNoValueMarker, kNoValueMarker, kNoValueMarker}; }

KnotSample SampleOf(const TrajectoryKnot& k) { return KnotSample{k.position, k.velocity, k.acceleration}; }

// The boxes the solvers are built for; infinite bounds are allowed. A jerk
// bound of the wrong sign leaves no braking jerk, a band of one velocity or
// an acceleration band that excludes 0 no continuation.
bool IsUsableBox(const LimitBox& b) {
    // Written so that a NaN in one of the bounds fails its comparison and makes the box unusable.
    return b.vmin < b.vmax && b.amin <= 0 && b.amax >= 0 && b.jmin < 0 && b.jmax > 0;
}

bool IsFiniteState(double v, double a, double p) { return std::isfinite(v) && std::isfinite(a) && std::isfinite(p); }

double NonNegative(double x) { return x > 0 ? x : 0.0; }

// The scratch storage of AdvanceStateWithJerk. Its knots are left
// uninitialised: only the first `count` are ever read, and clearing the
// whole storage on every prediction costs as much as a short advance.
struct ScratchKnots {
    // As union members the knots are not constructed along with the struct.
    union {
        TrajectoryKnot knots[kLimitBoxAdvanceKnots];
    };
    uint64_t count = 0;

    ScratchKnots() {}
    // The view points at this object's knots and count, so appending through it moves count, and
    // the object has to outlive the view.
    KnotTrajectory View() { return KnotTrajectory{knots, &count, kLimitBoxAdvanceKnots}; }
};

// FollowLimitRegimes from `mode`, then the commanded jerk over what it left.
bool FollowThenCommand(uint64_t mode, double T, double jerk, const LimitBox& box, const KnotTrajectory& trajectory) {
    // The exact comparison is sound because FollowLimitRegimes returns T itself once the time is
    // used up. The caller has already clamped the jerk, which ContinueWithCommandedJerk would
    // otherwise refuse.
    const double consumed = FollowLimitRegimes(jerk, mode, T, box, trajectory);
    if (consumed != T) ContinueWithCommandedJerk(T - consumed, jerk, box, trajectory);
    return true;
}

}  // namespace

// The braces here fill ProfileState in the order velocity, acceleration, position, not position
// first. Unusable input and a failed advance both answer with the no-value markers.
ProfileState AdvanceStateWithJerk(const ProfileState& state, double t, double jerk, const LimitBox& box) {
    if (!IsFiniteState(state.velocity, state.acceleration, state.position) || !std::isfinite(t) ||
        !std::isfinite(jerk) || !IsUsableBox(box)) {
        return NoValueState();
    }
    if (t < 0) {
        // Running time backwards flips the signs of velocity and jerk but not of acceleration and
        // position. Velocity 3, acceleration 0, jerk 1 and t = -2 become -3, 0, -1 and 2; away
        // from the limits that ends at -5, so the answer is 5, matching 3 + 1 * 4 / 2. The
        // recursion is one level deep, as -t is positive.
        ProfileState r = AdvanceStateWithJerk({-state.velocity, state.acceleration, state.position}, -t, -jerk,
                                              ReverseLimitBoxInTime(box));
        // A failure keeps its markers unnegated.
        if (!IsNoValueMarker(r.velocity)) r.velocity = -r.velocity;
        return r;
    }
    ScratchKnots buffer;
    buffer.knots[0] = TrajectoryKnot{
        {MakeExtendedPosition(state.position), state.velocity, state.acceleration}, 0.0, 0.0, PhaseTag::Start};
    buffer.count = 1;
    const KnotTrajectory trajectory = buffer.View();
    if (!AdvanceInsideLimitBox(t, jerk, box, trajectory)) return NoValueState();
    const TrajectoryKnot& L = trajectory.Last();
    return ProfileState{L.velocity, L.acceleration, L.position.ToDouble()};
}

// Unlike AdvanceStateWithJerk, this neither pulls the state into the bands nor clamps the jerk: a
// jerk outside the box is a failure, and so is a negative T. Refused input is handed back as the
// result's state.
KnotAdvanceResult AdvanceKnotStateWithJerk(const KnotSample& state, double T, double jerk, const LimitBox& box) {
    if (!IsFiniteState(state.velocity, state.acceleration, state.position.ToDouble()) || !(T >= 0) ||
        !std::isfinite(T) || !std::isfinite(jerk) || !IsUsableBox(box)) {
        return KnotAdvanceResult{false, state};
    }
    KnotBuffer11 buffer;
    buffer.Reset(state);
    const KnotTrajectory trajectory = buffer.View();
    const CommandedJerkResult r = ContinueWithCommandedJerk(T, jerk, box, trajectory);
    if (!r.ok) return KnotAdvanceResult{false, r.state};
    return KnotAdvanceResult{true, SampleOf(trajectory.Last())};
}

bool AdvanceInsideLimitBox(double T, double jerk, const LimitBox& box, const KnotTrajectory& trajectory) {
    const double jc = jerk < box.jmin ? box.jmin : (jerk > box.jmax ? box.jmax : jerk);
    const RegimeResult acc = BringAccelerationIntoBand(RateWindowRecord{box.amin, box.amax, box.jmin, box.jmax},
                                                       JerkPair{box.jmin, box.jmax}, trajectory);
    if (!acc.success) return false;
    // Needs the regime the acceleration step ended in, so the two corrections cannot change
    // places.
    const RegimeResult vel = BringVelocityIntoBand(box, acc.regime, trajectory);
    if (!vel.success) return false;

    const double span = NonNegative(trajectory.Last().time - trajectory.First().time);
    if (span >= T) {
        // The corrections alone take T or longer, so they are cut off at T: if they last 0.8 and T
        // is 0.5, the commanded jerk has no part in the result.
        trajectory.TruncateAt(NonNegative(T));
        return true;
    }
    const double rest = T - span;
    const double a = trajectory.Last().acceleration;
    switch (vel.regime) {
        case PhaseTag::Free:
        case PhaseTag::Start: break;
        case PhaseTag::HoldMinAcceleration:
            // A hold continues only while the commanded jerk does not lead away from the bound.
            // With a below 0 and jc = 1 the command takes over at once.
            if (a < 0 && jc <= 0) return FollowThenCommand(kModeHoldMinAcceleration, rest, jc, box, trajectory);
            break;
        case PhaseTag::HoldMaxAcceleration:
            if (a > 0 && jc >= 0) return FollowThenCommand(kModeHoldMaxAcceleration, rest, jc, box, trajectory);
            break;
        case PhaseTag::ApproachMinVelocity:
            // The commanded jerk is not asked here: the approach runs first, and
            // FollowLimitRegimes decides by its sign what comes after.
            if (a < 0) return FollowThenCommand(kModeApproachMinVelocity, rest, jc, box, trajectory);
            break;
        case PhaseTag::ApproachMaxVelocity:
            if (a > 0) return FollowThenCommand(kModeApproachMaxVelocity, rest, jc, box, trajectory);
            break;
        default: return false;  // braking and cruise regimes are not continued here
    }
    return ContinueWithCommandedJerk(rest, jc, box, trajectory).ok;
}

// Each round runs the jerk to the next limit event, follows the limit and takes what time is left
// into another round, as a jerk that leads away from one limit may still meet another. On success
// the result is in the trajectory and the returned state stays empty.
CommandedJerkResult ContinueWithCommandedJerk(double T, double jerk, const LimitBox& box,
                                              const KnotTrajectory& trajectory) {
    if (jerk < box.jmin || jerk > box.jmax) return CommandedJerkResult{false, 0.0, SampleOf(trajectory.Last())};
    // Every round appends at least one knot, so the storage bounds the rounds.
    for (;;) {
        const KnotSample start = SampleOf(trajectory.Last());
        const LimitEvent event = FindFirstLimitEvent({start.velocity, start.acceleration}, jerk, box);
        if (event.status == kEventNone) {
            AppendCommandedJerkPhase(trajectory, T, jerk);
            break;
        }
        double used = 0.0;
        if (event.status == kEventAt) {
            const PhaseStepResult step = AppendTimedJerkPhase(trajectory, T, jerk, start, event.candidate);
            if (!step.completed) break;
            used = step.duration;
        }
        const double rest = T - used;
        // An event that is neither absent nor at a later time leaves used at 0, so its regime
        // starts from the current knot.
        uint64_t mode = event.candidate.nextRegime;
        const double consumed = FollowLimitRegimes(jerk, mode, rest, box, trajectory);
        if (consumed == rest) break;
        T = rest - consumed;
    }
    return CommandedJerkResult{true, 0.0, {}};
}

// Each mode sets a target velocity and acceleration, and the phase towards it is cut at the
// remaining budget. A hold leads to its approach, and an approach to a cruise or back to the
// command, so the loop makes two rounds at most. Returns the time consumed, and T itself when none
// is left; mode is left at the last regime entered.
double FollowLimitRegimes(double jerk, uint64_t& mode, double T, const LimitBox& box,
                          const KnotTrajectory& trajectory) {
    // Next regimes besides the two approaches: hand back to the commanded
    // jerk, or cruise at a velocity bound.
    enum class Next : uint8_t { Command, CruiseMax, CruiseMin, ApproachMax, ApproachMin };
    double used = 0.0;
    for (;;) {
        double velocity;
        double acceleration;
        double defaultJerk;
        PhaseTag tag;
        Next next;
        switch (mode) {
            case kModeApproachMaxVelocity:
                velocity = box.vmax;
                acceleration = 0.0;
                defaultJerk = box.jmin;
                tag = PhaseTag::ApproachMaxVelocity;
                // A jerk of 0 or more would press against vmax, so the velocity stays there for
                // the rest of T; a negative one can leave the bound and gets the remaining time
                // back.
                next = jerk >= 0 ? Next::CruiseMax : Next::Command;
                break;
            case kModeApproachMinVelocity:
                velocity = box.vmin;
                acceleration = 0.0;
                defaultJerk = box.jmax;
                tag = PhaseTag::ApproachMinVelocity;
                next = jerk <= 0 ? Next::CruiseMin : Next::Command;
                break;
            case kModeHoldMaxAcceleration:
                velocity = MaxVelocityThreshold(box.amax, box);
                acceleration = box.amax;
                defaultJerk = 0.0;
                tag = PhaseTag::HoldMaxAcceleration;
                next = Next::ApproachMax;
                break;
            case kModeHoldMinAcceleration:
                velocity = MinVelocityThreshold(box.amin, box);
                acceleration = box.amin;
                defaultJerk = 0.0;
                tag = PhaseTag::HoldMinAcceleration;
                next = Next::ApproachMin;
                break;
            default: TrapUnreachable();
        }
        const double budget = T - used;
        const KnotPhaseRecord phase =
            AppendPhaseToVelocityAndAcceleration(trajectory, velocity, acceleration, budget, defaultJerk, tag);
        if (phase.duration == budget) return T;
        // A target already passed took no time on the trajectory.
        used += NonNegative(phase.duration);
        switch (next) {
            case Next::Command: return used;
            case Next::CruiseMax: AppendCruise(trajectory, T, used, PhaseTag::CruiseMaxVelocity); return T;
            case Next::CruiseMin: AppendCruise(trajectory, T, used, PhaseTag::CruiseMinVelocity); return T;
            case Next::ApproachMax: mode = kModeApproachMaxVelocity; break;
            case Next::ApproachMin: mode = kModeApproachMinVelocity; break;
        }
    }
}

// Raises with jmax until the upper box reports its first limit; finding none is fatal. A velocity
// event goes straight to the approach, other accepted events hold amax first. Running out of time
// during the first phase still counts as success.
bool ContinueTowardMaxVelocity(double T, const UpperLimitBox& box, const KnotTrajectory& trajectory) {
    const KnotSample start = SampleOf(trajectory.Last());
    const LimitEvent event = FindFirstUpperBoxEvent({start.velocity, start.acceleration}, box.jmax, box);
    if (event.status == kEventNone) RaiseFatalError(kFatalNoLimitEvent);
    if (event.candidate.nextRegime == kUpperBoxBelowMinAcceleration) RaiseImpossibleAlternative();
    const bool approach = event.candidate.nextRegime == kUpperBoxVelocity;
    double used = 0.0;
    if (event.status == kEventAt) {
        const PhaseStepResult step = AppendTimedJerkPhase(trajectory, T, box.jmax, start, event.candidate);
        if (!step.completed) return true;
        used = step.duration;
    }
    const double rest = T - used;
    if (rest > 0) {
        if (approach) {
            AppendApproachAndCruise(trajectory, rest, box);
        } else {
            AppendHoldApproachCruise(rest, box, trajectory);
        }
    }
    return true;
}

void AppendHoldApproachCruise(double T, const UpperLimitBox& box, const KnotTrajectory& trajectory) {
    const KnotPhaseRecord hold = AppendPhaseToVelocityAndAcceleration(trajectory, MaxVelocityThreshold(box.amax, box),
                                                                  box.amax, T, 0.0, PhaseTag::HoldMaxAcceleration);
    // A negative duration means the threshold velocity was already passed; it counts as 0, which
    // leaves the whole of T for the approach and cruise.
    const double used = NonNegative(hold.duration);
    if (used < T) AppendApproachAndCruise(trajectory, T - used, box);
}
