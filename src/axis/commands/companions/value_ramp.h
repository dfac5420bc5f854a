// A value (a load set-point, a velocity) brought to a target with a bounded
// rate and, optionally, a bounded change of that rate. The value plays the
// profile's velocity, the rate its acceleration; the profile's position is
// the unused integral.
#pragma once

#include <cstdint>

#include "profiles/profile.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrRampStateInvalid = Hr(0x98118F2Fu);
inline constexpr HRESULT kHrRampNoPlan = Hr(0x98118140u);
inline constexpr int64_t kNoStateTime = -1234567890;

struct RampState {
    double value;
    double rate;
    int64_t time;  // ns
};

class ValueRamp {
public:
    ValueRamp() = default;
    // The plan source points into the object.
    ValueRamp(const ValueRamp&) = delete;
    ValueRamp& operator=(const ValueRamp&) = delete;

    // Set before StartRamp.
    double target = 0.0;
    double rateLimit = 0.0;               // its magnitude
    RtOptional<double> rateChangeLimit;  // its magnitude

    HRESULT StartRamp(const RampState& start);
    // The target with rate 0 from the plan's end on; the no-value marker
    // before any plan.
    RampState EvaluateRamp(int64_t time) const;
    bool MustRestartRamp(const RampState& state) const;
    // The rate change that brings the state's rate to 0 at the target when
    // the limit is too small for it, else the limit towards the target.
    double RequiredRateChange(const RampState& state) const;

    // Seconds from the start to the plan's end; NaN before any plan.
    double Duration() const;
    bool LinearPlan() const { return linearPlan_; }
    const RampState& Start() const { return start_; }

private:
    RampState start_ = {0.0, 0.0, kNoStateTime};
    ThreePhaseProfile linear_;
    const ProfileReader* source_ = nullptr;
    ThreePhaseProfile limited_;
    bool linearPlan_ = false;
};
