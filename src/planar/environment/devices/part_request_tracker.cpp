/*
 * Carries a part's commands from the tasks that issue them to the job that runs the state node. A
 * command waits in a single pending slot guarded by the spin lock; OnStateChanged moves it to the
 * current slot and finishes it by the states the node reports. The enable and reset wishes are
 * separate flags that the node reads, and PostRequest does not touch them.
 */
#include "planar/environment/devices/part_request_tracker.h"

PartRequestTracker::PartRequestTracker(int32_t refusalCode) : refusalCode_(refusalCode) { InitializeSpinLock(lock_); }

PartRequestTracker::~PartRequestTracker() { DeleteSpinLock(lock_); }

void PartRequestTracker::PostRequest(PostedRequest request) {
    request.command.SetState(kCommandActive, 0);
    CommandRef replaced;
    {
        RtSpinLockGuard guard(lock_);
        // There is one slot, so the newest request wins and the older command is kept aside to be
        // aborted.
        if (pending_) replaced = static_cast<CommandRef&&>(pendingCommand_);
        pendingTarget_ = request.target;
        pendingCommand_ = static_cast<CommandRef&&>(request.command);
        pending_ = 1;
    }
    // Outside the lock: a finished status may write feedback.
    replaced.SetState(kCommandAborted, 0);
}

uint16_t PartRequestTracker::GetRequestedState() {
    RtSpinLockGuard guard(lock_);
    // Commands are judged by what is already asked for: in state 1 with an enable waiting this
    // gives 2, so a second enable is posted and aborts the first.
    return pending_ ? pendingTarget_ : lastState_;
}

void PartRequestTracker::RequestEnable(const CommandRef& command) {
    const uint16_t s = GetRequestedState();
    switch (s) {
        case kPlanarDisabled:
        case kPlanarEnabling:
        case kPlanarDisabling:
            // The wish outlives the command: reaching Enabled leaves it set, and an error or
            // OnEnableDropped clears it.
            enableWanted_ = 1;
            return PostRequest({kPlanarEnabling, command});
        case kPlanarEnabled: return command.SetState(kCommandDone, 0);
        default: ReportCommandSlotState(command, MotionCode(refusalCode_), RejectedDetail(s));
    }
}

void PartRequestTracker::RequestReset(const CommandRef& command) {
    const uint16_t s = GetRequestedState();
    switch (s) {
        case kPlanarError:
        case kPlanarResetting:
            resetWanted_ = 1;
            return PostRequest({kPlanarResetting, command});
        case kPlanarErrorPending: ReportCommandSlotState(command, MotionCode(refusalCode_), RejectedDetail(s)); return;
        default: return command.SetState(kCommandDone, 0);
    }
}

void PartRequestTracker::Drop(bool done) {
    // The current slot is emptied before the command is told its outcome.
    CommandRef c = static_cast<CommandRef&&>(currentCommand_);
    currentCommand_ = CommandRef();
    currentTarget_ = 0;
    c.SetState(done ? kCommandDone : kCommandAborted, 0);
}

void PartRequestTracker::OnStateChanged(uint16_t s, int32_t error, uint16_t target) {
    {
        CommandRef taken;
        uint16_t takenTarget = 0;
        bool took = false;
        {
            RtSpinLockGuard guard(lock_);
            if (pending_) {
                took = true;
                pending_ = 0;
                takenTarget = pendingTarget_;
                taken = static_cast<CommandRef&&>(pendingCommand_);
                pendingCommand_ = CommandRef();
            }
        }
        if (took) {
            // A newly taken command displaces the one still running.
            currentCommand_.SetState(kCommandAborted, 0);
            currentTarget_ = takenTarget;
            currentCommand_ = static_cast<CommandRef&&>(taken);
        }
    }
    const bool inError = s == kPlanarError || s == kPlanarErrorPending;
    const bool wasInError = lastState_ == kPlanarError || lastState_ == kPlanarErrorPending;
    // Only the entry into error counts: 3, 6, 5 reports once, at 6, and the step to 5 is the same
    // episode.
    if (inError && !wasInError) {
        if (sink_) sink_(error, target);
        // An error state without a code must not read as success.
        const int32_t code = error != 0 ? error : refusalCode_;
        ReportCommandSlotState(currentCommand_, MotionCode(code), FailedDetail());
        currentCommand_ = CommandRef();
        // With the target at 0 the switch below has nothing left to finish.
        currentTarget_ = 0;
        enableWanted_ = 0;
        resetWanted_ = 0;
    }
    switch (currentTarget_) {
        case kPlanarEnabling:
            // A command just taken is judged by this same state: an enable stays open at 2, is
            // Done at 3 and Aborted at 1.
            if (s != kPlanarEnabling) Drop(s == kPlanarEnabled);
            break;
        case kPlanarDisabling:
            if (s != kPlanarDisabling) Drop(s == kPlanarDisabled);
            break;
        case kPlanarResetting:
            // A reset may end in either state, and both count as success.
            if (s == kPlanarDisabled || s == kPlanarEnabled) resetWanted_ = 0;
            if (s != kPlanarResetting) Drop(s == kPlanarDisabled || s == kPlanarEnabled);
            break;
        default: break;
    }
    // Stored last, because the error check above needs the previous state.
    lastState_ = s;
    lastError_ = error;
}
