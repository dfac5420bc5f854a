/*
 * Runs a homing sequence as a state machine: approach a cam or hard stop, move off it, find a sync
 * event, shift the axis position and optionally move to an initial position. Each Evaluate calls
 * Step, which may change the state and returns either an error or an action: hold, move, brake or
 * done. Evaluate then carries out that action and updates the velocity, position and time fields,
 * from which the next move or brake is planned. Errors and aborts pass through Release, which
 * deactivates the probe and restores the torque limit.
 */
#include "axis/commands/homing/homing_command.h"

#include <cmath>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/transitions/stops.h"
#include "runtime/services/fatal.h"

namespace {
namespace homing_detail {

// Indexed directly by the state number, so the order here must follow the state constants.
constexpr const char* kStateNames[] = {
    "read_torque_limit",           "write_torque_limit",          "activate_cam_touch_probe",
    "move_towards_cam_touchprobe", "brake_after_cam_touchprobe",  "move_off_cam_touchprobe",
    "write_original_torque_limit", "move_towards_sync_touchprobe", "brake_and_set_position",
    "move_to_initial_position",    "brake_with_error",            "done",
};

// Settings with these values count as never activated, and Release then sends no deactivation.
bool Untouched(const TouchProbeSettings& s) { return s.word0 == 1 && s.word1 == 0 && s.half0 == 0 && s.edge == 0; }

}  // namespace homing_detail
}  // namespace

const char* HomingStateName(int32_t state) {
    // Numbers outside the table give null, which Evaluate logs as an unknown state.
    if (state < 0 || state > kHomingDone) return nullptr;
    return homing_detail::kStateNames[state];
}

// Only a hard-stop homing begins with the torque limit states; otherwise the torque unit gets the
// ignore marker and the sequence begins at the cam probe.
HomingCommand::HomingCommand(StatusRef status, McLogger& logger, const DynamicLimits& dynamics,
                             const HomingParameters& parameters, HomingDrive& drive)
    : AxisCommandBase(std::move(status)),
      logger_(logger),
      drive_(drive),
      state_(parameters.hardStop ? kHomingReadTorqueLimit : kHomingActivateCamProbe),
      parameters_(parameters),
      limits_(dynamics),
      reported_(dynamics),
      torque_(drive, parameters.hardStop ? parameters.torqueLimit : kIgnoreMarker) {
    // The trackers of the three probe activations of a homing.
    for (RtSharedPtr<TouchProbeTracker>& t : made_) t = MakeShared<TouchProbeTracker>();
}

HRESULT HomingCommand::OnStart(const AxisState5& s) {
    velocity_ = s.velocity;
    acceleration_ = s.acceleration;
    position_ = s.position;
    time_ = s.time;
    return S_OK_;
}

DynamicLimits HomingCommand::GetDynamicLimits() const {
    if (!reported_) RaiseFatal(kRaiseEmptyValue);
    return *reported_;
}

HRESULT HomingCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    if (!modified) return S_OK_;
    logger_.Log(kLogTypeError, "Homing: ERROR - modified setpoint not supported.");
    return kHrHomingInternal;
}

// Judges the set-point last sent out, not the measured motion of the axis.
bool HomingCommand::AtStandstill() const {
    return std::fabs(velocity_) <= 1e-12 && std::fabs(acceleration_) <= 1e-12;
}

RtSharedPtr<TouchProbeTracker> HomingCommand::FreshTracker() {
    // The prepared trackers are handed out once each; a further activation allocates a new one.
    if (used_ < 3) return made_[used_++];
    return MakeShared<TouchProbeTracker>();
}

// Fills the request kept in the command and passes it to the drive with a fresh tracker. The
// request stays stored because Release needs the same settings to deactivate the probe.
HRESULT HomingCommand::ActivateProbe(const TouchProbeSettings& settings, bool oppositeEdge, bool camApproach,
                                     int64_t t) {
    tracker_ = FreshTracker();
    tracker_->result = TouchProbeResult{};
    probe_.code = kTouchProbeActivate;
    probe_.settings = settings;
    probe_.mode = 3;
    // Swaps edge 1 for 2 and 2 for 1. Any other value has no opposite and fails before the drive
    // is called.
    if (oppositeEdge) {
        if (settings.edge == 1) {
            probe_.settings.edge = 2;
        } else if (settings.edge == 2) {
            probe_.settings.edge = 1;
        } else {
            return kHrHomingInvalid;
        }
    }
    probe_.camApproach = camApproach ? 1 : 0;
    probe_.one = 1;
    const int32_t mode = parameters_.syncProbeMode;
    // Modes other than 0, 1 and 2 fall back to 1, so 5 is sent as 1.
    probe_.syncProbeMode = (mode == 0 || mode == 1 || mode == 2) ? uint32_t(mode) : 1u;
    probe_.last = 1;
    const HRESULT hr = drive_.ActivateTouchProbe(probe_, t, tracker_);
    return hr < 0 ? hr : S_OK_;
}

