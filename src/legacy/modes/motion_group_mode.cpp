/*
 * Hands the axis's state to one slot of a group channel and takes the group's setpoint for the
 * axis from the same slot. Activation and later syncs write the slot, evaluation reads it. A null
 * channel gives E_POINTER_ on each of these paths.
 */
#include "legacy/modes/motion_group_mode.h"

MotionGroupMode::MotionGroupMode(IGroupAxisChannel* s, int32_t index, Subscription sub, CouplingLink l,
                                 RtSharedPtr<CommandStatus> st, int32_t commandIndex)
    : AxisMotionMode(static_cast<RtSharedPtr<CommandStatus>&&>(st), commandIndex),
      source(s),
      slot(index),
      subscription(static_cast<Subscription&&>(sub)),
      link(static_cast<CouplingLink&&>(l)) {}

DynamicsLimits MotionGroupMode::GetLimits() const {
    return {kMaximumMarker, kMaximumMarker, kMaximumMarker, kMaximumMarker, 0};
}

HRESULT MotionGroupMode::OnActivate(const ModeStartRecord& r) {
    if (!source) return E_POINTER_;
    HRESULT hr = S_OK_;
    // The offset is folded into the stamp, since the entry carries a single time.
    source->WriteAxisSetpoint(&hr, slot, {r.setpoint.velocity, r.setpoint.acceleration, r.setpoint.position,
                                          StartInstantNs(r.setpoint.time, r.offset)});
    return hr;
}

HRESULT MotionGroupMode::SyncSetpoint(const TimedAxisState& s) {
    if (!source) return E_POINTER_;
    HRESULT hr = S_OK_;
    source->WriteAxisSetpoint(&hr, slot, {s.velocity, s.acceleration, s.position, s.time});
    return hr;
}

ModeEvaluation MotionGroupMode::ComputeSetpoint(int64_t) {
    if (!source) return ModeEvaluation::Failed(E_POINTER_);
    AxisSetpointEntry e{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoTimeNs};
    // The value of the previous cycle is handed in again, so a read that leaves it untouched does
    // not lose it.
    AxisSetpointExtra extra = auxiliary.Engaged() ? auxiliary.Value() : AxisSetpointExtra{};
    HRESULT r = S_OK_;
    source->ReadAxisSetpoint(&r, slot, &e, &extra);
    auxiliary.Emplace(extra);
    if (Failed(r)) return ModeEvaluation::Failed(r);
    return ModeEvaluation::Running({e.velocity, e.acceleration, e.position, 0, e.time});
}
