// The track face of a joining or leaving mover.
#pragma once

#include <cstdint>

#include "planar/motion/track/route_track.h"

// A track as a joining or leaving mover sees it.
class IMoverTrack {
public:
    virtual ~IMoverTrack() = default;
    virtual int32_t Id() const = 0;
    // 201 uninitialized, 202 standing, 203, 204 moving (under the track's lock).
    virtual uint16_t OperationMode() const = 0;
    // One use while a join or a leave runs: 0, 0x98118F59 (no id) or
    // 0x98118188 (another mode).
    virtual int32_t ReserveUse() = 0;
    virtual void ReleaseUse() = 0;
    // The track coordinate nearest to (x, y) on the part; -1 when the track
    // cannot place it.
    virtual double NearestPosition(double x, double y, uint32_t partId) const = 0;
    // The pose at a track coordinate in the frame of the track's part.
    virtual Pose2D PoseAt(double s) const = 0;
    virtual uint32_t PartId() const = 0;
    // What the track planner runs on; empty when the track offers none.
    virtual RtSharedPtr<IRouteTrack> RouteTrack() const = 0;
};

