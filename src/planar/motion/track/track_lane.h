// One mover's membership in one collision queue (a track's or a junction's):
// the member that stands for the mover there, the offset between the job's
// path coordinate and the queue's own, the gap, the dynamics box and the pose
// sources through which the avoidance turns a lane position into a pose.
// Detached -> attached (Attach*) -> registered (Join) -> attached (Leave) ->
// detached (Reset). Everything but the attaches is a no-op while detached.
#pragma once

#include <cmath>
#include <cstdint>

#include "collision/gaps/track_path.h"
#include "collision/members/member.h"
#include "planar/motion/track/route_track.h"
#include "profiles/limits.h"
#include "runtime/containers/rt_inline_vector.h"

class TrackRoute;

struct LanePosition {
    double position;
    int32_t trackId;
};

// The lane-side record of the queue's track id, told on each join.
struct MemberLink {
    int32_t trackId = -1;
    void SetTrackId(int32_t id) { trackId = id; }
};

// Turns a path position into the pose on the route's tracks; beyond the
// last track it asks the route's continuation. Invalid (NaN) when the route
// is gone or the position is not on it.
class LanePoseSource : public ICaTrackPath {
public:
    Pose2D PoseAt(const TaggedValue& position) const override;
    RtWeakPtr<TrackRoute> route;
};

// The same with a track id and offset of its own: the position is shifted
// by the offset and tagged with the id before the lookup.
class OffsetLanePoseSource final : public LanePoseSource {
public:
    Pose2D PoseAt(const TaggedValue& position) const override;
    int32_t trackId = -1;
    double offset = 0.0;
};

inline constexpr LimitBox kNaNLimitBox{kNoValueMarker, kNoValueMarker, kNoValueMarker,
                                       kNoValueMarker, kNoValueMarker, kNoValueMarker};
// Join insertion modes.
inline constexpr int32_t kLaneJoinPlain = 0;
inline constexpr int32_t kLaneJoinOrdered = 1;

class TrackLane {
public:
    TrackLane();
    ~TrackLane();
    TrackLane(TrackLane&& other) noexcept;
    TrackLane& operator=(TrackLane&& other) noexcept;
    TrackLane(const TrackLane&) = delete;
    TrackLane& operator=(const TrackLane&) = delete;

    bool IsAttached() const { return queue && std::isfinite(pathOffset); }
    void Attach(const LaneQueue& queue, int32_t pathTrackId, double entry, double exit, double pathOffset, double gap,
                TrackLane* owner);
    // Secondary, on the queue of a junction; the offset pose source looks
    // up {position + offset, sourceTrackId} on the route.
    void AttachWithSource(const LaneQueue& junction, const RtSharedPtr<TrackRoute>& route, int32_t sourceTrackId,
                          double sourceOffset, double entry, double exit, double pathOffset, int32_t pathTrackId,
                          double gap);
    // Secondary, on a queue the mover already occupies (a connection's),
    // with a reference path of its own.
    void AttachToOccupiedTrack(const LaneQueue& queue, int32_t pathTrackId, double gap,
                               const RtWeakPtr<ICaTrackPath>& reference);
    // aheadQueue: the queue the member is ordered behind (none: plain).
    void Join(const TrackPathState& state, int32_t memberId, CaDomainBlock* aheadQueue, int32_t distanceRule,
              const LimitBox& box, int32_t mode, const RtWeakPtr<CGeometry2D>& footprint);
    void Leave();
    void Reset();
    // True when the member limited the setpoint; then the state holds it.
    bool GuardSetpoint(TrackPathState& state);
    void Predict(const TrackPathState& state);
    void LinkReference(const RtWeakPtr<CGeometry2D>& footprint);
    int32_t GetTrackId() const;
    void SetExitPosition(const LanePosition& p);
    void PublishGap(const TrackPathState& state);
    // Moves the lane's path offset (and tells the queue).
    void SetPathOffset(double offset);
    // Ids before and after the member in its queue (-1 where none).
    void NeighbourIds(int32_t& before, int32_t& after) const;
    void PublishLimits(const LimitBox& box);
    void SetDistanceRule(int32_t rule);
    void SetPublishedGap(double gap);

    // The lane state in lane coordinates.
    TimedMotionState ToLane(const TrackPathState& state) const;

    uint8_t registered = 0;
    uint8_t registeredCopy = 0;
    LanePosition entryPosition{kNoValueMarker, -1};
    LanePosition exitPosition{kNoValueMarker, -1};
    double pathOffset = kNoValueMarker;
    double gap = kNoValueMarker;
    LimitBox limitBox = kNaNLimitBox;
    bool secondary = false;
    int32_t pathTrackId = -1;
    LaneQueue queue;
    RtSharedPtr<CaMember> member;
    // Renewed in place of the member while a neighbour still views that one.
    RtSharedPtr<CaMember> spareMember;
    MemberLink memberLink;
    RtSharedPtr<OffsetLanePoseSource> offsetPoseSource;
    RtSharedPtr<LanePoseSource> poseSource;
    RtWeakPtr<ICaTrackPath> reference;
    TrackLane* owner = nullptr;
    TrackStopWindow stopWindow;
    // The member's distance rule as last set (kind 0..4).
    int32_t distanceRule = 0;

private:
    void MoveFields(TrackLane& other);
};

using LaneArray = RtInlineVector<TrackLane, 5>;

// Distance rule of the collision member for a gap mode.
int32_t DistanceRuleForGapMode(uint16_t gapMode);
// Finite, vmin < vmax, amin < 0 < amax, jmin < 0 < jmax.
bool IsValidLaneBox(const LimitBox& box);
