// A mover's face of a straight fake track, for joining movers to it.
#pragma once

#include <cmath>

#include "planar/mocks/route_track_mocks.h"
#include "planar/mover/motion/mover_track.h"

// A straight track along x from x0 over a fake route track; the use count
// lives in the route track's users as the planner's attach test reads it.
class FakeMoverTrack final : public IMoverTrack {
public:
    FakeMoverTrack(int32_t id, double length, double x0, bool loop = false)
        : route(MakeFakeTrack(id, length, loop, x0)), x0(x0) {
        route->users = 0;
        route->state = kRouteTrackIdle;
    }
    int32_t Id() const override { return route->id; }
    uint16_t OperationMode() const override { return mode; }
    int32_t ReserveUse() override {
        if (route->id == -1) return kErrTrackNoId;
        if (mode != kRouteTrackIdle && mode != kRouteTrackInUse) return kErrTrackStateRefused;
        ++route->users;
        mode = kRouteTrackInUse;
        return 0;
    }
    void ReleaseUse() override {
        if (--route->users == 0) mode = kRouteTrackIdle;
    }
    double NearestPosition(double x, double, uint32_t) const override {
        return std::fmin(std::fmax(x - x0, 0.0), route->length);
    }
    Pose2D PoseAt(double s) const override {
        Pose2D p = route->PoseAt(s);
        p.y += shiftY;
        return p;
    }
    uint32_t PartId() const override { return 0; }
    RtSharedPtr<IRouteTrack> RouteTrack() const override { return route; }

    RtSharedPtr<FakeTrack> route;
    double x0;
    uint16_t mode = kRouteTrackIdle;
    double shiftY = 0.0;
};
