// What the track jobs need of a track and of the mover they drive. The track
// object's face (planar/track/track_route_face.h) implements IRouteTrack;
// tests fake both.
#pragma once

#include <cstdint>
#include <limits>

#include "collision/domains/domain.h"
#include "math/frames/geometry_types.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/floor/reservation_table.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

inline constexpr uint16_t kRouteTrackDisabled = 201;
inline constexpr uint16_t kRouteTrackIdle = 202;
inline constexpr uint16_t kRouteTrackInUse = 203;
inline constexpr uint16_t kRouteTrackWithMembers = 204;

inline constexpr int32_t kErrTrackStateRefused = int32_t(0x98118188u);
inline constexpr int32_t kErrTrackNoId = int32_t(0x98118F59u);
inline constexpr int32_t kTrackHaltCode = int32_t(0x981142A0u);

// The queue of a track or of a junction: a collision domain with its lock.
using LaneQueue = RtSharedPtr<CaDomainBlock>;

// The job's path state: position on the current (front) track.
struct TrackPathState {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
    int32_t trackId = 0;
    int64_t time = 0;
};

// A larger gap to keep while the mover's stop range covers the window's
// start or end.
struct TrackStopWindow {
    double stopGap = 0.0;
    double windowStart = 0.0;
    double windowEnd = 0.0;
    bool engaged = false;
};

// A stretch of a track's path with one radius of curvature (infinite on
// straight stretches), in track lengths.
struct TrackCurveSpan {
    double start;
    double end;
    double radius;
};

// A speed limit on [start, end] of a track.
struct TrackSpeedLimit {
    double limit;
    double start;
    double end;
};

class IRouteContinuation;
class ITrackPart;

// The mover a job drives (its track planner).
struct PartPositionPair;

class ITrackJobMover {
public:
    virtual ~ITrackJobMover() = default;
    virtual int32_t MoverId() const = 0;
    // The owner of the mover's track memberships.
    virtual RtWeakPtr<ITrackMember> MembershipOwner() const = 0;
};

class IRouteTrack {
public:
    virtual ~IRouteTrack() = default;
    virtual int32_t Id() const = 0;
    virtual double Length() const = 0;
    virtual bool IsLoop() const = 0;
    // 201 disabled, 202 idle, 203 in use, 204 with members (under its lock).
    virtual uint16_t State() const = 0;
    virtual LaneQueue Queue() const = 0;
    // The queues of the junction tokens at the two ends; empty when none.
    virtual LaneQueue StartJunction() const = 0;
    virtual LaneQueue EndJunction() const = 0;
    virtual double StartZoneLength() const = 0;
    virtual double EndZoneLength() const = 0;
    virtual TrackStopWindow StopWindow() const = 0;
    virtual Pose2D PoseAt(double s) const = 0;
    virtual PathTangent TangentAt(double s) const = 0;
    // The id of the part that carries the track, 0 without.
    virtual int32_t PartId() const = 0;
    // That part; empty without.
    virtual RtSharedPtr<ITrackPart> Part() const { return {}; }
    virtual bool IsContinuedBy(const IRouteTrack& next) const = 0;
    // The tracks of the network starting at a junction, up to capacity; the
    // count of all of them.
    virtual uint32_t TracksStartingAt(const CaDomainBlock& junction, RtSharedPtr<IRouteTrack>* out,
                                      uint32_t capacity) const = 0;
    // Under the track's lock: the track must be in use (users > 0) and have
    // an id; then the mover goes to (comes off) its attached list.
    // 0, 0x98118188 (not in use) or 0x98118F59 (no id, or refused).
    virtual int32_t AttachMover(const RtWeakPtr<ITrackJobMover>& mover) = 0;
    virtual int32_t DetachMover(const RtWeakPtr<ITrackJobMover>& mover) = 0;
    // The hand-over between tracks, whatever the state.
    virtual bool RegisterMover(const RtWeakPtr<ITrackJobMover>& mover) = 0;
    virtual bool ReleaseMover(const RtWeakPtr<ITrackJobMover>& mover) = 0;
    // In 204 and not yet closed: closes the track and halts its members.
    virtual void CloseAndHaltMovers(int32_t code) = 0;
    virtual RtSharedPtr<IFloorTrack> FloorTrack() const = 0;
    // When both tracks lie on parts: the first open pair of this track's
    // part at its position that joins the two parts (no overlap pair).
    virtual RtSharedPtr<PartPositionPair> PairTo(const IRouteTrack& next) const = 0;

    // What the planner reads to plan a move. The curve spans cover the track
    // in order (one straight span by default); speed limits are sorted along
    // the track.
    virtual uint32_t CurveSpanCount() const { return 1; }
    virtual TrackCurveSpan CurveSpan(uint32_t) const { return {0.0, Length(), std::numeric_limits<double>::infinity()}; }
    virtual uint32_t SpeedLimitCount() const { return 0; }
    virtual TrackSpeedLimit SpeedLimit(uint32_t) const { return {0.0, 0.0, 0.0}; }
    // The tracks after this one up to and including the target, by cost.
    // With targetAhead false and the target this track: empty and true.
    virtual bool RouteTo(const IRouteTrack& target, bool targetAhead, RtVector<RtSharedPtr<IRouteTrack>>& out) const = 0;
    // The tracks after this one up to the one that ends at the connection.
    virtual bool RouteToConnection(const IRouteContinuation& connection,
                                   RtVector<RtSharedPtr<IRouteTrack>>& out) const = 0;
    // The track network the track belongs to, as an identity (null: none);
    // tracks of one network route to each other.
    virtual const void* NetworkKey() const { return nullptr; }
    // Whether a reservation holder is this track's corridor or that of a
    // track of the same network (a mover on it ignores those). By default
    // the holder of a track with this id.
    virtual bool RelatesToHolder(IReservationHolder& holder) const {
        const ReservationId id = holder.GetReservationId();
        return id.kind == kReservationKindTrack && id.objectId == static_cast<uint32_t>(Id());
    }
};

// The queue's track id under its lock; -1 for an empty handle.
int32_t QueueTrackId(const LaneQueue& queue);
