// Before a trajectory is continued under a set of limits, its last
// acceleration must lie inside the acceleration band of those limits. These
// operations append the one jerk phase that brings it to the nearer bound
// and report the regime that follows.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/timeline/region_entry.h"

// Jerks that lower and raise the acceleration; callers pass {-j, j}.
struct JerkPair {
    double lo;
    double hi;
};

// The band [a1, a2] of the approach limits, reached with jerk magnitude j.
struct ApproachBand {
    double a1;
    double a2;
    double jerk;
};

// The band [-a, a], reached with jerk magnitude j.
struct SymmetricBand {
    double acceleration;
    double jerk;
};

// Status of a band candidate.
inline constexpr uint32_t kBandInfeasible = 0;
inline constexpr uint32_t kBandCandidate = 1;
inline constexpr uint32_t kBandInside = 2;

// A phase that reaches a side of the band; the candidate's next regime is
// the side (kEntrySideLower or kEntrySideUpper).
struct BandCandidate {
    PhaseCandidate candidate;
    uint32_t status = kBandInfeasible;
};

// Success flag and the regime that follows.
struct RegimeResult {
    bool success = false;
    PhaseTag regime = PhaseTag::Start;
};

// The band of a LimitBox: the rate window {amin, amax, jmin, jmax}.
RegimeResult BringAccelerationIntoBand(const RateWindowRecord& band, const JerkPair& jerks,
                                       const KnotTrajectory& trajectory);
RegimeResult BringAccelerationIntoApproachBand(const ApproachBand& band, const JerkPair& jerks,
                                               const KnotTrajectory& trajectory);
RegimeResult BringAccelerationIntoSymmetricBand(const SymmetricBand& band, const JerkPair& jerks,
                                                const KnotTrajectory& trajectory);

// The phase that raises an acceleration below the band to its lower bound.
BandCandidate ApproachBandCandidate(const PhasePlanePoint& state, const ApproachBand& band);
BandCandidate SymmetricBandCandidate(const PhasePlanePoint& state, const SymmetricBand& band);

// Appends the candidate's phase with jerk k, ending exactly at its end
// state; regime HoldMaxAcceleration for the upper side, HoldMinAcceleration
// for the lower. False when the trajectory is full.
RegimeResult AppendAccelerationBoundPhase(const PhaseCandidate& candidate, double jerk,
                                          const KnotTrajectory& trajectory);
