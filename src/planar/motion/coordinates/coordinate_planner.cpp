/*
 * Plans the motion of one coordinate and produces its setpoint cycle by cycle. Requests are
 * checked under requestLock_ and parked in a single pending slot; the next Update takes the
 * command over, lets BeginCommand plan it and evaluates the result. Position, velocity and halt
 * motion passes through ComputeSupervisedSetpoint, which admits a setpoint only if a stop from
 * there is permitted and otherwise follows the last admitted brake profile. A push runs a force
 * ramp instead and reuses part of hold_ for it. Where both locks are needed, requestLock_ is taken
 * before statusLock_.
 */
#include "planar/motion/coordinates/coordinate_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "axis/commands/motion_services.h"
#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"
#include "runtime/util/tolerant_range.h"

namespace {

// Marks a missing time and is compared exactly, for instance against the time of a push state to
// tell whether one exists.
constexpr int64_t kNoTime = -1234567890;
// Widens the swept range of a velocity move, which has no end position, in its direction of
// travel.
constexpr double kSweptExtension = 1e6;

// Treats a time just short of T as reached, so rounding cannot cost an extra cycle; for T = 4 the
// relative slack is about 4e-12. The infinity tests are needed because with t = -inf the relative
// form would compare -inf with -inf and report the end as reached.
bool HasReached(double t, double T) {
    const double inf = std::numeric_limits<double>::infinity();
    return t >= T - 1e-12 || (T != inf && t != -inf && t >= T - 5e-13 * std::fabs(T + t));
}

bool DynamicsValid(const CoordinateDynamics& d) {
    return AreLimitsPositive(LimitSet{d.velocity, d.acceleration, d.deceleration, d.jerk});
}

CoordinateDynamics DynamicsOf(const CoordinateCommand& c) {
    return {c.velocity, c.acceleration, c.deceleration, c.jerk};
}

// Acceleration means speeding up in the direction of travel, so its sign depends on the direction.
// With acceleration 2 and deceleration 5 the box allows -5 to 2 forward and -2 to 5 backward.
LimitBox DirectionBox(const CoordinateDynamics& d, bool forward) {
    if (forward) return {-d.velocity, d.velocity, -d.deceleration, d.acceleration, -d.jerk, d.jerk};
    return {-d.velocity, d.velocity, -d.acceleration, d.deceleration, -d.jerk, d.jerk};
}

bool RangeInside(ValueRange r, double lo, double hi, double tol) {
    return InRangeWithTolerance(lo, r.lowest, hi, tol, tol) && InRangeWithTolerance(lo, r.highest, hi, tol, tol);
}

// 0 -> Aborted; 1 and negative codes pass; others in the motion family.
void ReportCode(const CommandRef& ref, int32_t code) {
    if (code == 0) {
        ref.SetState(kCommandAborted, 0);
    } else {
        ref.SetState(kCommandDone, MotionCode(code));
    }
}

// The triple is ordered velocity, acceleration, position, the same order as hold_.
void WriteRest(SevenPhaseProfile& profile, double position) {
    const PhaseBuffer buf = profile.BeginWrite();
    buf.Reset({0.0, 0.0, position});
    profile.Commit();
}

// A failed copy returns before Commit, so callers that need a valid profile must test the result.
bool CopyProfile(ProfileWriter& writer, const PhaseBuffer& from) {
    const PhaseBuffer to = writer.BeginWrite();
    if (!to.CopyFrom(from)) return false;
    writer.Commit();
    return true;
}

// From the end time on, the end state is returned, so the profile is not evaluated beyond its last
// phase.
MotionState1D StateAt(const Profile& p, double t) {
    if (HasReached(t, p.GetEndTime())) return p.GetEndState();
    MotionState1D s{};
    double jerk = 0;
    p.EvaluateAtTime(t, s.position, s.velocity, s.acceleration, jerk);
    return s;
}

CoordinateCommand MakeCommand(int32_t kind, double target, const CoordinateDynamics& d, CommandRef status,
                              const CoordinateLimits& limits) {
    CoordinateCommand c;
    c.target = target;
    c.velocity = d.velocity;
    c.acceleration = d.acceleration;
    c.deceleration = d.deceleration;
    c.jerk = d.jerk;
    c.status = std::move(status);
    c.kind = kind;
    c.limitMin = limits.min;
    c.limitMax = limits.max;
    c.limitsEnabled = limits.enabled;
    return c;
}

}  // namespace

