// Follows an end state that may change every cycle: plans from its own
// state towards it, or brakes to rest and holds there while the velocity
// limit in force (with the override) is zero. The position move and homing
// use it where the axis planner cannot serve: a start under override 0, an
// override dropping to 0 during the move.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "profiles/profile.h"

inline constexpr HRESULT kHrFollowerTimeBeforeState = Hr(0x98118FEAu);
inline constexpr HRESULT kHrFollowerNotPlanned = Hr(0x98118F33u);

struct FollowerEndState {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
};

struct FollowerState {
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
    int64_t timeNs = 0;
    double timeOffset = 0.0;  // seconds added to timeNs
};

struct FollowerOutput {
    HRESULT result = S_OK_;
    FollowerState state;
    bool inside = false;   // the time lies before the end of the plan
    bool reached = false;  // the plan's end was reached
};

// Segments planned towards an end state at rest; a moving end state needs
// the profile form, which this form refuses with kHrFollowerNotPlanned.
struct SegmentFollower {
    KnotBuffer18 segments;
    int64_t startNs = 0;
    double startOffset = 0.0;
    FollowerEndState plannedFor;
    bool valid = false;
    bool stopping = false;

    FollowerOutput Evaluate(FollowerState& state, const DynamicLimits& limits,
                            const std::optional<DynamicLimits>& transition, double overrideFactor, int64_t t,
                            const FollowerEndState& end, bool stickAtEnd);

private:
    bool EnsurePlan(const FollowerState& state, const DynamicLimits& limits,
                    const std::optional<DynamicLimits>& transition, double overrideFactor, const FollowerEndState& end);
};

inline constexpr int64_t kFollowerNoTime = -1234567890;

// A profile planned towards a moving end state (blending); once chosen it
// stays. Its evaluation never reports the time as inside the plan.
struct ProfileFollower {
    FixedProfile<12> profile;
    int64_t startNs = kFollowerNoTime;
    double startOffset = 0.0;
    bool stopping = false;

    FollowerOutput Evaluate(FollowerState& state, const DynamicLimits& limits, double overrideFactor, int64_t t,
                            const FollowerEndState& end, bool stickAtEnd);
    // Re-timed when the state is the profile's start, else planned again.
    void Reanchor(const FollowerState& state);
    void Forget() { startNs = kFollowerNoTime; }

private:
    bool EnsurePlan(const FollowerState& state, const DynamicLimits& limits, double overrideFactor,
                    const FollowerEndState& end);
};

struct MovingTargetFollowerInit {
    const DynamicLimits* limits = nullptr;
    const std::optional<DynamicLimits>* transitionLimits = nullptr;
    FollowerState state;
    double overrideFactor = 1.0;
};

class MovingTargetFollower {
public:
    explicit MovingTargetFollower(const MovingTargetFollowerInit& init);

    FollowerOutput Evaluate(int64_t t, const FollowerEndState& end);
    // A new override or a modified state: the plan is made again from the state.
    void SetOverride(double k);
    void TakeState(const FollowerState& s);
    const FollowerState& State() const { return state_; }
    bool UsesProfile() const { return profileForm_; }

private:
    const DynamicLimits* limits_;
    const std::optional<DynamicLimits>* transitionLimits_;
    FollowerState state_;
    double override_;
    SegmentFollower segments_;
    ProfileFollower profile_;
    bool profileForm_ = false;
};
