// The default mode of every legacy axis (kind 6): holds the axis at the
// setpoint where another mode left it. In a collision-avoidance group with
// standby gap control the runtime may move the hold position; the mode then
// plans a jerk-limited move there instead of a stop, and the target follows
// what was put out.
#pragma once

#include "legacy/modes/axis_motion_mode.h"
#include "legacy/modes/mode_sources.h"
#include "profiles/profile.h"

class StandstillMode final : public AxisMotionMode {
public:
    StandstillMode(RtSharedPtr<AxisRefProxy> proxy, ICaGroupStatusSource* membership,
                   IAxisDynamicsProvider* dynamics);

    HRESULT SyncSetpoint(const TimedAxisState& s) override;
    uint32_t GetKind() const override { return kModeStandstill; }
    DynamicsLimits GetLimits() const override { return LimitsFromBox(limits); }

    void RefreshLimits();
    HRESULT StoreTarget(const TimedAxisState& s);
    bool IsSameTarget(const TimedAxisState& c) const;

    ICaGroupStatusSource* membership;
    RtSharedPtr<AxisRefProxy> proxy;
    IAxisDynamicsProvider* dynamics;
    CaDynamicLimits limits{};
    SevenPhaseProfile profile;
    int64_t profileStart = 0;
    double profileOffset = 0.0;
    TimedAxisState target0 = kNoAxisSetpoint;
    TimedAxisState targetAxis = kNoAxisSetpoint;
    bool replan = false;

protected:
    HRESULT OnActivate(const ModeStartRecord& start) override;
    ModeEvaluation ComputeSetpoint(int64_t time) override;

private:
    CaGroupStatus GroupStatus() const;
};
