/*
 * Filters a mover's path states so that it can still halt at the first stop point of its route.
 * Stop points lie sorted in the route's entries; Advance compares the stopping distance of a
 * proposed state with the distance to the first of them. If it would overshoot, the proposal is
 * replaced by a sample of a braking move from the last accepted state. That state is the base of
 * the next call.
 */
#include "planar/motion/track/stop_point_guard.h"

#include <cmath>
#include <limits>

#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/profile.h"

bool StopTravel(double velocity, double acceleration, const LimitBox& box, double& distance) {
    FixedProfile<kVelocityTransitionPhases> stop;
    if (!PlanVelocityTransitionIntoProfile({velocity, acceleration, 0.0}, {0.0, 0.0, 0.0}, box, stop)) return false;
    distance = stop.GetEndPosition() - stop.GetStartPosition();
    return std::isfinite(distance);
}

// Matches by object address, not by track id.
RouteEntry* StopPointGuard::FindEntry(const IRouteTrack& track) const {
    if (!route) return nullptr;
    for (uint64_t i = 0; i < route->Count(); ++i)
        if (route->At(i).track.Get() == &track) return &route->At(i);
    return nullptr;
}

bool StopPointGuard::WouldPassStopPoint(const TrackPathState& s, const IRouteTrack& track, double x) const {
    if (!route) return true;
    RoutePosition here{};
    double D = 0.0;
    // A distance that cannot be measured brakes.
    if (!LocateRoutePosition(*route, {s.position, s.trackId}, here, nullptr, false)) return true;
    if (!RouteDistance(*route, here, {x, track.Id()}, D)) return true;
    double d = 0.0;
    if (!StopTravel(s.velocity, s.acceleration, box, d)) return true;
    // Stopping exactly on the point is allowed: with a stopping distance of 3, D = 3 passes and D
    // = 2.5 brakes.
    if (D >= d - 1e-12) return false;
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (d != inf && D != -inf) return D < d - 5e-13 * std::fabs(d + D);
    return true;
}

bool StopPointGuard::AddStopPoint(const IRouteTrack& track, double x) {
    RouteEntry* e = FindEntry(track);
    if (!e) return false;
    double D = 0.0;
    if (!RouteDistance(*route, {state.position, state.trackId}, {x, track.Id()}, D) || D < 0.0) return false;
    // A point the mover can no longer stop for is refused, since Advance could not honour it.
    if (WouldPassStopPoint(state, track, x)) return false;
    if (!IsOnTrack(track, x)) return false;
    RtVector<double>& points = e->stopPoints;
    uint64_t at = 0;
    while (at < points.Count() && points[at] <= x) ++at;
    // Grows the list by one, then shifts the larger points up: adding 5 to {1, 4, 6} gives {1, 4,
    // 5, 6}. FindFirstStopPoint relies on this order. An equal point is kept as a second entry.
    points.PushBack(x);
    for (uint64_t i = points.Count() - 1; i > at; --i) points[i] = points[i - 1];
    points[at] = x;
    return true;
}

bool StopPointGuard::RemoveStopPoint(const IRouteTrack& track, double x) {
    RouteEntry* e = FindEntry(track);
    if (!e) return true;
    if (!IsOnTrack(track, x)) return false;
    for (double* p = e->stopPoints.begin(); p != e->stopPoints.end(); ++p) {
        // The comparison is exact and one entry goes per call; finding none still returns true.
        if (*p == x) {
            e->stopPoints.Erase(p);
            break;
        }
    }
    return true;
}

StopPointGuard::FirstStop StopPointGuard::FindFirstStopPoint() const {
    FirstStop out;
    if (!route) return out;
    for (uint64_t i = 0; i < route->Count(); ++i) {
        const RouteEntry& e = route->At(i);
        if (e.stopPoints.Empty()) continue;
        out = {true, e.track.Get(), e.stopPoints[0]};
        return out;
    }
    return out;
}

int32_t StopPointGuard::Advance(TrackPathState& next) {
    // Time must move forward. Each refusal leaves both next and state untouched.
    if (next.time <= state.time) return kErrGuardRefused;
    const FirstStop stop = FindFirstStopPoint();
    if (!stop.found || !WouldPassStopPoint(next, *stop.track, stop.x)) {
        state = next;
        return 0;
    }
    double D = 0.0;
    if (!RouteDistance(*route, {state.position, state.trackId}, {stop.x, stop.track->Id()}, D))
        return kErrGuardRefused;
    SevenPhaseProfile brake;
    // The move starts at 0 and ends at rest at D, so its positions are offsets from the accepted
    // state.
    if (!PlanMoveIntoProfile({state.velocity, state.acceleration, 0.0}, {0.0, 0.0, D}, box, brake))
        return kErrGuardRefused;
    const double h = static_cast<double>(next.time - state.time) / 1e9;
    // The braking is over within this step, so the mover sits on the stop point, on that point's
    // track.
    if (h > brake.GetEndTime()) {
        next.velocity = 0.0;
        next.acceleration = 0.0;
        next.position = stop.x;
        next.trackId = stop.track->Id();
    } else {
        double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
        brake.EvaluateAtTime(h, p, v, a, j);
        next.velocity = v;
        next.acceleration = a;
        next.position = state.position + p - brake.GetStartPosition();
        next.trackId = state.trackId;
    }
    // next is also the output: the caller receives the state actually accepted.
    state = next;
    return 0;
}
