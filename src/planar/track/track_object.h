// The run-time track: the path movers follow, its operation mode, its
// parameters, its routing cost and the path-editing operations. Shared with
// the routing network and the movers; the mode is read and written under
// the object's spin lock, everything else from the object server's thread or
// the preparation task.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "planar/environment/environment_faces.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/model/planar_part.h"
#include "planar/environment/tracks/track_command_executor.h"
#include "planar/environment/tracks/track_core.h"
#include "planar/environment/tracks/track_network.h"
#include "planar/environment/tracks/track_path.h"
#include "planar/track/track_route_face.h"
#include "planar/track/track_speed_limits.h"
#include "planar/common/planar_state_node.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

enum TrackOperationMode : uint16_t {
    kTrackUninitialized = 201,
    kTrackStanding = 202,
    kTrackConfiguring = 203,
    kTrackMoving = 204,
};

inline constexpr int32_t kErrTrackNotEditable = int32_t(0x98118188u);
inline constexpr int32_t kErrTrackWithoutId = int32_t(0x98118F59u);
inline constexpr int32_t kErrTrackParamSize = int32_t(0x98110705u);
inline constexpr int32_t kErrTrackParamRange = int32_t(0x9811070Bu);
inline constexpr int32_t kErrTrackParamState = int32_t(0x98110712u);
inline constexpr int32_t kErrTrackParamUnknown = int32_t(0x98110703u);

// Identity kinds of slot owners.
inline constexpr uint32_t kSlotOwnerEnvironment = 304;
inline constexpr uint32_t kSlotOwnerTrack = 303;

inline constexpr int32_t kErrTrackRefusedByGroup = int32_t(0x98118186u);
inline constexpr int32_t kErrTrackClosedForMovers = int32_t(0x981142A0u);
inline constexpr uint64_t kRegisteredMoverCapacity = 80;
inline constexpr uint64_t kMovingMoverCapacity = 160;

using TrackMoverList = RtVector<RtWeakPtr<ITrackMember>>;

// A bounded list of weak references; an expired entry counts as free.
// False when the list is full of live entries (the reference is dropped).
bool AddWeakEntry(TrackMoverList& list, uint64_t capacity, const RtWeakPtr<ITrackMember>& entry);
// The index of the live entry naming the same object, or -1.
int64_t FindWeakEntry(const TrackMoverList& list, const RtWeakPtr<ITrackMember>& entry);

// The planning object of an enabled track: the movers the planning side
// knows on it, under its own lock.
class TrackPlanningObject {
public:
    // Room for every moving member: a join happens in the cycle.
    TrackPlanningObject(int32_t trackId, double length, bool closed)
        : trackId_(trackId), length_(length), closed_(closed) {
        movers_.Reserve(kMovingMoverCapacity);
    }
    bool AddMover(const RtWeakPtr<ITrackMember>& mover);
    bool RemoveMover(const RtWeakPtr<ITrackMember>& mover);
    bool HasMovers() const;
    template <class F>
    void ForEachMover(F&& f) const {
        RtSpinLockGuard guard(lock_);
        for (const auto& weak : movers_)
            if (RtSharedPtr<ITrackMember> m = weak.Lock()) f(*m);
    }
    int32_t TrackId() const { return trackId_; }
    double Length() const { return length_; }
    bool Closed() const { return closed_; }

private:
    int32_t trackId_;
    double length_;
    bool closed_;
    mutable RtSpinLock lock_{};
    TrackMoverList movers_;
};

// The result of an acquisition; accepted results carry zeros.
struct TrackAcquisition {
    uint8_t accepted = 0;
    int32_t error = 0;
    uint64_t detailWord = 0;
    uint32_t detailValue = 0;
};

struct GroupEntry;
class ConnectionEnd;

class TrackObject final : public ITrackCore, public IFloorTrack, public IPartListener {
public:
    TrackObject();
    ~TrackObject() override;

