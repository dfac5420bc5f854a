// Keeps a job's path state and stops the mover exactly at the first stop
// point registered on its route. Stop points live in the route entries and
// travel with the route; the guard only checks and brakes.
#pragma once

#include <cstdint>

#include "planar/motion/track/track_route.h"

inline constexpr int32_t kErrGuardRefused = int32_t(0x98118F3Au);

class StopPointGuard {
public:
    StopPointGuard(const RtSharedPtr<TrackRoute>& route, const TrackPathState& state, const LimitBox& box)
        : state(state), route(route), box(box) {}

    // False when the point is not on the route, lies behind the guard,
    // cannot be stopped at any more or is off the track.
    bool AddStopPoint(const IRouteTrack& track, double x);
    bool RemoveStopPoint(const IRouteTrack& track, double x);
    // True when a stop from the state within the box would pass x (also
    // when the distance cannot be measured or no stop can be planned).
    bool WouldPassStopPoint(const TrackPathState& s, const IRouteTrack& track, double x) const;
    // Takes the state, braked to the first stop point when it would pass
    // it; 0x98118F3A when time does not advance or no brake can be planned.
    int32_t Advance(TrackPathState& next);

    struct FirstStop {
        bool found = false;
        const IRouteTrack* track = nullptr;
        double x = 0.0;
    };
    FirstStop FindFirstStopPoint() const;

    TrackPathState state;
    RtSharedPtr<TrackRoute> route;
    LimitBox box;

private:
    RouteEntry* FindEntry(const IRouteTrack& track) const;
};

// Distance of a jerk-limited stop to v = a = 0 within the box: false when
// none can be planned.
bool StopTravel(double velocity, double acceleration, const LimitBox& box, double& distance);