// Prepares a move that starts from the last set-point, including its velocity, acceleration and
// time, so it can take over from a motion still running. Any brake plan is dropped. Evaluate does
// the moving once it receives the returned action.
int32_t HomingCommand::MoveTo(double target, double velocity) {
    brake_.reset();
    target_ = target;
    moveLimits_ = limits_;
    moveLimits_.velocity = velocity;
    move_ = SegmentFollower{};
    moveEnded_ = false;
    moveStart_ = FollowerState{MakeExtendedPosition(position_), velocity_, acceleration_, time_, 0.0};
    return kMove;
}

int32_t HomingCommand::StartMove(const HomingMoveStep& step, bool absolute) {
    // A relative step adds to the set-point position: from 50, a distance of 20 leads to 70, while
    // an absolute one leads to 20.
    return MoveTo(absolute ? step.distance : position_ + step.distance, step.velocity);
}

HRESULT HomingCommand::StartSyncMove(int64_t t) {
    // The probe is activated before the move, so an event early in the move can be caught. If that
    // fails, the state does not change.
    const HRESULT hr = ActivateProbe(parameters_.syncProbe, false, false, t);
    if (hr < 0) return hr;
    state_ = kHomingMoveTowardsSync;
    return StartMove(parameters_.moveToSync, false);
}

// Plans a stop from the present set-point on the first call; later calls keep following that plan
// until Evaluate drops it.
int32_t HomingCommand::Brake() {
    // The reported limit must cover the speed being braked: with 10 reported and a speed of -12,
    // it rises to 12.
    if (reported_) reported_->velocity = std::fmax(reported_->velocity, std::fabs(velocity_));
    if (brake_) return kBrake;
    KnotSample s{MakeExtendedPosition(position_), velocity_, acceleration_};
    const TransitionLimits limits{limits_.acceleration, limits_.deceleration, limits_.jerk};
    KnotBuffer11 plan;
    plan.Reset(s);
    // Limits that are not above 0, NaN included, are refused before the planner is asked for a
    // stop.
    if (!(limits.acceleration > 0.0 && limits.deceleration > 0.0 && limits.jerk > 0.0) ||
        !AppendVelocityStop(limits, HigherLimits{limits.deceleration, limits.jerk}, plan.View()))
        return kHrHomingBrakeNotPlanned;
    brake_.emplace();
    brake_->Assign(plan);
    brakeStart_ = time_;
    return kBrake;
}

// Shared by the three torque states. It starts the request that fits the state, holds the axis
// while waiting, and moves to the next state on the expected verdict.
HRESULT HomingCommand::WaitForTorque(int32_t next, TorqueVerdict expected, int64_t t) {
    const int32_t unit = torque_.State();
    // While the unit is busy no further request is started; the cycles only ask for its verdict.
    if (unit != kTorqueReading && unit != kTorqueWriting && unit != kTorqueRestoring) {
        if (state_ == kHomingReadTorqueLimit) {
            torque_.StartRead();
        } else if (state_ == kHomingWriteTorqueLimit) {
            torque_.StartWrite();
        } else {
            torque_.StartRestore();
        }
    }
    const TorqueVerdict v = torque_.Judge();
    if (v == kTorqueFailedVerdict) return torque_.Error();
    // A disabled torque unit counts as success, so the sequence goes on instead of waiting for
    // good.
    if (v != expected && v != kTorqueVerdictDisabled) return kHold;
    state_ = next;
    // After the restore, a configured sync move takes the place of setting the position and begins
    // in this same cycle.
    if (state_ == kHomingBrakeAndSetPosition && parameters_.moveToSync.enabled) return StartSyncMove(t);
    return kHold;
}

