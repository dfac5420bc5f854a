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
