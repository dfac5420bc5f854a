// The (acceleration, velocity) states that a one-dimensional motion can reach
// from a state after exactly a time T inside a limit box: an upper and a
// lower boundary of four quadratic pieces each, trimmed so that both end in
// the same points. Fixed size, no allocation.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/envelope/velocity_envelope.h"

inline constexpr uint32_t kReachableBoundaryPieces = 4;

struct ReachableRegion {
    uint8_t invalid;  // 1: no region (bad input, nothing reachable, boundaries that cannot be joined)
    // From the largest accelerations to the smallest.
    EnvelopePiece lower[kReachableBoundaryPieces];
    // From the smallest accelerations to the largest.
    EnvelopePiece upper[kReachableBoundaryPieces];
};

// {-c0, c1, -c2, -end, -begin}: the curve v = P(a) becomes -v = P(-a).
EnvelopePiece MirrorEnvelopePiece(const EnvelopePiece& p);

ReachableRegion ComputeReachableRegion(EnvelopeState state, const LimitBox& box, double T);
