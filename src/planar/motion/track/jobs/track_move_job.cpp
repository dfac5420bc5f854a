/*
 * Drives a mover along its route to a target position, either as a move or as a halt. A move
 * passes through Init, which checks the request and starts the follower, and StartMove, which
 * takes over the tracks and sets the target; a halt enters by InitHalt or InitHaltFromFailed, and
 * both end in StartHalt. Cycle then takes an awaited hand-over, gets the next setpoint from the
 * follower, announces the arrival to the outgoing connection and drops passed tracks. The follower
 * and state.position count from the start of the route's front track, so their origins must move
 * together.
 */
#include "planar/motion/track/jobs/track_move_job.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "planar/motion/track/stop_point_guard.h"
#include "planar/motion/track/trajectory_backward.h"

namespace {

// A NaN fails both comparisons, so a broken state never counts as standing.
bool StandingStill(const TrackPathState& s) {
    return std::fabs(s.velocity) <= 1e-12 && std::fabs(s.acceleration) <= 1e-12;
}

}  // namespace

RtSharedPtr<TrackMoveJob> MakeTrackMoveJob() { return MakeSharedInPlace<TrackMoveJob>(kJobTypeMove); }
// A halt is the same class as a move; the type id alone tells them apart here.
RtSharedPtr<TrackMoveJob> MakeTrackHaltJob() { return MakeSharedInPlace<TrackMoveJob>(kJobTypeHalt); }

// On false the request's status has already been reported, by CheckCommonPath or below, so the
// caller need not report it again.
bool TrackMoveJob::Init(const TrackJob& previous, TrackMoveRequest& request, McLogger* logger) {
    if (!CheckCommonPath(*this, previous, request, logger)) return false;
    double skipped = 0.0;
    // Needs commonStart from CheckCommonPath. The request's sections count from its first track,
    // so the follower starts in those coordinates and is shifted back afterwards: with 240 skipped
    // and the mover at 100, it starts at 340 and returns to 100.
    for (uint64_t i = 0; i < commonStart && i < request.tracks.Count(); ++i) skipped += request.tracks[i].track->Length();
    const TrackPathState& s = previous.state;
    // Backward needs a single track, no outgoing connection and a target not beyond the current
    // position; a target equal to the position also counts as backward.
    forward = !(request.tracks.Count() == 1 && !request.outgoing && !(request.targetPosition > s.position));
    const LimitBox box = CommandBox(request.V, request.A, request.D, request.J, !forward);
    const int32_t code =
        follower.Start({s.velocity, s.acceleration, s.position + skipped}, s.time, box, request.sections, forward);
    if (code != 0) {
        ReportCommandSlotState(request.status, code, FailedDetail());
        return false;
    }
    follower.ShiftOrigin(-skipped);
    return true;
}

void TrackMoveJob::StartMove(double target, const RtSharedPtr<IRouteContinuation>& outgoing, const LimitBox& box,
                             double g, uint16_t mode, RtVector<RouteEntry>& tracks, const CommandRef& s,
                             const LimitBox* custom) {
    AdoptRequestTracks(*this, custom ? *custom : box, g, mode, tracks, outgoing);
    // Read after the adoption, because the last track is the target track when there is no
    // connection.
    endTrackId = outgoing ? outgoing->Id() : (route && !route->Empty() ? route->Back().track->Id() : -1);
    endPosition = target;
    BindStatus(s);
}

// Converts endPosition, which counts from the start of the target track or connection, to a
// distance from the front track's start. With two tracks of 240 and a target of 100 on the last,
// the result is 480 + 100 - 240 = 340. An endPosition of 0 on a connection means its own
// EndOffset.
double TrackMoveJob::EndRoutePosition() {
    if (!route) return endPosition;
    const RtSharedPtr<IRouteContinuation>& out = route->pendingContinuation;
    const bool toConnection = out && out->Id() == endTrackId;
    const double onConnection = endPosition != 0.0 || !toConnection ? endPosition : out->EndOffset();
    if (route->Empty()) return onConnection;
    if (toConnection) return route->RouteLength() + onConnection;
    if (route->Count() == 1) return endPosition;
    return route->RouteLength() + endPosition - route->Back().track->Length();
}

double TrackMoveJob::RemainingDistance() {
    if (!route || route->Empty()) return 0.0;
    const RtSharedPtr<IRouteContinuation>& out = route->pendingContinuation;
    if (out && out->Id() == endTrackId) return std::fabs(route->RouteLength() - state.position);
    return std::fabs(route->RouteLength() + endPosition - route->Back().track->Length() - state.position);
}

// An aborted hand-over: the planner halts the job (its status Aborted).
void TrackMoveJob::Abandon() {
    // With both at zero a later InitHaltFromFailed sees a standing mover and needs no stop
    // profile.
    state.velocity = 0.0;
    state.acceleration = 0.0;
    if (!std::isfinite(state.position)) state.position = 0.0;
    failed = 1;
}

