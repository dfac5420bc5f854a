// The mode of an axis that a coordinated-motion group has taken over
// (kind 1): hands its start state to the group and passes the group's
// setpoints on, together with the auxiliary value for the NC. No guard, no
// output stage: the group is the axis's master.
#pragma once

#include "coordinated/group/group_requests.h"
#include "legacy/modes/axis_motion_mode.h"

class MotionGroupMode final : public AxisMotionMode {
public:
    MotionGroupMode(IGroupAxisChannel* source, int32_t slot, Subscription subscription, CouplingLink link,
                    RtSharedPtr<CommandStatus> status, int32_t commandIndex);

    HRESULT SyncSetpoint(const TimedAxisState& s) override;
    uint32_t GetKind() const override { return kModeSynchronised; }
    DynamicsLimits GetLimits() const override;

    IGroupAxisChannel* source;
    int32_t slot;
    Subscription subscription;
    CouplingLink link;
    RtOptional<AxisSetpointExtra> auxiliary;

protected:
    HRESULT OnActivate(const ModeStartRecord& start) override;
    ModeEvaluation ComputeSetpoint(int64_t time) override;
};
