// When a constant-rate motion of a phase plane (a value x, its rate x' and a
// constant second rate r) first enters an admissible region: above a lower
// bound, below an upper bound, inside a window of both, or with its rate
// inside a rate window. The value bounds are widened by the margin the rate
// still needs to come to rest under its own limits.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/foundation/phase_plane.h"

// Status of an entry search.
inline constexpr uint32_t kEntryNever = 0;   // the motion never enters
inline constexpr uint32_t kEntryFound = 1;   // it enters at `time`
inline constexpr uint32_t kEntryInside = 2;  // it is inside at the start

// Which bound produced a window entry.
inline constexpr uint32_t kEntrySideLower = 0;
inline constexpr uint32_t kEntrySideUpper = 1;

struct RegionEntry {
    uint32_t side = kEntrySideLower;
    double time = 0.0;  // from the start of the motion
    double value = 0.0;
    double rate = 0.0;
    uint32_t status = kEntryNever;
};

// The admissible rates w_lo <= x' <= w_hi with the second-rate limits.
struct RateWindowRecord {
    double wLo;
    double wHi;
    double rLo;
    double rHi;
};

RegionEntry FindLowerBoundEntry(const PhasePlanePoint& state, double r, const BoundRecord& bound);
RegionEntry FindUpperBoundEntry(const PhasePlanePoint& state, double r, const BoundRecord& bound);
// Side kEntrySideLower or kEntrySideUpper names the bound that was entered.
RegionEntry FindWindowEntry(const PhasePlanePoint& state, double r, const WindowRecord& window);
RegionEntry FindRateWindowEntry(const PhasePlanePoint& state, double r, const RateWindowRecord& window);
// One side of a window: the lower bound only (side lower), the upper bound
// only (side upper).
RegionEntry FindFirstBoundEntry(const PhasePlanePoint& state, double r, const WindowRecord& window);
RegionEntry FindSecondBoundEntry(const PhasePlanePoint& state, double r, const WindowRecord& window);

// The callers of the Newton refinement; each allows its own target-point
// kinds and starts from its own iteration count.
enum class RefineMember : uint8_t {
    OneSided,              // one-sided accelerating entry steps
    Window,                // window accelerating steps
    RateWindow,            // rate-window step
    Braking,               // braking candidate of the approach continuations
    Approach,              // upper-box limit events, equal-bound and symmetric approach candidates
    BrakingBoundApproach,  // braking-bound approach candidate
    LimitEvent,            // limit events of a commanded-jerk phase
};

// Time at which the motion {x0, x0', r} (r != 0) reaches the point: the time
// at which the rates agree, improved by a few Newton steps on the value. A
// kind the member does not allow is an impossible state.
double RefineTimeToPoint(const TargetPoint& point, const PhasePlaneState& state, RefineMember member);