    // The object's own shared block; call once after construction.
    void SetSelf(const RtSharedPtr<TrackObject>& self);
    void SetTrackId(int32_t id) { trackId_ = id; }
    int32_t TrackId() const { return trackId_; }
    uint16_t OperationMode() const;

    // 0, 0x98118F59 (no id) or 0x98118188 (not 201).
    int32_t CheckEditable() const;
    int32_t Enable(double tolerance);
    int32_t Disable();

    // Path editing; each starts with the editable check.
    int32_t AppendPoint(const TrackPosition& pose);
    int32_t AppendLine(const TrackPosition& start, const TrackPosition& end);
    int32_t AppendCircle(const TrackPosition& start, const TrackPosition& end, const TrackPosition& centre,
                         bool clockwise);
    int32_t CloseLoop();
    int32_t Clear();

    // ---- Linking ----------------------------------------------------------------------------
    // This start at other's end, or this end at other's start; the indices
    // name part positions on this and the other track's part.
    int32_t StartFromTrack(const RtSharedPtr<TrackObject>& other, uint32_t thisIndex, uint32_t otherIndex,
                           bool linkOnly);
    int32_t EndAtTrack(const RtSharedPtr<TrackObject>& other, uint32_t thisIndex, uint32_t otherIndex,
                       bool linkOnly);
    int32_t StartAtConnectionIn(const RtSharedPtr<ConnectionEnd>& end);
    int32_t EndAtConnectionOut(const RtSharedPtr<ConnectionEnd>& end);
    uint8_t Overlap() const { return overlap_; }
    uint16_t ModeWordCopy() const { return modeWordCopy_; }

    // +inf while 201, else the override when set, else the path length.
    double GetEffectiveLength() const;
    Pose2D GetPoseAtPosition(double s) const { return path_->GetPoseAtLength(s); }
    // The track position nearest to the point (frame refSys); -1 when the
    // point does not convert into the part's frame or the track has no
    // outline (not enabled).
    double GetNearestPosition(double x, double y, uint32_t refSys) const;
    // The range record of 0x050301D5 as the lanes' stop window (disengaged
    // while unset); written only while disabled.
    TrackStopWindow StopWindow() const { return {range_.value, range_.from, range_.to, range_.set}; }

    // size: in the buffer's capacity, out the size written or needed.
    int32_t ReadParameter(uint32_t id, void* data, uint32_t& size) const;
    int32_t WriteParameter(uint32_t id, const void* data, uint32_t size);

    // The slot-owner relation: kind in the low word, id in the high word.
    uint64_t GetSlotOwnerIdentity() const;
    bool IsRelated(const TrackObject& other) const;
    bool IsRelatedToIdentity(uint64_t identity) const;

    // Speed limits: the write of 0x05030192 and the jobs' copy.
    int32_t SetSpeedLimits(const void* data, uint32_t size);
    void RebuildEffectiveSpeedLimits() { BuildEffectiveSpeedLimits(speedLimits_, effectiveSpeedLimits_); }
    const RtVector<SpeedLimitZone>& EffectiveSpeedLimits() const { return effectiveSpeedLimits_; }
    // The track-following jobs' copy.
    RtVector<SpeedLimitZone> CopyEffectiveSpeedLimits() const { return effectiveSpeedLimits_; }