// Decides on the basis of the set-point left by the previous cycle. Negative results are errors;
// the others tell Evaluate what to do. A changed state mostly takes effect in the next cycle.
HRESULT HomingCommand::Step(int64_t t) {
    const HomingParameters& p = parameters_;
    switch (state_) {
        case kHomingReadTorqueLimit:
            return WaitForTorque(kHomingWriteTorqueLimit, kTorqueRead, t);
        case kHomingWriteTorqueLimit:
            return WaitForTorque(kHomingActivateCamProbe, kTorqueWritten, t);
        case kHomingActivateCamProbe: {
            if (p.moveToCam.enabled) {
                const HRESULT hr = ActivateProbe(p.camProbe, false, true, t);
                if (hr < 0) return hr;
                state_ = kHomingMoveTowardsCam;
                return StartMove(p.moveToCam, false);
            }
            if (p.moveToSync.enabled) {
                // The reduced limit is restored first; that state's end starts the sync move.
                if (p.hardStop) {
                    state_ = kHomingWriteOriginalTorqueLimit;
                    return kHold;
                }
                return StartSyncMove(t);
            }
            logger_.Log(kLogTypeError,
                        "Homing: Selected sequence is invalid. Enable 'Move to Cam' or 'Move to Sync' to proceed.");
            return kHrHomingInvalid;
        }
        case kHomingMoveTowardsCam:
            // The order matters: a probe error comes first, then a latched event, then the end of
            // the move. An event seen in the cycle the move ends still counts as found.
            if (ProbeStatus() < 0) {
                state_ = kHomingBrakeWithError;
                return Brake();
            }
            if (Latched()) {
                state_ = kHomingBrakeAfterCam;
                return Brake();
            }
            if (MoveEnded()) {
                logger_.Log(kLogTypeError,
                            "Homing: Cam touch probe / Hard Stop event not detected in the specified move distance.");
                return kHrHomingCamNotFound;
            }
            return kMove;
        case kHomingBrakeAfterCam:
            // Stays in this state and keeps braking until the set-point is at rest; the choices
            // below rely on that.
            if (!AtStandstill()) return Brake();
            if (p.moveOffCam.enabled && p.hardStop) {
                state_ = kHomingMoveOffCam;
                // At a hard stop the set-point may lie beyond the point where the axis was held,
                // so it is moved back to the actual position. No probe is activated for this, and
                // the end of the move ends the state.
                return MoveTo(drive_.ActualPosition(), p.moveOffCam.velocity);
            }
            if (p.moveOffCam.enabled) {
                // Leaving the cam is seen as the opposite edge of the same probe.
                const HRESULT hr = ActivateProbe(p.camProbe, true, false, t);
                if (hr < 0) return hr;
                state_ = kHomingMoveOffCam;
                return StartMove(p.moveOffCam, false);
            }
            if (p.hardStop) {
                // Without a move off, the set-point is put on the actual position at once, before
                // the original torque limit returns.
                position_ = drive_.ActualPosition();
                state_ = kHomingWriteOriginalTorqueLimit;
                return kHold;
            }
            if (p.moveToSync.enabled) return StartSyncMove(t);
            state_ = kHomingBrakeAndSetPosition;
            return kHold;
        case kHomingMoveOffCam:
            if (p.hardStop) {
                if (MoveEnded()) {
                    state_ = kHomingWriteOriginalTorqueLimit;
                    return kHold;
                }
                return kMove;
            }
            if (ProbeStatus() < 0) {
                state_ = kHomingBrakeWithError;
                return Brake();
            }
            if (!Latched()) {
                if (MoveEnded()) {
                    logger_.Log(kLogTypeError,
                                "Homing: Move off cam touch probe event not detected in the specified move distance.");
                    return kHrHomingCamNotFound;
                }
                return kMove;
            }
            // The sync move takes over from the running motion without a stop in between; only
            // without it does the axis brake here.
            if (p.moveToSync.enabled) return StartSyncMove(t);
            state_ = kHomingBrakeAndSetPosition;
            return Brake();
        case kHomingWriteOriginalTorqueLimit:
            return WaitForTorque(kHomingBrakeAndSetPosition, kTorqueVerdictRestored, t);
        case kHomingMoveTowardsSync:
            if (Latched()) {
                state_ = kHomingBrakeAndSetPosition;
                return Brake();
            }
            if (MoveEnded()) {
                logger_.Log(kLogTypeError, "Homing: Sync touch probe event not detected in the specified move distance.");
                return kHrHomingSyncNotFound;
            }
            return kMove;
        case kHomingBrakeAndSetPosition: {
            // The position is shifted only at rest, so the cycles before this one are spent
            // braking.
            if (!AtStandstill()) return Brake();
            // The actual position and the set-point are both read before the shift, since their
            // difference must come from the old coordinates.
            const double a = drive_.ActualPosition();
            const double s = position_;
            const double latched = tracker_ ? tracker_->result.latchedPosition : kNoValueMarker;
            // Shifts the axis so that the latched point lies at the home position. With 105
            // actual, 100 latched and 0 as home, the new position is 5; a set-point of 105.2
            // becomes 5.2.
            const double np = a - latched + p.homePosition;
            const HRESULT hr = drive_.SetAxisPosition(np, t);
            if (hr < 0) return hr;
            // The following distance stays as it was.
            position_ = np + (s - a);
            if (p.moveToInitialPosition.enabled) {
                state_ = kHomingMoveToInitialPosition;
                // The target is absolute in the shifted coordinates, so this must follow the
                // update of the set-point position.
                return StartMove(p.moveToInitialPosition, true);
            }
            // Held for this cycle: the next one reports the done state and ends.
            state_ = kHomingDone;
            return kHold;
        }
        case kHomingMoveToInitialPosition:
            if (MoveEnded()) {
                state_ = kHomingDone;
                return kHold;
            }
            return kMove;
        case kHomingBrakeWithError:
            // Once stopped, the probe's own error is returned if it has one, otherwise a general
            // one.
            if (AtStandstill()) return ProbeStatus() < 0 ? ProbeStatus() : kHrHomingInternal;
            return Brake();
        case kHomingDone:
            return kDone;
        default:
            logger_.Log(kLogTypeError, "Homing: ERROR - Unknown state.");
            return kHrHomingInternal;
    }
}

