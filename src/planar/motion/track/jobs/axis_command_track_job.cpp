/*
 * Drives a mover along its route with setpoints from an embedded single-axis executor. The
 * executor counts in path positions while TrackJob's state counts from the start of the current
 * track, and pathTotal converts between the two. A cycle reserves lanes, evaluates the executor,
 * whose setpoints come back through GuardSetpoint, then pins and applies the result and advances
 * the route.
 */
#include "planar/motion/track/jobs/axis_command_track_job.h"

#include <cfloat>
#include <cmath>

AxisCommandTrackJob::AxisCommandTrackJob(McLogger& logger, const AxisJobLimits& limits, int64_t parameter)
    : axisParameter(parameter), processor_(*this, logger, limits) {}

// Aborts the commands while the job, which the executor calls back as its host, is still whole.
AxisCommandTrackJob::~AxisCommandTrackJob() { processor_.AbortAll(kErrProcessorAbort); }

AxisJobSetpoint AxisCommandTrackJob::CurrentMotion(int64_t& time) {
    time = state.time;
    return {state.velocity, state.acceleration, PathPosition()};
}

bool AxisCommandTrackJob::GuardSetpoint(AxisJobSetpoint& s, int64_t time) {
    // CheckLanes works on the state, so the candidate is written there first and stays even when
    // no lane changes it. With pathTotal 500, a setpoint of 620 is checked as 120; held at 115, it
    // returns as 615.
    state.velocity = s.velocity;
    state.acceleration = s.acceleration;
    state.position = s.position - pathTotal;
    state.time = time;
    if (!CheckLanes()) return false;
    s = {state.velocity, state.acceleration, PathPosition()};
    return true;
}

bool AxisCommandTrackJob::Init(const TrackJob& previous, TrackJobRequest& request, McLogger* logger) {
    return CheckCommonPath(*this, previous, request, logger);
}

void AxisCommandTrackJob::Start(const CommandRef& s) {
    // Cleared before the pin, so that the pinned position already counts from the current track.
    pathTotal = 0.0;
    processor_.AbortAll(kErrProcessorAbort);
    processor_.Pin({state.velocity, state.acceleration, PathPosition()}, state.time);
    BindStatus(s);
}

double AxisCommandTrackJob::RemainingDistance() {
    double target = 0.0;
    if (!processor_.Target(target)) return DBL_MAX;
    // The target is a path position: the tracks left count in.
    return target - PathPosition();
}

bool AxisCommandTrackJob::ApplySetpoint(const AxisJobSetpoint& s, int64_t now) {
    state.velocity = s.velocity;
    state.acceleration = s.acceleration;
    state.position = s.position - pathTotal;
    state.time = now;
    if (!route || route->Empty() || !std::isfinite(state.position)) return false;
    if (route->IsSingleLoopTrack()) return true;
    // Before the front track or beyond the route's end (without a connection
    // to run on) the setpoint has no place on the route.
    const double end = route->RouteLength();
    const bool inReach = state.position <= end * 1.000000000001 + 1e-10 || route->pendingContinuation;
    return state.position >= -1e-10 && inReach;
}

void AxisCommandTrackJob::Cycle(int64_t now) {
    if (stopped) {
        state.time = now;
        lastCycleTime = now;
        return;
    }
    int32_t code = ReserveAhead(now, kLaneJoinOrdered);
    if (code != 0) return Fail(code);
    // Starts as the present motion, which is therefore applied again when the executor writes
    // nothing for this cycle.
    AxisJobSetpoint next{state.velocity, state.acceleration, PathPosition()};
    bool written = false;
    // The executor leaves a failed command's status open: the job completes it.
    code = processor_.Evaluate(now, next, written);
    if (code < 0) return Fail(code);
    if (processor_.CheckPositionLimits(next, now) < 0) return Fail(kErrAxisLimitRejected);
    processor_.Pin(next, now);
    if (!ApplySetpoint(next, now)) failed = 1;
    if (failed) {
        Finish(kErrSetpointOffRoute);
        state.velocity = 0.0;
        state.acceleration = 0.0;
        processor_.AbortAll(kErrSetpointOffRoute);
        processor_.Pin({0.0, 0.0, PathPosition()}, now);
        return;
    }
    RtSharedPtr<IRouteTrack> left;
    code = AdvanceRoute(now, left);
    if (code != 0) return Fail(code);
    // AdvanceRoute has taken this length off state.position; adding it here keeps the path
    // position continuous for the executor.
    if (left) pathTotal += left->Length();
    UpdatePose();
    lastCycleTime = now;
}
