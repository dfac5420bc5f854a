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
    return source->WriteAxisSetpoint(slot, {r.setpoint.velocity, r.setpoint.acceleration, r.setpoint.position,
                                            StartInstantNs(r.setpoint.time, r.offset)});
}

HRESULT MotionGroupMode::SyncSetpoint(const AxisSetpoint& s) {
    if (!source) return E_POINTER_;
    return source->WriteAxisSetpoint(slot, {s.velocity, s.acceleration, s.position, s.time});
}

ModeEvaluation MotionGroupMode::ComputeSetpoint(int64_t) {
    if (!source) return ModeEvaluation::Failed(E_POINTER_);
    AxisSetpointEntry e{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoTimeNs};
    AxisSetpointExtra extra = auxiliary.Engaged() ? auxiliary.Value() : AxisSetpointExtra{0, 0};
    const HRESULT r = source->ReadAxisSetpoint(slot, e, extra);
    auxiliary.Emplace(extra);
    if (Failed(r)) return ModeEvaluation::Failed(r);
    return ModeEvaluation::Running({e.velocity, e.acceleration, e.position, 0, e.time});
}
