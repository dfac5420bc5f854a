// A move that has reached its cruise velocity and whose stop from there ends
// short of the target: cruise at that velocity, then the same stop shifted
// forward so that it ends exactly at the target.
#pragma once

#include <cmath>
#include <cstdint>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"

struct CruiseAndStopResult {
    bool ok = false;       // false: a trajectory was full (the plan is given up)
    bool reached = false;  // the destination now ends at rest on the target
};

// The stop from the source's last knot is built into the slot (engaged when
// built). When it ends beyond the target nothing else changes ({true,
// false}); otherwise the cruise knot and the shifted stop are appended to
// the destination.
CruiseAndStopResult ApproachTargetAfterStop(const ExtendedPosition& target, const LimitRecord& limits,
                                            const HigherLimits& higher, const KnotTrajectory& source,
                                            const KnotTrajectory& destination, StopSlot& slot);

// The same for a source that is the destination, the stop built in the
// destination's own storage after its last knot (a whole stop's room there,
// else ApproachTargetAfterStop itself): a stop that reaches the target is
// moved where it lies instead of copied, and leaves the slot empty; one that
// ends beyond it is copied into the slot. The destination ends as
// ApproachTargetAfterStop leaves it, bit for bit. Inline: the entry of
// every moving plan runs it. `usable` as for StopForLimits.
[[gnu::always_inline]] inline CruiseAndStopResult ApproachTargetAfterStopInPlace(const ExtendedPosition& target,
                                                                                const LimitRecord& limits,
                                                                                const HigherLimits& higher,
                                                                                const KnotTrajectory& trajectory,
                                                                                StopSlot& slot, bool usable = false) {
    const uint64_t c = trajectory.Count();
    if (c == 0 || c + KnotBuffer11::kCapacity > trajectory.capacity)
        return ApproachTargetAfterStop(target, limits, higher, trajectory, trajectory, slot);
    // The stop as a storage of eleven knots would hold it, its first knot as
    // KnotBuffer::Reset makes it; the builders see the same capacity.
    TrajectoryKnot* const at = trajectory.knots + c;
    CopyKnotState(*at, trajectory.knots[c - 1]);
    at->time = 0.0;
    at->jerk = 0.0;
    at->tag = PhaseTag::Start;
    uint64_t count = 1;
    const KnotTrajectory stop{at, &count, KnotBuffer11::kCapacity};
    slot.reset();
    if (!stops_detail::StopForLimits(limits, higher, stop, usable)) return {false, false};
    const ExtendedPosition e = ExtendedPosition::Subtract(target, at[count - 1].position);
    const double missing = e.ToDouble();
    if (missing < 0) {
        KnotBuffer11& kept = slot.emplace();
        for (uint64_t i = 0; i < count; ++i) CopyKnot(kept.knots[i], at[i]);
        kept.count = count;
        return {true, false};
    }
    double cruise = missing / limits.velocity;
    if (!(cruise >= 0)) cruise = 0.0;
    // the stop's first knot becomes the cruise's end, and the stop is moved
    // by e where it lies, as ApproachTargetAfterStop's copy moves it
    TrajectoryKnot& k = at[0];
    k.position.Add(e);
    k.time = trajectory.knots[c - 1].time + cruise;
    k.jerk = 0.0;
    k.tag = PhaseTag::CruiseMaxVelocity;
    const double end = k.time;
    const uint64_t n = count;  // a knot's count of millions could alias it
    // The last knot's position becomes the target below: only its time moves.
    if (n > 1) at[n - 1].time = end + at[n - 1].time;
    if (e.millions == 0) {
        // Add's own way for a zero count of millions, its tests on the
        // count left out: the usual stop is moved by less than a million;
        // unrolled, as each knot's step is short
#pragma GCC unroll 4
        for (uint64_t i = 1; i + 1 < n; ++i) {
            at[i].time = end + at[i].time;
            ExtendedPosition& p = at[i].position;
            p.remainder += e.remainder;
            if (!(std::fabs(p.remainder) < kRemainderHalfRange))
                p = ExtendedPosition::OutOfLine(p, &ExtendedPosition::Normalize);
        }
    } else {
        for (uint64_t i = 1; i + 1 < n; ++i) {
            at[i].time = end + at[i].time;
            at[i].position.Add(e);
        }
    }
    *trajectory.count = c + count;
    trajectory.Last().position = target;
    SmoothFinalInterval(trajectory, target);
    return {true, true};
}
