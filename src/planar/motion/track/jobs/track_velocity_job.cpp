/*
 * Moves a mover along its route at a target velocity and turns the motion into a stop at the
 * route's end or start when it could no longer brake in time. Cycle plans anew from the current
 * state, evaluates the plan at the new time and then advances the route. Positions count from the
 * start of the front track, so leaving a track shifts both plan and stop position.
 */
#include "planar/motion/track/jobs/track_velocity_job.h"

#include <cfloat>
#include <cmath>

#include "math/nearly_equal.h"
#include "planar/motion/track/jobs/track_move_job.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

RtSharedPtr<TrackVelocityJob> MakeTrackVelocityJob() { return MakeSharedInPlace<TrackVelocityJob>(); }

// Only a successful plan is committed.
bool TrackVelocityJob::Plan(const MotionState1D& from) {
    const PhaseBuffer b = profile.BeginWrite();
    const bool ok = stopping ? PlanPointToPointMove(b, from, {0.0, 0.0, stopPosition}, Box())
                             : PlanVelocityTransitionAt(from, {targetVelocity, 0.0, 0.0}, Box(), b);
    if (ok) profile.Commit();
    return ok;
}

void TrackVelocityJob::Replan(int64_t t0, int64_t now) {
    const MotionState1D from{state.velocity, state.acceleration, state.position};
    if (!Plan(from)) return Fail(kErrProfileEvaluation);
    planTime = t0;
    if (stopping || !route || route->Empty() || route->FrontTrack()->IsLoop()) return;
    // Tests whether the mover could still brake inside the route after this cycle. If not, the
    // cycle is planned again from its start as a stop: with a route of 480 and a braking range up
    // to 481, the stop goes to 480.
    const MotionState1D at = Evaluate(now);
    ThreePhaseProfile stop;
    if (!PlanVelocityTransitionAt(at, {0.0, 0.0, 0.0}, Box(), stop.Buffer())) return Fail(kErrProfileEvaluation);
    const ValueRange range = stop.GetPositionRange();
    const double length = route->RouteLength();
    if (range.highest > length) {
        stopping = true;
        stopPosition = length;
    }
    if (range.lowest < 0.0) {
        stopping = true;
        stopPosition = 0.0;
    }
    if (stopping && !Plan(from)) Fail(kErrProfileEvaluation);
}

MotionState1D TrackVelocityJob::Evaluate(int64_t now) const {
    const double dt = static_cast<double>(now - planTime) / 1e9;
    const double end = profile.GetEndTime();
    if (dt > end) {
        if (stopping) return {0.0, 0.0, stopPosition};
        // Past the profile's end the motion continues evenly: end position 100 at 0.5 s and
        // velocity 200 give 120 at 0.6 s.
        return {targetVelocity, 0.0, profile.GetEndPosition() + (dt - end) * targetVelocity};
    }
    double x = 0.0, v = 0.0, a = 0.0, j = 0.0;
    profile.EvaluateAtTime(dt < 0.0 ? 0.0 : dt, x, v, a, j);
    return {v, a, x};
}

void TrackVelocityJob::Cycle(int64_t now) {
    if (!BeginMovingCycle(now, false)) return;
    Replan(lastCycleTime, now);
    if (failed) return;
    const MotionState1D s = Evaluate(now);
    state.velocity = s.velocity;
    state.acceleration = s.acceleration;
    state.position = s.position;
    state.time = now;
    CheckLanes();
    RtSharedPtr<IRouteTrack> left;
    const int32_t code = AdvanceRoute(now, left);
    if (code != 0) return Fail(code);
    if (left) {
        const double L = left->Length();
        if (stopPosition != 0.0) stopPosition -= L;
        // The bound is inclusive, so the record at index Count() is shifted too.
        for (uint32_t i = 0; i <= profile.Count(); ++i) profile.records[i].position -= L;
    }
    if (stopping && !held && IsNearlyEqual(state.velocity, 0.0, 1e-12, 1e-12) &&
        IsNearlyEqual(state.acceleration, 0.0, 1e-12, 1e-12)) {
        // Snaps to the exact stop position, which removes the rounding left by the profile.
        state.position = stopPosition;
        state.velocity = 0.0;
        state.acceleration = 0.0;
        stopped = 1;
        CompleteStatus();
    }
    UpdatePose();
    lastCycleTime = now;
}

double TrackVelocityJob::RemainingDistance() {
    if (!route || route->Empty()) return 0.0;
    if (route->IsSingleLoopTrack()) return DBL_MAX;
    // A target velocity of zero or below measures back to the route's start.
    if (!(targetVelocity > 0.0)) return state.position;
    return std::fabs(route->RouteLength() - state.position);
}
