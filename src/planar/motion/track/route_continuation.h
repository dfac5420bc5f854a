// Where a route runs beyond its tracks: the straight line of a track
// connection into or out of the system, with what a neighbouring runtime
// announces of an arriving mover and what a leaving mover reports. The track
// connection (planar/common/track_connection.h) implements it.
#pragma once

#include <cstdint>

#include "planar/motion/track/route_track.h"
#include "profiles/limits.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/util/no_value.h"

class TrackConnectionPoint;

// What a neighbouring runtime announces of a mover it hands over: read from
// outside, so checked before use.
struct HandoverAnnouncement {
    int32_t moverId = -1;
    double velocity = 0.0;
    double acceleration = 0.0;
    // 0: not announced yet.
    int64_t time = 0;
    uint8_t aborted[2] = {0, 0};
    uint8_t profileValid = 0;
    LimitBox box{0, 0, 0, 0, 0, 0};
    double gap = 0.0;
    uint16_t gapMode = 0;
};

// When and how a leaving mover reaches its connection.
struct RouteArrival {
    int32_t moverId = -1;
    double velocity = kNoValueMarker;
    double acceleration = kNoValueMarker;
    int64_t time = -1234567890;
    bool beyond = false;
};

class IRouteContinuation {
public:
    virtual ~IRouteContinuation() = default;
    virtual int32_t Id() const = 0;
    virtual LaneQueue Queue() const = 0;
    virtual Pose2D PoseAt(double s) const = 0;
    // The connection's configured direction; a straight line has no curvature.
    virtual PathTangent TangentAt(double s) const = 0;
    virtual int32_t PartId() const = 0;
    virtual RtSharedPtr<ITrackPart> Part() const { return {}; }
    // The announcement of an arriving mover; false when there is none.
    virtual bool ReadAnnouncement(HandoverAnnouncement&) const { return false; }
    // Where a mover leaving onto the connection comes to rest.
    virtual double EndOffset() const { return 0.0; }
    // A leaving mover's reports: the smallest remaining distance stored so
    // far, and a new one with its arrival.
    virtual double SmallestRemaining() const { return 1.7976931348623157e308; }
    virtual void StoreArrival(double, const RouteArrival&) {}
    // The point of the track network the connection is; empty when none.
    virtual RtSharedPtr<TrackConnectionPoint> NetworkPoint() const { return {}; }
    // The routes from that point through its network: the tracks up to and
    // including the target, or up to the one ending at the other
    // connection's point; false without points. Defined with the track
    // objects' faces (planar/track/track_route_face.cpp).
    virtual bool RouteToTrack(const IRouteTrack& target, RtVector<RtSharedPtr<IRouteTrack>>& out) const;
    virtual bool RouteToConnection(const IRouteContinuation& other, RtVector<RtSharedPtr<IRouteTrack>>& out) const;
};