// True lets Cycle go on in the same tick; false ends the tick, either still waiting or failed. The
// hand-over point is position 0 of the route, so positions before it are negative.
bool TrackMoveJob::TakeHandover(int64_t now) {
    const RtSharedPtr<IRouteContinuation> in = route ? route->approach : RtSharedPtr<IRouteContinuation>();
    if (!in) {
        awaitingHandover = 0;
        return true;
    }
    HandoverAnnouncement a;
    const bool announced = in->ReadAnnouncement(a) && a.moverId == MoverIdOrNone() && a.time != 0;
    // Outside input: what cannot be followed counts as an abort.
    const bool sound = std::isfinite(a.velocity) && std::isfinite(a.acceleration) &&
                       std::fabs(a.velocity) <= defaultBox.vmax &&
                       (!a.profileValid || (IsLimitBoxValid(a.box) && std::isfinite(a.gap) && a.gap >= 0.0));
    if (announced && !sound) {
        awaitingHandover = 0;
        Abandon();
        return false;
    }
    if (!announced || now < a.time) {
        // Before the hand-over: the announced motion run backward within its
        // limits, else extrapolated at constant acceleration.
        if (announced) {
            // Negative before the hand-over, in seconds: 2 ms early at velocity 500 without
            // acceleration gives position -1.
            const double dt = static_cast<double>(now - a.time) / 1e9;
            const BackwardState back =
                a.profileValid ? EvaluateTrajectoryBackward({MakeExtendedPosition(0.0), a.velocity, a.acceleration},
                                                            -dt, a.box)
                               : BackwardState{};
            if (back.ok) {
                state.velocity = back.velocity;
                state.acceleration = back.acceleration;
                state.position = back.position;
            } else {
                state.velocity = a.velocity + a.acceleration * dt;
                state.acceleration = a.acceleration;
                state.position = a.velocity * dt + a.acceleration * dt * dt / 2.0;
            }
        }
        state.time = now;
        lastCycleTime = now;
        UpdatePose();
        return false;
    }
    // The state starts at the announced time, not at now; the follower starts there too, and its
    // Update in Cycle covers the time since.
    state = {a.velocity, a.acceleration, 0.0, state.trackId, a.time};
    lastCycleTime = a.time;
    if (!route->Empty()) {
        // The limits come first because Join uses the gap mode and box they set, and the
        // reservation follows the join.
        if (a.profileValid) SetLimits(a.gap, a.box, a.gapMode);
        route->Front().record->trackLane.Join(state, MoverIdOrNone(), nullptr, DistanceRuleForGapMode(gapMode),
                                              defaultBox, kLaneJoinPlain, footprint);
        const int32_t code = ReserveAhead(now, kLaneJoinPlain);
        if (code != 0) {
            Fail(code);
            return false;
        }
    }
    VelocitySections one;
    one.PushBack({-kSectionReach, kSectionReach, defaultBox.vmax, 0.0});
    forward = true;
    if (follower.Start({state.velocity, state.acceleration, 0.0}, a.time, defaultBox, one, true) != 0) {
        Fail(kErrProfileEvaluation);
        return false;
    }
    awaitingHandover = 0;
    // Checked last, so an aborted mover already has its lane and reservation when it is halted.
    if (a.aborted[0] || a.aborted[1]) {
        Abandon();
        return false;
    }
    return true;
}

void TrackMoveJob::ReportArrival() {
    const RtSharedPtr<IRouteContinuation>& out = route ? route->pendingContinuation : RtSharedPtr<IRouteContinuation>();
    if (!out) return;
    const int32_t id = MoverIdOrNone();
    double remaining = 0.0;
    if (!route->Empty()) {
        // Rebuilt in each cycle while tracks remain. Once the route is empty the last plan is kept
        // and sent with the distance travelled past the connection's start.
        arrival = {id, kNoValueMarker, kNoValueMarker, kNoJobTime, false};
        if (out->Id() == endTrackId) {
            const bool atEnd = std::fabs(out->EndOffset()) <= 1e-12 && std::fabs(endPosition) <= 1e-12;
            int64_t t = 0;
            double v = 0.0, a = 0.0;
            if (follower.PlanReaches(route->RouteLength(), atEnd, t, v, a))
                arrival = {id, atEnd ? 0.0 : v, atEnd ? 0.0 : a, t, endPosition != 0.0};
        }
        remaining = RemainingDistance();
    } else {
        if (arrival.moverId == -1 || !std::isfinite(arrival.velocity) || !std::isfinite(arrival.acceleration)) return;
        remaining = std::fabs(state.position);
    }
    // An equal distance is not stored.
    if (remaining < out->SmallestRemaining()) out->StoreArrival(remaining, arrival);
}

