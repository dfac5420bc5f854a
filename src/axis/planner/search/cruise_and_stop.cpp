#include "axis/planner/search/cruise_and_stop.h"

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
    OffsetKnotPositions(e, stop.View().Range());
    double cruise = missing / limits.velocity;
    if (!(cruise >= 0)) cruise = 0.0;
    if (destination.IsFull()) return {false, false};
    TrajectoryKnot k;
    static_cast<KnotSample&>(k) = static_cast<const KnotSample&>(stop.knots[0]);
    k.time = destination.Last().time + cruise;
    k.jerk = 0.0;
    k.tag = PhaseTag::CruiseMaxVelocity;
    destination.Push(k);
    if (!destination.Append(stop.View())) return {false, false};
    destination.Last().position = target;
    SmoothFinalInterval(destination, target);
    return {true, true};
}
