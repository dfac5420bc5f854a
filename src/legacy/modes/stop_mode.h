// Brakes a legacy axis to standstill and holds it there until released.
// The command is Done once the axis stopped undisturbed; the mode ends only
// when its release condition answers true. Under collision avoidance the
// runtime may move the rest point; the mode then moves there instead.
#pragma once

#include "legacy/modes/axis_motion_mode.h"
#include "profiles/profile.h"

struct StopConditions {
    RtCallable<bool()> release;
    RtOptional<RtCallable<bool()>> hold;
};

// A profile the mode follows and the sample of it it put out last.
template <uint32_t N>
struct FollowedProfile {
    FixedProfile<N> profile;
    int64_t start = kNoTimeNs;
    MotionState1D sample{};
    bool remembered = false;

    // A profile whose sample was not followed exactly is planned afresh.
    void Forget(const MotionState1D& followed) {
        if (!remembered || sample.velocity != followed.velocity || sample.acceleration != followed.acceleration ||
            sample.position != followed.position)
            profile.BeginWrite();
        remembered = false;
    }
};

class StopMode final : public AxisMotionMode {
public:
    StopMode(RtSharedPtr<CommandStatus> status, int32_t commandIndex, const DynamicsLimits& limits,
             const CaMemberSettings& settings, RtSharedPtr<AxisRefProxy> proxy, StopConditions conditions);

    uint32_t GetKind() const override;
    DynamicsLimits GetLimits() const override { return limits; }

    CaMemberSettings settings;
    RtSharedPtr<AxisRefProxy> proxy;
    DynamicsLimits limits;
    bool firstCycle = true;
    MotionState1D lastState{};
    int64_t lastTime = kNoTimeNs;
    CaDynamicLimits brakingBox;
    FollowedProfile<3> stop;
    FollowedProfile<7> moveTo;
    StopConditions conditions;

protected:
    HRESULT OnActivate(const ModeStartRecord& start) override;
    ModeEvaluation ComputeSetpoint(int64_t time) override;

private:
    bool PlanStop();
};

// Engaged free limits whose upper bound lies below the position.
bool PositionAboveUpper(const CaFreeLimitsSlot* slot);
