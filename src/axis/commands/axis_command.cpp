/*
 * Keeps a command's requester informed through its status object, and supplies the command that
 * holds a resting axis. Start saves the state before OnStart decides, so the hook can already read
 * it; the result then sets the status active or completes it with the error. Without a status
 * object the reports are skipped and the command runs as usual.
 */
#include "axis/commands/axis_command.h"

#include <cmath>

AxisCommandBase::AxisCommandBase(StatusRef status) : status_(std::move(status)) {
    SetStatusState(kCommandReady, 0);
}

void AxisCommandBase::SetStatusState(int32_t state, int32_t error) {
    if (CommandStatus* s = status_.status.Get()) s->SetState(state, error, status_.slot);
}

HRESULT AxisCommandBase::Start(const AxisState5& state, const AxisStartPair&) {
    start_ = state;
    const HRESULT hr = OnStart(state);
    if (hr >= 0) {
        SetStatusState(kCommandActive, 0);
    } else if (CommandStatus* s = status_.status.Get()) {
        s->Complete(hr, status_.slot);
    }
    return hr;
}

void AxisCommandBase::Abort(int32_t reason) {
    if (CommandStatus* s = status_.status.Get()) {
        if (reason >= 0) {
            s->SetState(kCommandAborted, 0, status_.slot);
        } else {
            s->Complete(reason, status_.slot);
        }
    }
    OnAbort(reason);
}

void AxisCommandBase::Finish() { SetStatusState(kCommandDone, 0); }

HRESULT StandstillCommand::OnStart(const AxisState5& state) {
    // The negated comparisons also refuse NaN, which would slip through a plain greater-than test;
    // exactly 1e-12 still counts as rest.
    if (!(std::fabs(state.velocity) <= kRestTolerance) || !(std::fabs(state.acceleration) <= kRestTolerance))
        return kHrStandstillNotAtRest;
    hold_ = state.position;
    return S_OK_;
}

AxisSetpointResult StandstillCommand::Evaluate(int64_t timeNs) {
    return AxisSetpointResult::Of(AxisSetpoint::Motion(0.0, 0.0, hold_, timeNs, 0.0), false);
}

HRESULT StandstillCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    return modified ? kHrCommandNotAllowed : S_OK_;
}