CoordinatePlanner::CoordinatePlanner(int64_t startTime, double startPosition, RtSharedPtr<CoordinateStateSource> source)
    : mainOrigin_(kNoTime), brakeOrigin_(kNoTime), source_(std::move(source)), lastTime_(kNoTime) {
    // Both locks must be ready before the reset below, which takes them and replaces the kNoTime
    // values with the start time.
    InitializeSpinLock(requestLock_);
    InitializeSpinLock(statusLock_);
    ResetPlannerToStandstill(startTime, startPosition);
}

CoordinatePlanner::~CoordinatePlanner() {
    DeleteSpinLock(statusLock_);
    DeleteSpinLock(requestLock_);
}

void CoordinatePlanner::SetRangeCheck(CoordinateRangeCheck check) {
    RtSpinLockGuard guard(requestLock_);
    rangeCheck_ = std::move(check);
}

// Without an installed check every range is accepted. ComputeSupervisedSetpoint passes reserve as
// 1 for the stop range it is about to adopt; the other calls pass 0.
bool CoordinatePlanner::RangeCheck(ValueRange range, uint8_t reserve) {
    return !rangeCheck_ || rangeCheck_(range, reserve);
}

bool CoordinatePlanner::Reject(CommandRef& status, int32_t code) {
    status.CompleteWithDetail(code, FailedDetail());
    return false;
}

// Needs requestLock_ held and an empty slot. Callers run FinishPendingLocked first, since
// overwriting a waiting command would drop its status without a final state.
void CoordinatePlanner::Queue(CoordinateCommand&& command) {
    command.status.SetState(kCommandReady, 0);
    pending_ = std::move(command);
    hasPending_ = 1;
}

void CoordinatePlanner::FinishPendingLocked(int32_t code) {
    if (!hasPending_) return;
    hasPending_ = 0;
    // The status is moved out before the slot is cleared, so it can still be reported. Code 0 ends
    // the command as aborted.
    CommandRef ref = std::move(pending_.status);
    pending_ = CoordinateCommand{};
    ReportCode(ref, code);
}

// Needs requestLock_ held. The reference leaves the slot under statusLock_ and is reported after
// that lock is released, so SetState does not run inside it. The motion itself is not touched
// here.
void CoordinatePlanner::AbortActiveLocked(int32_t code) {
    CommandRef ref;
    {
        RtSpinLockGuard guard(statusLock_);
        ref = std::move(executingStatus_);
        executingStatus_ = CommandRef();
    }
    ReportCode(ref, code);
}

void CoordinatePlanner::FinishPendingCommand(int32_t code) {
    RtSpinLockGuard guard(requestLock_);
    FinishPendingLocked(code);
}

void CoordinatePlanner::AbortActiveCommand(int32_t code) {
    RtSpinLockGuard guard(requestLock_);
    AbortActiveLocked(code);
}

bool CoordinatePlanner::RequestPositionMove(double x, const CoordinateDynamics& d, CommandRef status,
                                            const CoordinateLimits& limits) {
    RtSpinLockGuard guard(requestLock_);
    // The waiting command is aborted before the new one is checked, so even a rejected request
    // cancels it. RequestPush does it the other way round and keeps the waiting command when it
    // rejects.
    FinishPendingLocked(0);
    if (!DynamicsValid(d)) return Reject(status, kHrCoordinateInvalidDynamics);
    if (limits.enabled) {
        // Written as a negated inclusion so that a NaN target fails too.
        if (!(x >= limits.min && x <= limits.max)) return Reject(status, kHrCoordinateTargetOutsideLimits);
        // The range reserved for stopping must already lie inside the new limits, as the mover may
        // need all of it before it can turn.
        if (!RangeInside({reservedMin_, reservedMax_}, limits.min, limits.max, 1e-8)) {
            return Reject(status, kHrCoordinateReservedOutsideLimits);
        }
    }
    // Resting exactly at the target completes at once without a plan. The comparison has no
    // tolerance, so a tiny offset still becomes a planned move.
    if (!isActive_ && !hasPending_ && holdValid_ == 1 && x == hold_[2]) {
        AbortActiveLocked(0);
        status.SetState(kCommandDone, 0);
        return true;
    }
    Queue(MakeCommand(kCoordinatePositionMove, x, d, std::move(status), limits));
    return true;
}