    // Leaves the old part's listeners, takes the part and joins its listeners.
    void SetPart(RtSharedPtr<ITrackPart> part);
    // The part moved to target by (dx, dy): the slot goes, the group entry
    // becomes the target's, the path follows; while Moving the corridor is
    // claimed again in the new entry.
    void OnPartMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) override;

    // ---- Users, members and registrations ---------------------------------------------------
    // One use while a join or leave runs: 0, 0x98118F59 (no id) or
    // 0x98118188 (disabled or closed for movers).
    int32_t ReserveUse();
    void ReleaseUse();
    // Makes the mover a moving member; the first switches the track to 204.
    TrackAcquisition AcquireForMover(const RtWeakPtr<ITrackMember>& mover);
    // Drops a moving member; the last returns the track to 202, reopens it
    // and tells the registered movers. False when it was no member.
    bool ReleaseMovingMover(const RtWeakPtr<ITrackMember>& mover);
    bool RegisterMover(const RtWeakPtr<ITrackMember>& mover);
    bool UnregisterMover(const RtWeakPtr<ITrackMember>& mover);
    // Unregisters here, then registers with other; false when the mover was
    // not registered here.
    bool TransferRegistration(TrackObject& other, const RtWeakPtr<ITrackMember>& mover);
    void NotifyMoversMoving() { NotifyRegistered(true); }
    void NotifyMoversStanding() { NotifyRegistered(false); }
    // While Moving and not yet closed: closes the track for new movers and
    // aborts every moving member's movement job with 0x981142A0.
    void AbortMovingMovers();
    bool Closed() const;
    int32_t RegisteredMoverCount() const;
    int32_t MovingMoverCount() const;
    int32_t UserCount() const;
    // The mover is registered here.
    bool IsRegistered(const ITrackMember& mover) const;
    // On the track: 0 < position < length (any position on a loop), or at
    // either end within 1e-12 and registered here.
    bool IsMoverOnTrack(const ITrackMember& mover) const;

    // ---- Group membership -------------------------------------------------------------------
    // Accepted: {0, true when newly attached}; else the error.
    struct GroupAttach {
        int32_t error = 0;
        bool newlyAttached = false;
    };
    GroupAttach AttachGroupEntry(const RtSharedPtr<GroupEntry>& entry);
    // The node must be Enabled; the entry is the group's for the coordinate
    // system the track's part stands on (0 without part).
    void AddToGroup(const CommandRef& slot, const RtSharedPtr<ITrackGroup>& group);
    // Leaves the group (a slot may be empty); refused while movers move.
    void RemoveFromGroup(const CommandRef& slot);
    // The group's object id, 0 when none.
    uint32_t GetGroupId() const;

    // ---- Routes -----------------------------------------------------------------------------
    // The tracks after this one up to and including target. With acceptSelf
    // an empty target or this track answer true with an empty route.
    bool FindRoute(const RtSharedPtr<TrackObject>& target, RtVector<RtSharedPtr<TrackObject>>& route,
                   bool acceptSelf);
    bool FindRouteToConnection(const RtSharedPtr<TrackConnectionPoint>& connection,
                               RtVector<RtSharedPtr<TrackObject>>& route);

    // The face the track jobs plan and move on; shares this object's block.
    RtSharedPtr<IRouteTrack> RouteTrack() const;

    // ---- IFloorTrack ------------------------------------------------------------------------
    TrackJoinResult JoinMember(const RtWeakPtr<ITrackMember>& member) override;
    // A granted join enters the planning object's movers (0x05030149); a
    // leave takes the mover out again.
    bool RemoveMember(const RtSharedPtr<ITrackMember>& member) override;

    // The holder of the track's corridor while movers move on it (made with
    // the self reference), and the group entry whose table takes it.
    RtSharedPtr<IReservationHolder> movementHandle;
    RtSharedPtr<GroupEntry> groupEntry;
    SlotHandle& CollisionSlot() { return slot_; }
    const RtSharedPtr<TrackPlanningObject>& PlanningObject() const { return planning_; }
    // The collision-avoidance domain of the enabled track (its queue of
    // movers); empty while disabled. Disable is refused while it has members.
    const RtSharedPtr<TrackCaDomain>& CaDomain() const { return caDomain_; }
    // The track's state node: the enable requests go there when it is set
    // (not owned).
    PlanarStateNode* node = nullptr;

    // Messages go here when set (not owned).
    LogPrefixAdapter* logger = nullptr;

    uint8_t flag = 0;
    // Set by AbortMovingMovers on the first network track that shares this
    // track's start; read (and cleared) by the planning side.
    uint8_t haltMarker = 0;

    TrackPath& Path() { return *path_; }
    const TrackPath& Path() const { return *path_; }
    RtSharedPtr<TrackNetwork> network;
    RtVector<int32_t> predecessorIds;
    RtVector<int32_t> successorIds;

    // ---- ITrackCore ------------------------------------------------------------------------
    double RoutingCost() override { return GetEffectiveLength(); }
    int32_t DisableTrack() override { return Disable(); }
    void RequestEnable(const RtSharedPtr<PlanarCommandStatus>& status) override;
    void RequestDisable(const RtSharedPtr<PlanarCommandStatus>& status) override;
    void RequestReset(const RtSharedPtr<PlanarCommandStatus>& status) override;
    void JoinGroup(const RtSharedPtr<PlanarCommandStatus>& status, const RtSharedPtr<ITrackGroup>& group) override;
    void LeaveGroup(const RtSharedPtr<PlanarCommandStatus>& status) override;

