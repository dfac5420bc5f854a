// When a constant-rate motion of a phase plane (a value x, its rate x' and a
// constant second rate r) first enters an admissible region: above a lower
// bound, below an upper bound, inside a window of both, or with its rate
// inside a rate window. The value bounds are widened by the margin the rate
// still needs to come to rest under its own limits.
#pragma once

#include <cmath>
#include <cstdint>

#include "axis/planner/timeline/bands.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/planner_fatal.h"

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

// A point farther than this times dv^2 / r from the start takes one Newton
// step more.
inline constexpr double kRefineFarPointScale = 1e-5;

// Time at which the motion {x0, x0', r} (r != 0) reaches the point: the time
// at which the rates agree, improved by a few Newton steps on the value. A
// kind the member does not allow is an impossible state. Inline: each
// approach candidate asks it, mostly with its member and kind known, which
// settle its step count.
inline double RefineTimeToPoint(const TargetPoint& p, const PhasePlaneState& s, RefineMember member) {
    // Base iteration count per member and kind; -1: the kind is not the
    // member's.
    static constexpr int8_t kBase[7][7] = {
        {1, -1, -1, -1, -1, -1, -1},  // one-sided
        {1, 1, -1, -1, -1, -1, -1},   // window
        {0, 0, -1, -1, -1, -1, -1},   // rate window
        {1, 1, 0, 0, 0, 0, -1},       // braking
        {0, 0, 1, -1, -1, -1, -1},    // approach
        {1, 1, 0, 0, 0, 0, 1},        // braking-bound approach
        {0, 0, 1, 1, -1, -1, -1},     // limit event
    };
    const auto m = static_cast<uint32_t>(member);
    if (m >= 7 || p.kind >= 7 || kBase[m][p.kind] < 0) TrapUnreachable();

    const double x0 = s.value;
    const double v0 = s.rate;
    const double r = s.secondRate;
    if (x0 == p.value && v0 == p.rate) return 0.0;
    auto residual = [&](double t) { return p.value - (x0 + v0 * t + r * t * t / 2); };
    const double t0 = (p.rate - v0) / r;
    const double dv = p.rate - v0;
    const int n = kBase[m][p.kind] + (std::fabs((p.value - x0) * kRefineFarPointScale * r) > dv * dv ? 1 : 0);
    // without a step the start is the answer, whatever its residual
    if (n == 0) return t0;
    const double g0 = residual(t0);

    double best = t0;
    double bestResidual = std::fabs(g0);
    double t = t0;
    double g = g0;
    if (g0 == 0) return t0;
    for (int i = 0; i < n; ++i) {
        const double slope = -v0 - r * t;
        if (slope == 0) break;
        t -= g / slope;
        g = residual(t);
        if (g == 0) return t;
        if (std::fabs(g) < bestResidual) {
            best = t;
            bestResidual = std::fabs(g);
        }
    }
    return best;
}