bool CoordinatePlanner::RequestVelocityMove(double v, const CoordinateDynamics& d, CommandRef status,
                                            const CoordinateLimits& limits) {
    RtSpinLockGuard guard(requestLock_);
    FinishPendingLocked(0);
    if (!DynamicsValid(d)) return Reject(status, kHrCoordinateInvalidDynamics);
    const double m = std::fabs(v);
    // The slack lets a speed equal to the limit pass despite rounding. A NaN speed fails both
    // comparisons and is rejected.
    const bool withinV = d.velocity >= m - 1e-12 || (std::isfinite(m) && d.velocity >= m - 5e-13 * (d.velocity + m));
    if (!withinV) return Reject(status, kHrCoordinateVelocityAboveLimit);
    if (limits.enabled && !RangeInside({reservedMin_, reservedMax_}, limits.min, limits.max, 1e-8)) {
        return Reject(status, kHrCoordinateReservedOutsideLimits);
    }
    Queue(MakeCommand(kCoordinateVelocityMove, v, d, std::move(status), limits));
    return true;
}

bool CoordinatePlanner::AcceptPlannerCommand(const CoordinateDynamics& d, CommandRef status) {
    RtSpinLockGuard guard(requestLock_);
    FinishPendingLocked(0);
    // With nothing moving there is nothing to halt, so the command is done immediately. Otherwise
    // the halt is queued with target 0.0 as a filler; PlanHalt sets the real one.
    if (!isActive_ && !hasPending_ && active_.kind != kCoordinateVelocityMove) {
        status.SetState(kCommandDone, 0);
        return true;
    }
    if (!DynamicsValid(d)) return Reject(status, kHrCoordinateInvalidDynamics);
    Queue(MakeCommand(kCoordinateHalt, 0.0, d, std::move(status), CoordinateLimits{}));
    return true;
}

bool CoordinatePlanner::RequestPush(double force, double forceRamp, CommandRef status) {
    RtSpinLockGuard guard(requestLock_);
    if (!std::isfinite(force)) return Reject(status, kHrCoordinateForceNotFinite);
    if (!std::isfinite(forceRamp) || forceRamp <= 0) return Reject(status, kHrCoordinateInvalidDynamics);
    if (!source_) return Reject(status, kHrCoordinateNoPushState);
    const RampState ps = source_->GetPushState();
    // The ramp starts from the present push state, so a state without a time or with non-finite
    // values gives it no starting point.
    if (ps.time == kNoTime || !std::isfinite(ps.value) || !std::isfinite(ps.rate)) {
        return Reject(status, kHrCoordinateNoPushState);
    }
    FinishPendingLocked(0);
    CoordinateCommand c;
    c.target = force;
    c.ramp = forceRamp;
    c.status = std::move(status);
    c.kind = kCoordinatePush;
    Queue(std::move(c));
    return true;
}

void CoordinatePlanner::RequestImmediateStop(uint32_t code, CommandRef status) {
    RtSpinLockGuard guard(requestLock_);
    // The waiting and the executing command both end with the stop code. The planner itself comes
    // to rest only when the next Update takes up the queued standstill.
    FinishPendingLocked(int32_t(code));
    AbortActiveLocked(int32_t(code));
    CoordinateCommand c;
    c.stopCode = code;
    c.status = std::move(status);
    c.kind = kCoordinateStandstill;
    Queue(std::move(c));
}

void CoordinatePlanner::ResetPlannerToStandstill(int64_t time, double x) {
    RtSpinLockGuard guard(requestLock_);
    ResetLocked(time, x);
}