void TrackMoveJob::Cycle(int64_t now) {
    if (awaitingHandover && !stopped && !failed && !TakeHandover(now)) return;
    if (!BeginMovingCycle(now, false)) return;
    MotionState1D next{};
    if (!follower.Update(now, {state.velocity, state.acceleration, state.position}, state.time, EndRoutePosition(),
                         next)) {
        Finish(kErrProfileEvaluation);
        failed = 1;
        return;
    }
    state.velocity = next.velocity;
    state.acceleration = next.acceleration;
    state.position = next.position;
    state.time = now;
    ReportArrival();
    CheckLanes();
    RtSharedPtr<IRouteTrack> left;
    const int32_t code = AdvanceRoute(now, left);
    if (code != 0) return Fail(code);
    // With a passed track of 240, a planned position of 250 becomes 10, matching the new front
    // track.
    if (left) follower.ShiftOrigin(-left->Length());
    const double end = route && route->Empty() ? EndRoutePosition() : endPosition;
    // The track ids must match first, since endPosition counts from the target track's start. The
    // position is then set to the exact target, so no rounding remains for the next job.
    if (!held && StandingStill(state) && endTrackId == state.trackId && IsNearlyEqual(state.position, end, 1e-12, 1e-12)) {
        state.position = end;
        state.velocity = 0.0;
        state.acceleration = 0.0;
        if (route && !route->Empty() && !route->FrontTrack()->IsLoop()) {
            const double L = route->FrontTrack()->Length();
            if (IsNearlyEqual(state.position, L, 1e-12, 1e-12)) state.position = L;
        }
        stopped = 1;
        CompleteStatus();
    }
    UpdatePose();
    lastCycleTime = now;
}

int32_t TrackMoveJob::InitHaltFromFailed() {
    double d = 0.0;
    if (!StandingStill(state) && !StopTravel(state.velocity, state.acceleration, defaultBox, d)) return kErrNoStopProfile;
    StartHalt(CommandRef());
    return 0;
}

// Both stops are computed before anything changes, so a refusal leaves the job as it was. The
// shorter stop wins: 40 with the job's own box against 25 with the halt's takes the halt's, while
// a tie keeps the job's own.
int32_t TrackMoveJob::InitHalt(const LimitBox& haltBox, const CommandRef& s) {
    double b = 0.0, h = 0.0;
    if (!StandingStill(state) && (!StopTravel(state.velocity, state.acceleration, defaultBox, b) ||
                             !StopTravel(state.velocity, state.acceleration, haltBox, h)))
        return kErrNoStopProfile;
    if (std::fabs(h) < std::fabs(b)) defaultBox = haltBox;
    StartHalt(s);
    return 0;
}

void TrackMoveJob::StartHalt(const CommandRef& s) {
    double d = 0.0;
    if (!StandingStill(state)) StopTravel(state.velocity, state.acceleration, defaultBox, d);
    const double c = state.position + d;
    // Both flags must be cleared, or the next cycles would only move the times.
    failed = 0;
    stopped = 0;
    if (route && route->Count() > 1) {
        double end = 0.0;
        for (uint64_t i = 0; i < route->Count(); ++i) {
            end += route->At(i).track->Length();
            // Cuts the route after the track holding the stop point: with three tracks of 240 and
            // a stop at 300, two remain. A stop exactly on a joint keeps the following track for
            // now.
            if (end > c) {
                TruncateRouteToPool(i + 1);
                break;
            }
        }
    }
    if (route && !route->Empty()) {
        const double length = route->RouteLength();
        if (route->IsSingleLoopTrack()) {
            // A loop has no end, so the stop point is not clamped and may exceed the track's
            // length.
            endPosition = c;
            endTrackId = route->Front().track->Id();
        } else if (route->pendingContinuation && c > length) {
            endPosition = c - length;
            endTrackId = route->pendingContinuation->Id();
        } else {
            const double at = c < 0.0 ? 0.0 : (c > length ? length : c);
            RoutePosition where{at, route->Front().track->Id()};
            const RouteEntry* entry = nullptr;
            RoutePosition located{at, where.trackId};
            if (LocateRoutePosition(*route, where, located, &entry, false)) {
                endPosition = located.position;
                endTrackId = located.trackId;
                // Drops the track kept for a stop on a joint if the point was located on the one
                // before it.
                if (route->Count() > 1 && entry != &route->Back()) TruncateRouteToPool(route->Count() - 1);
            }
        }
    }
    PublishLaneBox(defaultBox);
    const bool fwd = state.velocity >= 0.0;
    VelocitySections one;
    // Backward the section runs from high to low and takes its speed from vmin, which is negative:
    // -V gives V. A standing mover counts as forward.
    one.PushBack(fwd ? VelocitySection{-kSectionReach, kSectionReach, defaultBox.vmax, 0.0}
                     : VelocitySection{kSectionReach, -kSectionReach, -defaultBox.vmin, 0.0});
    forward = fwd;
    follower.Start({state.velocity, state.acceleration, state.position}, state.time, defaultBox, one, fwd);
    BindStatus(s);
}