private:
    int32_t CheckMode(bool allowStanding) const;
    int32_t WriteParameterChecked(uint32_t id, const void* data, uint32_t size);
    // Under the lock: 201 while disabled, else 204 with members, 203 with
    // users, 202.
    void RefreshModeLocked();
    void SetEnabled(bool enabled);
    void NotifyRegistered(bool moving);
    int32_t CheckLink(const RtSharedPtr<TrackObject>& other) const;
    int32_t CheckTracksAtJoint(const TrackObject& other, bool atStart) const;
    // This start at other's end (atStart), or this end at other's start.
    int32_t Link(const RtSharedPtr<TrackObject>& other, const PairList& links, bool atStart);
    static void LinkInNetwork(const RtSharedPtr<TrackObject>& first, const RtSharedPtr<TrackObject>& second,
                              const PairList& links);
    // This track into the network (made when there is none).
    void JoinNetwork(const RtSharedPtr<TrackNetwork>& target);
    void JoinConnectionNetwork(const RtSharedPtr<ConnectionEnd>& end);
    int32_t ConnectionPoseInPartFrame(const ConnectionEnd& end, CMotionState& pose) const;
    // The successor (after) or predecessor list, and this track in the
    // other tracks' opposite lists.
    void RefreshNeighbourIds(bool after);
    void RefreshSuccessors() { RefreshNeighbourIds(true); }
    void RefreshPredecessors() { RefreshNeighbourIds(false); }
    void RefreshOverlap();
    RtSharedPtr<TrackObject> Self() const { return self_.Lock(); }
    int32_t ReadMoverIds(void* data, uint32_t& size) const;
    void TellNetwork(double cost);

    friend class TrackRouteFace;

    RtWeakPtr<TrackObject> self_;
    mutable TrackRouteFace routeFace_{*this};
    int32_t trackId_ = -1;
    uint16_t mode_ = kTrackUninitialized;
    bool enabled_ = false;
    bool closed_ = false;
    int32_t users_ = 0;
    int32_t movingMoverCount_ = 0;
    TrackMoverList registered_;
    TrackMoverList moving_;
    SlotHandle slot_;
    RtSharedPtr<ITrackGroup> group_;
    mutable RtSpinLock groupLock_{};
    RtSharedPtr<TrackPlanningObject> planning_;
    RtSharedPtr<TrackCaDomain> caDomain_;
    mutable RtSpinLock lock_{};
    RtSharedPtr<TrackPath> path_;
    uint16_t modeWord_ = 0;
    uint16_t modeWordCopy_ = 0;
    uint8_t overlap_ = 0;
    struct Range {
        double value = 0, from = 0, to = 0;
        bool set = false;
    } range_;
    double lengthOverride_ = 0;
    bool overrideSet_ = false;
    // Set while a relation test runs on this track: a test that comes back
    // answers false instead of calling back again.
    mutable bool relating_ = false;
    RtVector<SpeedLimitZone> speedLimits_;
    RtVector<SpeedLimitZone> effectiveSpeedLimits_;
};

RtSharedPtr<TrackObject> MakeTrackObject(int32_t trackId);
