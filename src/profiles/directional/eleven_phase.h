// Jerk-limited point-to-point moves of one coordinate under
// direction-dependent acceleration bounds: up to eleven constant-jerk phases.
// The driver tries a fixed series of closed-form patterns on the problem and
// on its mirror image and keeps the plan that ends earliest. Record 0 holds the
// start at time 0 with its absolute position; on success the end record is
// exactly the target. Nothing allocates; callers give room for eleven phases.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"

inline constexpr uint32_t kElevenPhases = 11;
using ElevenPhaseProfile = FixedProfile<kElevenPhases>;

enum class DirectionalMoveCase : uint32_t {
    Fail = 0,
    BothOrientations = 3,
    SevenPhase = 4,
    AtTarget = 5,
    VelocityChangeOnly = 6,
};

bool PlanDirectionalMove(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                         const DirectionalLimitBox& box);
bool PlanMoveIntoProfile11(const MotionState1D& start, const MotionState1D& target, const LimitSet& limits,
                           ProfileWriter& writer);
// May leave a velocity-change plan in the buffer (the velocity-change case
// uses it).
DirectionalMoveCase SelectDirectionalMoveCase(const PhaseBuffer& buffer, const MotionState1D& start,
                                              const MotionState1D& target, const DirectionalLimitBox& box);
bool PlanDirectionalMoveForward(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                const DirectionalLimitBox& box);
bool PlanDirectionalMoveMirrored(const PhaseBuffer& buffer, const MotionState1D& start,
                                 const MotionState1D& target, const DirectionalLimitBox& box);

// The fastest plan offered so far.
struct BestPlanStore {
    uint32_t count = 0;
    PhaseRecord records[kElevenPhases + 1] = {};
    bool valid = false;
};

// Keeps the buffer's plan when the store is empty or ends strictly later;
// among equal end times the first offered stays.
void KeepFasterPlan(const PhaseBuffer& buffer, BestPlanStore& store);
bool CopyStoreInto(const PhaseBuffer& buffer, BestPlanStore& store);

enum class CruiseAnswer : uint32_t { Take = 0, Candidate = 1, NotApplicable = 2 };

// The strategies. Each works from the buffer's end record E towards the
// target T and either ends exactly at T or leaves the count it found.
bool TrySingleJerkPhase(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryTwoJerkPhases(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box,
                      bool risingFirst);
// May leave a partial plan when not applicable; the caller resets it.
CruiseAnswer TryCruiseAtLimit(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryThreeJerkPhases(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryDoublePlateau(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryRisePlateauThenClose(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box,
                             bool skipVelocityCheck);
bool TryClosePlateauThenFall(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool ClosePlateau(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box,
                  bool skipVelocityCheck);
bool TryHoldThenFall(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryZeroVelocityLeads(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryZeroVelocityPrefix(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);
bool TryZeroVelocitySuffix(const PhaseBuffer& buffer, const MotionState1D& target, const DirectionalLimitBox& box);

enum class LeadSide : uint32_t { Start = 0, Target = 1 };
bool NeedsZeroVelocityLead(const MotionState1D& state, const DirectionalLimitBox& box, LeadSide side);

namespace detail {
// Shared conventions of the strategies.
inline constexpr double kEpsilon = 2.220446049250313e-16;
bool AtMostVmax(double v, double vmax);
bool AtLeastVmin(double v, double vmin);
bool MatchesWithinRounding(double p, double y, double beta, double ey, double k);
// Horner value of c[0]*t^n + ... + c[n] with a bound on its rounding error;
// dt bounds the error of t.
double HornerWithBound(const double* c, int degree, double t, double dt, double& beta);
bool CheckLastPhase(const PhaseBuffer& buffer, const DirectionalLimitBox& box);
bool AppendChecked(const PhaseBuffer& buffer, double duration, double jerk, const DirectionalLimitBox& box);
bool AppendClosingPhase(const PhaseBuffer& buffer, double duration, double jerk, double endAcceleration,
                        double endVelocity, const DirectionalLimitBox& box);
}  // namespace detail