// Needs requestLock_ held. All time origins, ranges and both profiles are set together, so a later
// fallback to the brake profile finds a rest at x and not an old motion. A waiting command stays
// in its slot.
void CoordinatePlanner::ResetLocked(int64_t time, double x) {
    isActive_ = 0;
    followingBrake_ = 0;
    lastTime_ = mainOrigin_ = brakeOrigin_ = time;
    hold_[0] = 0;
    hold_[1] = 0;
    hold_[2] = x;
    holdValid_ = 1;
    sweptMin_ = sweptMax_ = reservedMin_ = reservedMax_ = x;
    WriteRest(mainProfile_, x);
    CopyProfile(brakeProfile_, mainProfile_);
    AbortActiveLocked(0);
}

void CoordinatePlanner::InstallExecutingStatus(CommandRef status) {
    // The new status is marked active before it enters the slot, so it cannot be found there in an
    // earlier state. The one it replaces ends as aborted.
    status.SetState(kCommandActive, 0);
    CommandRef replaced;
    {
        RtSpinLockGuard guard(statusLock_);
        replaced = std::move(executingStatus_);
        executingStatus_ = std::move(status);
    }
    replaced.SetState(kCommandAborted, 0);
}

void CoordinatePlanner::FinishActiveCommand() {
    // hold_ and active_ keep their values: the next command starts from the held state, and
    // AcceptPlannerCommand still looks at the last kind.
    isActive_ = 0;
    forceRampReady_ = 0;
    CommandRef ref;
    {
        RtSpinLockGuard guard(statusLock_);
        ref = std::move(executingStatus_);
        executingStatus_ = CommandRef();
    }
    ref.SetState(kCommandDone, 0);
}

int64_t CoordinatePlanner::LastTime() const {
    RtSpinLockGuard guard(requestLock_);
    return lastTime_;
}

CoordinateHoldState CoordinatePlanner::GetHoldState() {
    RtSpinLockGuard guard(requestLock_);
    // After a push has begun, hold_ carries force and force rate, which must not be read as
    // velocity and acceleration.
    if (holdValid_ != 1) return {kNoValueMarker, kNoValueMarker, kNoValueMarker};
    return {hold_[0], hold_[1], hold_[2]};
}

void CoordinatePlanner::Update(int64_t now) {
    RtSpinLockGuard guard(requestLock_);
    // Time must advance. A repeated or older time changes nothing, and a pending command waits for
    // the next later one.
    if (now <= lastTime_) return;
    if (hasPending_) {
        CoordinateCommand command = std::move(pending_);
        pending_ = CoordinateCommand{};
        hasPending_ = 0;
        const uint8_t wasActive = isActive_;
        // Set before BeginCommand because a standstill clears it again through ResetLocked and
        // must leave the planner inactive. A refused command restores the former value, so a
        // motion in progress goes on.
        isActive_ = 1;
        if (!BeginCommand(command)) isActive_ = wasActive;
    }
    double tau = 0;
    double T = 0;
    if (isActive_) {
        if (active_.kind == kCoordinatePush) {
            const RampState r = forceRamp_.EvaluateRamp(now);
            hold_[0] = r.value;
            hold_[1] = r.rate;
            holdValid_ = 0;
        } else {
            tau = double(now - mainOrigin_) / 1e9;
            T = mainProfile_.GetEndTime();
            MotionState1D s;
            if (HasReached(tau, T)) {
                if (active_.kind == kCoordinateVelocityMove) {
                    const MotionState1D e = mainProfile_.GetEndState();
                    // Once the target speed is reached the position is extrapolated: an end at
                    // position 1.0 with speed 0.5 and T = 2 gives 1.5 at tau = 3.
                    s = {e.velocity, 0.0, e.position + e.velocity * (tau - T)};
                } else {
                    // Uses the commanded target and not the profile's end, so rounding in the
                    // phases leaves no offset at rest.
                    s = {0.0, 0.0, active_.target};
                }
            } else {
                s = StateAt(mainProfile_, tau);
            }
            const MotionState1D out = ComputeSupervisedSetpoint(s, now);
            hold_[0] = out.velocity;
            hold_[1] = out.acceleration;
            hold_[2] = out.position;
            holdValid_ = 1;
            // A re-plan moved the origin: the move is not over yet.
            tau = double(now - mainOrigin_) / 1e9;
            T = mainProfile_.GetEndTime();
        }
    }
    lastTime_ = now;
    if (!isActive_) return;
    // While the setpoint follows the brake profile the move is not over.
    if (active_.kind == kCoordinatePositionMove && HasReached(tau, T) && !followingBrake_) {
        FinishActiveCommand();
        // The path is finished, so the swept range shrinks to what is still reserved and frees the
        // rest.
        sweptMin_ = reservedMin_;
        sweptMax_ = reservedMax_;
    } else if (active_.kind == kCoordinatePush && double(now - forceRamp_.Start().time) / 1e9 >= forceRamp_.Duration()) {
        // The ramp is timed from its own start. hold_ keeps the final force, from which another
        // push can continue.
        FinishActiveCommand();
    }
}

