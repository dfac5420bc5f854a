// Setpoint sources of the axis motion modes: a point-to-point move with a
// velocity override, sampling a profile that started at a known time, and
// the commanded-state cache that forgets results computed for another
// state. All run in the owner's execution task.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"
#include "profiles/setpoints/timed_setpoints.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrOverrideMoveCannotPlan = Hr(0x98118F33u);
inline constexpr HRESULT kHrProfileNotSampled = Hr(0x98118FE8u);
inline constexpr int64_t kUnsetTimestamp = -1234567890;
// Commanded velocity times override at or below this halts the move.
inline constexpr double kHaltVelocity = 1e-12;
// Equality of states for replanning and reanchoring.
inline constexpr double kSourceStateTolerance = 1e-12;

// Layout of the command's parameter block as the source reads it.
inline constexpr uint32_t kCommandVelocityIndex = 0;
inline constexpr uint32_t kCommandLimitBoxIndex = 5;

// Owned by the motion mode.
struct MoveCommandBlock {
    const double* parameters;  // velocity first, the LimitBox from the sixth double on
    StampedMotionState1D start;
    double velocityOverride;
};

class OverrideMoveSource {
public:
    explicit OverrideMoveSource(const MoveCommandBlock* command) : command_(command) {}

    // 0 when the profile to the target stands (kept or planned), else
    // kHrOverrideMoveCannotPlan.
    HRESULT Prepare(const MotionState1D& target);
    ApproachSetpoint GetSetpoint(int64_t now, const MotionState1D& target, bool keepFinishedProfile);
    // Restarts an unchanged profile at the given moment, or drops it.
    void Reanchor(const StampedMotionState1D& at);

    bool IsHalted() const { return halted_ != 0; }
    const SevenPhaseProfile& GetProfile() const { return profile_; }
    int64_t OriginTimestamp() const { return originTimestamp_; }
    double OriginOffset() const { return originOffset_; }

private:
    LimitBox CommandBox() const;

    const MoveCommandBlock* command_;
    SevenPhaseProfile profile_;
    int64_t originTimestamp_ = kUnsetTimestamp;
    double originOffset_ = 0.0;
    uint8_t halted_ = 0;
    // The per-cycle approach: the state it returned last, and the command
    // start it began from (a changed start begins it afresh).
    uint8_t approaching_ = 0;
    StampedMotionState1D approach_ = {};
    StampedMotionState1D approachSeed_ = {};
};

struct ProfileSample {
    bool ok;
    HRESULT code;  // when not ok
    StampedMotionState1D state;
    uint64_t running;
};

// The profile at now for a profile that started at `start` (ns). The
// offset of the state is written only after the end.
ProfileSample SampleProfileAtTime(const Profile& profile, int64_t start, int64_t now);

struct CachedResultKey {
    uint8_t valid;
    MotionState1D key;
    uint8_t keyPresent;
};

struct CommandedStateCache {
    MotionState1D state = {};
    int64_t time = 0;
    CachedResultKey cached[2] = {};

    // Cached results keyed to another state (or to none) become invalid.
    void SetState(int64_t time, const MotionState1D& state);
};
