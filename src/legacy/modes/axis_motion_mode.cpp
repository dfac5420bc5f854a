/*
 * Carries a motion mode through its command: Ready on construction, Active or failed on
 * activation, Done at the end, or Aborted. The public methods wrap the virtual OnActivate,
 * ComputeSetpoint and OnAbort and keep the status in step with them; a mode without a status runs
 * the same way unreported. The free functions are the per-cycle steps a guarded mode calls in
 * turn: gap override, guard, then output stage, with the target and limit checks used at
 * activation.
 */
#include "legacy/modes/axis_motion_mode.h"

#include <cmath>

#include "collision/guard/guard_step.h"

AxisMotionMode::AxisMotionMode(RtSharedPtr<CommandStatus> s, int32_t index)
    : status(static_cast<RtSharedPtr<CommandStatus>&&>(s)), commandIndex(index) {
    // Reads the member commandIndex, which is set by then; the moved-from parameter s must not be
    // used here.
    if (status) status->SetState(kCommandReady, 0, static_cast<uint32_t>(commandIndex));
}

// The start instant is stored before OnActivate, because modes read startTime and startOffset
// there.
HRESULT AxisMotionMode::Activate(const ModeStartRecord& r) {
    startTime = r.setpoint.time;
    startOffset = r.offset;
    const HRESULT result = OnActivate(r);
    if (status) {
        if (Failed(result))
            status->Complete(result, static_cast<uint32_t>(commandIndex));
        else
            status->SetState(kCommandActive, 0, static_cast<uint32_t>(commandIndex));
    }
    return result;
}

// Reports a regular end. This step passes on no error code, so a mode that fails calls
// CompleteWith itself before it returns.
ModeEvaluation AxisMotionMode::Evaluate(int64_t time) {
    ModeEvaluation out = ComputeSetpoint(time);
    if (out.IsEnded() && status) status->SetState(kCommandDone, 0, static_cast<uint32_t>(commandIndex));
    return out;
}

// Zero and positive codes count as a plain abort. The status is updated before OnAbort runs, so
// the hook finds the command already closed.
void AxisMotionMode::Abort(int32_t code) {
    if (status) {
        if (code < 0)
            status->Complete(code, static_cast<uint32_t>(commandIndex));
        else
            status->SetState(kCommandAborted, 0, static_cast<uint32_t>(commandIndex));
    }
    OnAbort(code);
}

void AxisMotionMode::CompleteWith(HRESULT code) {
    if (status) status->Complete(code, static_cast<uint32_t>(commandIndex));
}

// The return value tells that the signal answered, not that the gap changed: NaN, -1.0 or settings
// without an active value return true and leave the gap alone.
bool ApplyGapOverride(ValueSignal& signal, CaMemberSettings& settings) {
    const RtOptional<double> v = signal.ReadChange();
    if (!v.Engaged()) return false;
    const double gap = v.Value();
    if (settings.hasActive && std::isfinite(gap) && gap >= 0.0) {
        settings.gap = gap;
        settings.hasGap = true;
    }
    return true;
}

GuardedSetpoint GuardSetpoint(AxisRefProxy& proxy, const TimedAxisState& s, int64_t time) {
    // The handle keeps the member alive until the guard's result has been copied out.
    const RtSharedPtr<CaMember> m = proxy.LockMember();
    if (!m) return {s, false};
    const TimedMotionState in{{s.velocity, s.acceleration, s.position, s.spaceId, s.time}, 0.0};
    // The guard leaves its setpoint in m->guard.setpoint, which is read back just below; the
    // return value says whether it limited.
    const uint8_t limited = GuardMemberSetpoint(*m, in, time, 0);
    m->guard.limitInfo.limited = limited;
    const TimedMotionState& g = m->guard.setpoint;
    return {{g.state.velocity, g.state.acceleration, g.state.position, g.state.spaceId,
             StartInstantNs(g.state.time, g.offset)},
            limited != 0};
}

// On failure s keeps its old value; on success its time is kept and the rest replaced.
HRESULT ApplySetpoint(AxisRefProxy& proxy, TimedAxisState& s) {
    PositionSpace* p = proxy.axis.Get();
    if (!p) return S_OK_;
    TaggedState state = StateOf(s);
    const HRESULT r = p->ToAxisSpace(state);
    if (Failed(r)) return r;
    s = WithState(state, s.time);
    return S_OK_;
}

// SetReference sees the state before ToAxisSpace adjusts it, and a refusal there leaves s
// untouched.
HRESULT OutputStage(AxisRefProxy& proxy, TimedAxisState& s) {
    PositionSpace* p = proxy.axis.Get();
    if (!p) return S_OK_;
    const HRESULT r = p->SetReference(StateOf(s));
    if (Failed(r)) return r;
    return ApplySetpoint(proxy, s);
}

HRESULT CheckTarget(AxisRefProxy& proxy, const TaggedState& target) {
    PositionSpace* p = proxy.axis.Get();
    if (!p) return target.spaceId != 0 ? kHrSpaceUnknown : S_OK_;
    return p->ValidateState(target);
}

HRESULT CheckLimits(AxisRefProxy& proxy, DynamicsLimits& limits, TaggedState& state) {
    PositionSpace* p = proxy.axis.Get();
    if (!p) return S_OK_;
    // Both the state and the space id of the limits are passed for writing, so either may differ
    // after the call.
    return p->ConvertForTarget(state, &limits.spaceId);
}

HRESULT CheckLimitBox(AxisRefProxy& proxy, CaDynamicLimits& box, TaggedState& state) {
    PositionSpace* p = proxy.axis.Get();
    if (!p) return S_OK_;
    // The space id travels in the second element and is copied back on success alone, so a failed
    // check leaves the box's tag as it was.
    int32_t record[2] = {0, box.spaceId};
    const HRESULT r = p->ConvertForTargetSecond(state, record);
    if (!Failed(r)) box.spaceId = record[1];
    return r;
}