bool CoordinatePlanner::BeginCommand(CoordinateCommand& cmd) {
    MotionState1D start;
    // A valid hold gives a start without a jump. After a push it holds no position, so the source
    // has to supply the state.
    if (holdValid_ == 1) {
        start = {hold_[0], hold_[1], hold_[2]};
    } else if (source_) {
        start = source_->GetCoordinateState();
    } else {
        ReportCode(cmd.status, kHrCoordinateNoStartState);
        return false;
    }
    const CoordinateDynamics dyn = DynamicsOf(cmd);
    switch (cmd.kind) {
        case kCoordinatePositionMove:
        case kCoordinateVelocityMove: {
            const bool position = cmd.kind == kCoordinatePositionMove;
            // Planning goes into a local profile, so a refused move leaves the running main plan
            // intact.
            SevenPhaseProfile plan;
            const bool ok = position ? PlanMoveIntoProfile(start, {0.0, 0.0, cmd.target},
                                                           DirectionBox(dyn, cmd.target >= start.position), plan)
                                     : PlanVelocityTransitionIntoProfile(start, {cmd.target, 0.0, 0.0},
                                                                         DirectionBox(dyn, cmd.target >= 0), plan);
            bool accepted = ok;
            if (ok) {
                const ValueRange v = Profile::GetVelocityRange(plan.records, *plan.count);
                // Planned speeds must stay within the limit, except for the speed the move starts
                // with. Moving at 3 with a new limit of 2, a range of 0 to 3 passes because 3
                // equals the start velocity.
                for (double x : {v.lowest, v.highest}) {
                    const bool inside = InRangeWithTolerance(-dyn.velocity, x, dyn.velocity, 1e-6, 0.0) ||
                                        IsNearlyEqual(x, start.velocity, 1e-12, 1e-12);
                    accepted = accepted && inside;
                }
            }
            if (!accepted) {
                ReportCode(cmd.status, kHrCoordinateInvalidDynamics);
                return false;
            }
            CopyProfile(mainProfile_, plan);
            hold_[0] = start.velocity;
            hold_[1] = start.acceleration;
            hold_[2] = start.position;
            holdValid_ = 1;
            InstallExecutingStatus(std::move(cmd.status));
            // active_ has to be in place before ComputeSupervisedSetpoint, which reads dynamics,
            // limits, kind and target from it.
            active_ = std::move(cmd);
            mainOrigin_ = lastTime_;
            ComputeSupervisedSetpoint(start, lastTime_);
            // The plan starts at the last cycle, so the Update in progress evaluates it one step
            // further on and loses no time.
            mainOrigin_ = lastTime_;
            return true;
        }
        case kCoordinateHalt: {
            // Saved before active_ is overwritten, because PlanHalt may need the dynamics of the
            // interrupted command.
            const CoordinateDynamics previous = DynamicsOf(active_);
            CommandRef status = std::move(cmd.status);
            active_ = std::move(cmd);
            const bool planned = PlanHalt(start, previous);
            // The brake profile runs on its own origin.
            const int64_t origin = planned ? lastTime_ : brakeOrigin_;
            hold_[0] = start.velocity;
            hold_[1] = start.acceleration;
            hold_[2] = start.position;
            holdValid_ = 1;
            mainOrigin_ = origin;
            ComputeSupervisedSetpoint(start, lastTime_);
            if (!planned) status.SetState(kCommandDone, MotionCode(kHrCoordinateHaltNotPlannable));
            InstallExecutingStatus(std::move(status));
            return true;
        }
        case kCoordinatePush: {
            RampState from;
            if (holdValid_ == 1) {
                from = source_ ? source_->GetPushState() : RampState{0, 0, kNoTime};
                if (from.time == kNoTime || !std::isfinite(from.value) || !std::isfinite(from.rate)) {
                    ReportCode(cmd.status, kHrCoordinateNoStartState);
                    return false;
                }
            } else {
                // Already pushing: the new ramp continues from the held force and rate at the last
                // cycle, so the force does not jump.
                from = {hold_[0], hold_[1], lastTime_};
            }
            forceRamp_.target = cmd.target;
            forceRamp_.rateLimit = cmd.ramp;
            forceRamp_.rateChangeLimit.Reset();
            const HRESULT hr = forceRamp_.StartRamp(from);
            if (hr < 0) {
                ReportCode(cmd.status, hr);
                return false;
            }
            forceRampReady_ = 1;
            // From here hold_ carries force and rate; clearing holdValid_ stops the position paths
            // from using them.
            hold_[0] = from.value;
            hold_[1] = from.rate;
            holdValid_ = 0;
            mainProfile_.BeginWrite();  // no position plan while pushing
            InstallExecutingStatus(std::move(cmd.status));
            active_ = std::move(cmd);
            mainOrigin_ = lastTime_;
            return true;
        }
        case kCoordinateStandstill: {
            // The reset also aborts the executing command, so the standstill's own status is
            // completed afterwards and is never installed as executing.
            ResetLocked(lastTime_, start.position);
            cmd.status.SetState(kCommandDone, 0);
            active_ = std::move(cmd);
            mainOrigin_ = lastTime_;
            return true;
        }
        default: return false;
    }
}

