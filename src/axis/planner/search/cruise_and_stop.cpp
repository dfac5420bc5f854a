#include "axis/planner/search/cruise_and_stop.h"

#include <cmath>

#include "axis/planner/search/finish_at_target.h"
#include "axis/planner/transitions/stops.h"

CruiseAndStopResult ApproachTargetAfterStop(const ExtendedPosition& target, const LimitRecord& limits,
                                            const HigherLimits& higher, const KnotTrajectory& source,
                                            const KnotTrajectory& destination, StopSlot& slot) {
    const TrajectoryKnot& from = source.Last();
    // Built in place; the slot is given up again when the stop does not fit.
    KnotBuffer11& stop = slot.emplace();
    stop.Reset(from);
    if (!AppendStopForLimits(limits, higher, stop.View())) {
        slot.reset();
        return {false, false};
    }
    const ExtendedPosition e = ExtendedPosition::Subtract(target, stop.knots[stop.count - 1].position);
    const double missing = e.ToDouble();
    if (missing < 0) return {true, false};
    double cruise = missing / limits.velocity;
    if (!(cruise >= 0)) cruise = 0.0;
    if (destination.IsFull()) return {false, false};
    // the stop moved by e ends at the target, after a cruise to its start
    TrajectoryKnot k;
    CopyKnotState(k, stop.knots[0]);
    k.position.Add(e);
    k.time = destination.Last().time + cruise;
    k.jerk = 0.0;
    k.tag = PhaseTag::CruiseMaxVelocity;
    destination.Push(k);
    if (!destination.AppendShifted(stop.View(), e)) return {false, false};
    destination.Last().position = target;
    SmoothFinalInterval(destination, target);
    return {true, true};
}

CruiseAndStopResult ApproachTargetAfterStopInPlace(const ExtendedPosition& target, const LimitRecord& limits,
                                                   const HigherLimits& higher, const KnotTrajectory& trajectory,
                                                   StopSlot& slot) {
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
    if (!stops_detail::StopForLimits(limits, higher, stop)) return {false, false};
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
    if (e.millions == 0) {
        // Add's own way for a zero count of millions, its tests on the
        // count left out: the usual stop is moved by less than a million
        for (uint64_t i = 1; i < n; ++i) {
            at[i].time = end + at[i].time;
            ExtendedPosition& p = at[i].position;
            p.remainder += e.remainder;
            if (!(std::fabs(p.remainder) < kRemainderHalfRange))
                p = ExtendedPosition::OutOfLine(p, &ExtendedPosition::Normalize);
        }
    } else {
        for (uint64_t i = 1; i < n; ++i) {
            at[i].time = end + at[i].time;
            at[i].position.Add(e);
        }
    }
    *trajectory.count = c + count;
    trajectory.Last().position = target;
    SmoothFinalInterval(trajectory, target);
    return {true, true};
}
