// The one-dimensional planner of a move along a route cut into velocity-limit
// sections: it keeps the path state and a jerk-limited profile to the end of
// the current section, arriving there at the fastest state the section's
// velocity envelope admits (from which every later section's limit can be
// kept), or at rest on the target in the last one. It replans when the next section begins, when
// the state it is given is not the one it produced (a lane held the mover)
// or when the target moves. Planned in the direction of travel: a backward
// move works on mirrored positions.
#pragma once

#include <cstdint>

#include "planar/motion/track/velocity_sections.h"
#include "profiles/envelope/velocity_envelope.h"
#include "profiles/profile.h"

inline constexpr int32_t kErrNoSections = int32_t(0x98118F3Au);
inline constexpr int32_t kErrAboveSectionLimit = int32_t(0x98118140u);
inline constexpr int32_t kErrStopLeavesSections = int32_t(0x9811819Eu);
inline constexpr int32_t kErrTransitionNotPlannable = int32_t(0x98118FE9u);

class SpeedLimitedProfile {
public:
    // limits: {-V, V, -D, A, -J, J} forward, {-V, V, -A, D, -J, J} backward.
    // The sections are taken over (moved out of the argument).
    int32_t Start(const MotionState1D& state, int64_t time, const LimitBox& limits, VelocitySections& sections,
                  bool forward);
    // The state at `now`, from `given` (the state at `givenTime`) towards
    // the target position; false when a step could not be planned.
    bool Update(int64_t now, const MotionState1D& given, int64_t givenTime, double target, MotionState1D& out);
    void ShiftOrigin(double x);
    int32_t CheckStopWithinLimits(const MotionState1D& state) const;
    bool Empty() const { return sections_.Empty(); }
    bool Forward() const { return forward_; }
    const VelocitySections& Sections() const { return sections_; }
    // Where the current plan reaches a path position (or, with atEnd, where
    // it ends): the time in ns with the velocity and acceleration there;
    // false when it does not reach it.
    bool PlanReaches(double position, bool atEnd, int64_t& time, double& velocity, double& acceleration) const;

private:
    // Internal coordinates run in the direction of travel.
    double In(double x) const { return forward_ ? x : -x; }
    uint64_t SectionOf(double u) const;
    bool PlanFrom(const MotionState1D& s, double target);
    // A plan to the section's end at the fastest state its envelope admits;
    // false when it does not fit the section.
    bool PlanToEnvelope(const PhaseBuffer& b, const MotionState1D& s, const LimitBox& box);
    // From the start state s (internal coordinates).
    void BuildSectionEnvelopes(const MotionState1D& s);
    MotionState1D EvaluateInternal(double t) const;
    double Seconds(int64_t now) const { return static_cast<double>(now - baseNs_) / 1e9 - baseOffset_; }

    bool forward_ = true;
    LimitBox box_{0, 0, 0, 0, 0, 0};
    VelocitySections sections_;
    uint64_t index_ = 0;
    SevenPhaseProfile profile_;
    bool planned_ = false;
    double plannedTarget_ = 0.0;
    // The profile's time 0 is baseNs_ + baseOffset_ seconds.
    int64_t baseNs_ = 0;
    double baseOffset_ = 0.0;
    MotionState1D last_{0.0, 0.0, 0.0};
    int64_t lastTime_ = 0;
    // Per section but the last: the (velocity, acceleration) states at its
    // end from which every later section can be followed to rest.
    RtVector<VelocityEnvelope> envelopes_;
};

// Distance of a change from v0 to v1 (both without acceleration) within the
// acceleration bound a and jerk j.
double SpeedChangeDistance(double v0, double v1, double a, double j);