// Turns the halt into a position move whose target is where the planned stop ends, so the rest of
// Update treats it like any other move. Returns false when it had to fall back on the brake
// profile.
bool CoordinatePlanner::PlanHalt(const MotionState1D& start, const CoordinateDynamics& previous) {
    active_.kind = kCoordinatePositionMove;
    const ValueRange main = mainProfile_.IsValid() ? mainProfile_.GetPositionRange() : ValueRange{start.position, start.position};
    // The halt may use the space of the current main plan together with the reserved stop range.
    const double lo = std::min(main.lowest, reservedMin_);
    const double hi = std::max(main.highest, reservedMax_);
    LimitSet own{active_.velocity, active_.acceleration, active_.deceleration, active_.jerk};
    bool ok = PlanSymmetricMoveIntoProfile(start, own, mainProfile_);
    if (ok) {
        const ValueRange r = mainProfile_.GetPositionRange();
        // The halt's own dynamics count only if they stay inside that space and pass the range
        // check; a gentle halt could otherwise overrun the old path.
        ok = RangeInside(r, lo, hi, 1e-12) && RangeCheck(r, 0);
    }
    if (!ok) {
        // The second attempt takes the larger value of each limit: a halt with deceleration 1
        // during a move with 4 is planned with 4.
        active_.velocity = std::max(active_.velocity, previous.velocity);
        active_.acceleration = std::max(active_.acceleration, previous.acceleration);
        active_.deceleration = std::max(active_.deceleration, previous.deceleration);
        active_.jerk = std::max(active_.jerk, previous.jerk);
        ok = PlanSymmetricMoveIntoProfile(
            start, LimitSet{active_.velocity, active_.acceleration, active_.deceleration, active_.jerk}, mainProfile_);
    }
    if (!ok) {
        // Resting at the start would jump the setpoint from any speed to 0;
        // the admitted brake profile stops from the same state instead.
        if (!CopyProfile(mainProfile_, brakeProfile_)) WriteRest(mainProfile_, start.position);
        // Taken from the profile in use, so the setpoint given after its end matches where it
        // stops.
        active_.target = mainProfile_.GetEndPosition();
        return false;
    }
    active_.target = mainProfile_.GetEndPosition();
    return true;
}