// Undoes what the sequence set up in the drive; both a failure and an abort come through here.
void HomingCommand::Release() {
    if (!homing_detail::Untouched(probe_.settings)) {
        TouchProbeRequest off;
        off.code = kTouchProbeDeactivate;
        off.settings = probe_.settings;
        off.mode = 0;
        off.ignored[0] = off.ignored[1] = 0.0;
        off.one = 0;
        // The record's final field is the deactivation's only 1.
        off.last = 1;
        off.syncProbeMode = 0;
        off.camApproach = 0;
        drive_.DeactivateTouchProbe(off);
        // Cleared so that a second call does not deactivate the probe again.
        probe_.settings = TouchProbeSettings{};
    }
    // A write still in flight may land: it is restored as well.
    if (torque_.Written() || torque_.State() == kTorqueWriting) torque_.StartRestore();
}

HRESULT HomingCommand::Fail(HRESULT code) {
    // The drive is released before the status reports the error.
    Release();
    if (CommandStatus* s = Status()) s->Complete(code, StatusSlotIndex());
    return code;
}

void HomingCommand::OnAbort(int32_t) { Release(); }

AxisSetpointResult HomingCommand::Evaluate(int64_t t) {
    // Compared with the last logged state, so each state is logged on entry and not in every
    // cycle.
    if (state_ != logged_) {
        if (const char* name = HomingStateName(state_)) {
            logger_.Log(kLogTypeInfo, "Homing: State::%s", name);
        } else {
            logger_.Log(kLogTypeError, "Homing: ERROR - Unknown state.");
        }
        logged_ = state_;
    }
    const HRESULT code = Step(t);
    auto last = [&](bool done) {
        return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity_, acceleration_, position_, time_, 0.0), done);
    };
    // The failure reaches the status through Fail, while the caller gets the last set-point marked
    // as done.
    if (code < 0) {
        Fail(code);
        return last(true);
    }
    // Any action other than braking drops the plan, so a later brake is planned from the state
    // reached by then.
    if (code != kBrake) brake_.reset();
    switch (code) {
        case kHold:
            // Only the time advances; the position and the other values are repeated.
            time_ = t;
            return last(false);
        case kMove: {
            // The move is followed from its fixed start state to rest at the target. The override
            // enters here only; a brake ignores it.
            const FollowerOutput out = move_.Evaluate(moveStart_, moveLimits_, std::nullopt, override_, t,
                                                      FollowerEndState{0.0, 0.0, target_}, true);
            if (out.result < 0) {
                Fail(out.result);
                return last(true);
            }
            velocity_ = out.state.velocity;
            acceleration_ = out.state.acceleration;
            position_ = out.state.position.ToDouble();
            time_ = t;
            // Stored after Step has run, so the end of a move is acted on in the next cycle.
            moveEnded_ = out.reached;
            return last(false);
        }
        case kBrake: {
            const KnotTrajectory view = brake_->View();
            double e = double(t - brakeStart_) / 1e9;
            // The time is kept within the plan: values not above 0 use its start, and 0.8 s on a
            // plan of 0.5 s uses its end, where the axis rests.
            if (!(e > 0.0)) e = 0.0;
            if (e > view.Last().time) e = view.Last().time;
            const std::optional<KnotSample> x = view.Evaluate(e);
            if (!x) {
                Fail(kHrHomingBrakeNotPlanned);
                return last(true);
            }
            velocity_ = x->velocity;
            acceleration_ = x->acceleration;
            position_ = x->position.ToDouble();
            time_ = t;
            return last(false);
        }
        case kDone:
            return last(true);
        default:
            Fail(kHrHomingInternal);
            return last(true);
    }
}