// Returns the given state if a stop from it can be planned and its range passes the limits and the
// range check. Otherwise it returns the current point of the last admitted brake profile and tries
// to re-plan the motion from there. Needs requestLock_ held.
MotionState1D CoordinatePlanner::ComputeSupervisedSetpoint(const MotionState1D& state, int64_t time) {
    const CoordinateDynamics dyn = DynamicsOf(active_);
    ThreePhaseProfile stop;
    bool ok = PlanStopIntoProfile(state, DirectionBox(dyn, state.velocity >= 0), stop);
    ValueRange range{state.position, state.position};
    if (ok) range = stop.GetPositionRange();
    MotionState1D out = state;
    followingBrake_ = 0;
    if (ok && (!active_.limitsEnabled || RangeInside(range, active_.limitMin, active_.limitMax, 1e-8)) &&
        RangeCheck(range, 1)) {
        // The admitted stop becomes the fallback for the next cycles, and its origin must move
        // with it so that it is evaluated from this setpoint.
        CopyProfile(brakeProfile_, stop);
        brakeOrigin_ = time;
        reservedMin_ = range.lowest;
        reservedMax_ = range.highest;
    } else {
        followingBrake_ = 1;
        // The brake profile began at the last admitted setpoint, so a refusal 1 ms later gives its
        // state at 0.001 s and the setpoint stays continuous.
        out = StateAt(brakeProfile_, double(time - brakeOrigin_) / 1e9);
        if (PlanStopIntoProfile(out, DirectionBox(dyn, out.velocity >= 0), stop)) {
            const ValueRange r = stop.GetPositionRange();
            // Reduces the reservation to what the remaining stop needs, while keeping the current
            // position inside. Reserved 0 to 10, a new stop range of 4 to 10.5 and a position of 4
            // give 4 to 10.
            const ValueRange candidate{std::min(std::max(reservedMin_, r.lowest), out.position),
                                       std::max(std::min(reservedMax_, r.highest), out.position)};
            if (RangeCheck(candidate, 0)) {
                reservedMin_ = candidate.lowest;
                reservedMax_ = candidate.highest;
            }
        }
        // A failed re-plan is not installed: the main plan stays and the
        // next cycle tries again.
        SevenPhaseProfile plan;
        bool replanned = false;
        if (active_.kind == kCoordinatePositionMove) {
            replanned = PlanMoveIntoProfile(out, {0.0, 0.0, active_.target},
                                            DirectionBox(dyn, active_.target >= out.position), plan);
        } else if (active_.kind == kCoordinateVelocityMove) {
            replanned = PlanVelocityTransitionIntoProfile(out, {active_.target, 0.0, 0.0},
                                                          DirectionBox(dyn, active_.target >= 0), plan);
        }
        // The origin moves only together with a new plan; otherwise the kept plan would be
        // evaluated at the wrong time.
        if (replanned && CopyProfile(mainProfile_, plan)) mainOrigin_ = time;
    }
    const ValueRange swept = mainProfile_.GetPositionRange();
    sweptMin_ = swept.lowest;
    sweptMax_ = swept.highest;
    if (active_.kind == kCoordinateVelocityMove) {
        // The end of the transition is not the end of travel: a target of -0.2 lowers the minimum
        // by the extension and leaves the maximum alone.
        if (active_.target >= 0) {
            sweptMax_ += kSweptExtension;
        } else {
            sweptMin_ -= kSweptExtension;
        }
    }
    return out;
}

ValueRange CoordinatePlanner::RequestRange() const {
    RtSpinLockGuard guard(requestLock_);
    ValueRange r{sweptMin_, sweptMax_};
    // A waiting command's limits are included before it starts. A swept range of 2 to 5 with
    // pending limits of 0 to 8 gives 0 to 8.
    if (hasPending_ && pending_.limitsEnabled) {
        r.lowest = std::min(r.lowest, pending_.limitMin);
        r.highest = std::max(r.highest, pending_.limitMax);
    }
    return r;
}
