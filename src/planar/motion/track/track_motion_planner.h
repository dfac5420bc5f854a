// A planar mover's planner while it travels on tracks: the track it stands
// on, the active job that produces its setpoints along the route, and a
// one-deep mailbox through which the command entry points (preparation task)
// hand requests to the cycle (execution task). A newer request replaces a
// pending one, whose command is reported Aborted.
#pragma once

#include <cstdint>
#include <optional>

#include "planar/environment/floor/part_mover_set.h"
#include "planar/common/dynamics_limits.h"
#include "planar/common/modulo_direction.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/model/planar_part.h"
#include "planar/motion/track/jobs/track_move_job.h"
#include "planar/motion/track/jobs/idle_track_job.h"
#include "planar/motion/track/sync/sync_target.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/services/spin_lock.h"

inline constexpr int32_t kRequestRouteMove = 1;
inline constexpr int32_t kRequestVelocityMove = 2;
inline constexpr int32_t kRequestGearIn = 3;
inline constexpr int32_t kRequestHalt = 4;
inline constexpr int32_t kRequestErrorStop = 5;
inline constexpr int32_t kRequestLeaveTrack = 6;
inline constexpr int32_t kRequestAxisSetpoints = 9;

inline constexpr int32_t kErrNotInTrackMode = int32_t(0x98118151u);
inline constexpr int32_t kErrBadTrackTarget = int32_t(0x98118148u);
inline constexpr int32_t kErrTargetOffTrack = int32_t(0x9811816Bu);
inline constexpr int32_t kErrTurnsWithoutModulo = int32_t(0x9811818Du);
inline constexpr int32_t kErrUnknownDirection = int32_t(0x98118F73u);
inline constexpr int32_t kErrNoRoute = int32_t(0x98118183u);
inline constexpr int32_t kErrBadDynamics = int32_t(0x98118140u);
inline constexpr int32_t kErrVelocityAboveV = int32_t(0x98118146u);
inline constexpr int32_t kErrRouteTooLong = int32_t(0x98118F3Au);
inline constexpr int32_t kErrPlannerBusy = int32_t(0x98118185u);
inline constexpr int32_t kErrParameterSize = int32_t(0x98110705u);
inline constexpr int32_t kErrUnknownParameter = int32_t(0x98110706u);
inline constexpr int32_t kErrFootprintBlocked = int32_t(0x98118186u);
inline constexpr int32_t kErrLeaveFromClosedTrack = int32_t(0x98118199u);


inline constexpr uint32_t kPidTrackPlannerRecord = 0x05030180;
inline constexpr uint32_t kPidTrackRemaining = 0x05030179;
inline constexpr uint32_t kPidTrackNeighbourBefore = 0x0503012E;
inline constexpr uint32_t kPidTrackNeighbourAfter = 0x0503012F;
inline constexpr uint32_t kPidTrackIds = 0x0503013E;
inline constexpr uint32_t kTrackPlannerRecordSize = 72;


struct TrackPlannerRequest {
    int32_t kind = 0;
    CommandRef haltStatus;
    DynamicsLimits limits{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};
    double gap = kNoValueMarker;
    uint16_t gapMode = 0;
    double targetPosition = 0.0;
    double targetVelocity = 0.0;
    RtSharedPtr<IRouteContinuation> targetConnection;
    RtVector<RouteEntry> route;
    CommandRef moveStatus;
    int32_t code = 0;
    uint16_t dynamicsMode = 1;
    VelocitySections sections;
    int64_t axisParameter = 0;
    // Gear-in.
    RtSharedPtr<SyncTarget> syncTarget;
    double syncTolerance = 0.0;
    uint16_t allowedSyncDirection = 0;
};

// What every route-following command carries.
struct TrackCommandBase {
    CommandRef status;
    double gap = kDefaultMarker;
    DynamicsLimits limits{0, 0, 0, 0};
    uint16_t gapMode = 1;
    uint16_t dynMode = kDynamicsModeNone;
};

struct MoveOnTrackCommand : TrackCommandBase {
    RtSharedPtr<IRouteTrack> targetTrack;
    double targetPosition = 0.0;
    uint16_t direction = kDirectionNonModulo;
    uint32_t turns = 0;
    double modTol = 0.0;
};

struct LeaveSystemAtCommand : TrackCommandBase {
    RtSharedPtr<IRouteContinuation> targetTrackConnection;
};

struct MoveOnTrackVelocityCommand : TrackCommandBase {
    RtSharedPtr<IRouteTrack> targetTrack;
    double targetVelocity = 0.0;
};

// What another mover's sync target reads of this one.
struct TrackMotionStateRecord {
    uint8_t valid;
    double velocity;
    double acceleration;
    double position;
};

struct MotionSummary {
    double velocity = kNoValueMarker;
    double acceleration = kNoValueMarker;
    double position = kNoValueMarker;
    int32_t trackId = -1;
    int64_t time = kNoJobTime;
};

class TrackMotionPlanner;
struct GearInOnTrackCommand;

// The planner's face as a track member (its memberships hold it weakly).
class TrackPlannerMember final : public ITrackMember {
public:
    explicit TrackPlannerMember(TrackMotionPlanner& planner) : planner_(planner) {}
    uint32_t MoverId() const override;
    // The planner's published summary; false while it is on no track.
    bool ReadTrackRecord(PublishedTrackPosition& out) const override;
    void AbortMovementJob(int32_t code) override;
    void OnTrackMoving(bool moving) override;

private:
    TrackMotionPlanner& planner_;
};

// The refusal of a footprint change: its code and the blocking holder.
struct FootprintRefusal {
    int32_t code = 0;
    uint64_t detailKind = 0;
    uint64_t detailValue = 0;
};

class TrackMotionPlanner final : public ITrackJobMover, public IReservationHolder, public IPartListener {
public:
    explicit TrackMotionPlanner(McLogger& logger);
    ~TrackMotionPlanner() override;

    void SetSelf(const RtWeakPtr<TrackMotionPlanner>& self);
    void SetMoverId(int32_t id) { moverId_ = id; }
    void SetCurveAcceleration(double a) { curveAcceleration_ = a; }
    // The group's table: taken off track and without another one, dropped
    // (with the footprint's entry) off track; else 0x98118151.
    int32_t SetReservationTable(const RtSharedPtr<ReservationTable>& table);
    int32_t DropReservationTable();
    bool HoldsReservationTable(const ReservationTable* table) const { return table_.Get() == table; }
    // The track under the mover starts (stops) moving: its corridor covers
    // the footprint, whose entry rests meanwhile.
    void OnTrackMoving(bool moving);

    // Footprint and orientation.
    void SetFootprintWidth(double w);
    void SetFootprintHeight(double h);
    int32_t AdoptTrackOrientation(double c);
    FootprintRefusal ReleaseTrackOrientation();
    Pose2D GetFootprintPose() const;
    const SlotHandle& Reservation() const { return handle_; }
    bool UsesOrientation() const { return useOrientation_ == 1; }

    // IReservationHolder.
    bool IgnoresConflictWith(IReservationHolder& other) override;
    // The first mover on the lane whose stop at its limits ends within the
    // larger gap of x, or beyond it; none: code 0.
    FootprintRefusal CheckJoinPoint(const IRouteTrack& track, double x) const;
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    double DistanceTo(const CEntity2D& geometry) override;
    HolderMotionRates GetMotionRates() override;
    OccupiedGeometries GetOccupiedGeometries() override;
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>& table, double dx, double dy) override;
    ReservationId GetReservationId() override;

    // IPartListener: the part the mover stands on has moved; the footprint
    // goes with it.
    void OnPartMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) override;
    // The part the active job stands on (its track's or connection's).
    RtSharedPtr<ITrackPart> Part() const;
    int32_t PartId() const { return partId_; }

    // ITrackJobMover.
    int32_t MoverId() const override { return moverId_; }
    RtWeakPtr<ITrackMember> MembershipOwner() const override { return RtWeakPtr<ITrackMember>(member_); }

    // Execution task. In a group (a reservation table set) a join point that
    // a mover on the lane cannot stop a gap before is refused: false, and
    // JoinRefusal() names the blocker (0x98118186, detail kind 4, its
    // reservation id); nothing is registered.
    bool ActivateOnTrack(const RtSharedPtr<IRouteTrack>& track, double s, int64_t t, uint8_t useOrientation,
                         double c);
    FootprintRefusal JoinRefusal() const { return joinRefusal_; }
    void RequestLeaveTrack(const CommandRef& status);
    void TrackPlannerCycle(int64_t t);
    bool IsAtStandstill() const;

    // Command entry points (preparation task).
    void PlanMoveOnTrack(MoveOnTrackCommand& cmd);
    void PlanMoveOnTrackVelocity(MoveOnTrackVelocityCommand& cmd);
    // To a connection out of the system; the move ends on it.
    void PlanLeaveSystemAt(LeaveSystemAtCommand& cmd);
    // StartAxisSetpointGeneration: the axis-command job on the current track.
    // Without limits the job takes the planner's current dynamics.
    void PostAxisSetpointRequest(const CommandRef& status, int64_t parameter,
                                 const std::optional<DynamicsLimits>& limits = std::nullopt);
    bool RegisterRoute(RtVector<RouteEntry>& route, const CommandRef& status);
    // GearInPosOnTrack and GearInPosOnTrackWithMasterMover.
    void PlanGearInWithMasterAxis(GearInOnTrackCommand& cmd);
    void PlanGearInWithMasterMover(GearInOnTrackCommand& cmd);
    void RequestTrackHalt(const DynamicsLimits& limits, int32_t code, const CommandRef& status);
    void HaltForTrack(int32_t code, const CommandRef& status);
    void PostErrorStop(int32_t code, const CommandRef& status);
    void DiscardPendingRequest(int32_t code);

    // The planner's read-only mover parameters: 0, 0x98110705 (too small,
    // needed size written) or 0x98110706.
    int32_t ReadParameter(uint32_t id, void* buffer, uint32_t size, uint32_t& needed) const;

    // 0x050301F3 and 0x050301DF.
    void SetHaltLimits(const std::optional<DynamicsLimits>& l) { haltLimits_ = l; }
    void SetStopOverride(const std::optional<double>& j) { stopOverride_ = j; }
    const std::optional<DynamicsLimits>& HaltLimits() const { return haltLimits_; }
    const std::optional<double>& StopOverride() const { return stopOverride_; }
    double FootprintWidth() const { return footprintWidth_; }
    double FootprintHeight() const { return footprintHeight_; }
    std::optional<LimitBox> BuildHaltLimitBox(bool forward) const;

    MotionSummary Summary() const;
    TrackMotionStateRecord GetTrackMotionState() const;
    // The active route's tracks, head first (empty without an active job).
    void GetRouteTracks(RtVector<RtSharedPtr<IRouteTrack>>& out) const;
    bool RouteContainsTrack(const IRouteTrack& track) const;
    const RtSharedPtr<CouplingNode>& GetCouplingNode() const { return couplingNode_; }
    const TrackJobPose& MotionState() const { return motion_; }
    double COffset() const { return cOffset_; }
    bool OnTrack() const { return onTrack_ != 0; }
    bool Busy() const { return busy_ != 0; }
    bool Pending() const;
    uint16_t ActiveJobType() const { return activeJobType_; }
    TrackJob* ActiveJob() const { return activeJob_.Get(); }
    RtSharedPtr<IRouteTrack> CurrentTrack() const;
    // The connection the mover stands on behind its route's last track.
    RtSharedPtr<IRouteContinuation> LastConnection() const;
    double Gap() const { return gap_; }
    RoutePosition RouteTarget() const { return routeTarget_; }

private:
    void Post(TrackPlannerRequest& request);
    // The command's limits, gap, modes and status into the request, posted.
    void PostCommand(TrackPlannerRequest& r, int32_t kind, TrackCommandBase& cmd);
    RtWeakPtr<IReservationHolder> HolderSelf() const;
    void ResizeFootprints();
    void PlaceFootprint(CGeometry2D& footprint) const;
    // The job's pose with the mover's c offset.
    void TakeMotionState(const TrackJob& job);
    void Refuse(const CommandRef& status, int32_t code) const;
    // Into the part's set of listening movers (out of the old one's).
    void SwitchPart(const RtSharedPtr<ITrackPart>& part);
    RtWeakPtr<IPartListener> ListenerSelf() const;
    void ForgetPart();
    void ExecuteRequest(int64_t t, uint8_t previousBusy, TrackPlannerRequest& request);
    bool StartRouteMoveJob(TrackPlannerRequest& request);
    bool StartVelocityJob(TrackPlannerRequest& request);
    bool StartAxisSetpointJob(TrackPlannerRequest& request);
    bool CheckGearInCommand(GearInOnTrackCommand& cmd);
    bool PrepareGearInSyncTarget(GearInOnTrackCommand& cmd, TrackPathSyncTarget& target);
    void PostGearInRequest(GearInOnTrackCommand& cmd, RtSharedPtr<SyncTarget> target);
    bool StartGearInJob(TrackPlannerRequest& request, int64_t t);
    void AdoptGap(double gap);
    // The route {current track} + tracks as entries.
    static void MakeRoute(const RtSharedPtr<IRouteTrack>& first, const RtVector<RtSharedPtr<IRouteTrack>>& tracks,
                          RtVector<RouteEntry>& out);
    void StartHaltJob(TrackPlannerRequest& request);
    void ExecuteErrorStop(TrackPlannerRequest& request);
    void SwitchActiveJob(const RtSharedPtr<TrackJob>& job);
    void ReturnToIdleJob();
    void FinishLeaveTrack();
    void PublishJobState();
    LimitBox MotionBox(const DynamicsLimits& l, bool forward) const;
    // Behind the route's last track: from the connection the mover stands on.
    void PlanMoveOnTrackFromLastTrack(MoveOnTrackCommand& cmd, const RtSharedPtr<IRouteContinuation>& origin);
    // The route's sections under the state lock, then the request posted.
    void PlanAndPostRoute(TrackPlannerRequest& r, TrackCommandBase& cmd, const std::optional<double>& target);
    int32_t ComputeMoveRoute(const IRouteTrack& current, double x, double& target, const IRouteTrack& targetTrack,
                             uint16_t direction, uint32_t turns, double modTol,
                             RtVector<RtSharedPtr<IRouteTrack>>& out) const;

    McLogger& logger_;
    RtWeakPtr<TrackMotionPlanner> self_;
    PartMoverEntry partEntry_;
    mutable RtSpinLock stateLock_{};
    MotionSummary summary_;
    TrackJobPose motion_;
    int32_t partId_ = 0;
    mutable RtSpinLock partLock_{};
    RtSharedPtr<ITrackPart> part_;
    double cOffset_ = 0.0;
    RoutePosition routeTarget_{0.0, 0};
    int32_t neighbourIds_[2] = {-1, -1};
    double remaining_ = 0.0;
    double gap_ = 200.0;
    FootprintRefusal joinRefusal_;
    DynamicsLimits dynamics_{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};
    uint16_t gapMode_ = 0;
    uint16_t dynamicsMode_ = 0;
    uint16_t activeJobType_ = 0;
    uint8_t held_ = 0;
    uint8_t heldAtStandstill_ = 0;
    mutable RtSpinLock idListLock_{};
    RtVector<int32_t> trackIds_;
    std::optional<double> stopOverride_;
    std::optional<DynamicsLimits> haltLimits_;
    double footprintWidth_ = 155.0;
    double footprintHeight_ = 155.0;
    uint8_t useOrientation_ = 1;
    int32_t moverId_ = -1;
    uint8_t onTrack_ = 0;
    uint8_t busy_ = 0;
    mutable RtSpinLock trackLock_{};
    RtSharedPtr<IRouteTrack> currentTrack_;
    RtSharedPtr<IRouteTrack> lastTrack_;
    // Set while the route is empty behind its last track (same lock).
    RtSharedPtr<IRouteContinuation> lastConnection_;
    double curveAcceleration_ = 1000.0;
    RtSharedPtr<CGeometry2D> rectangle_;
    RtSharedPtr<CGeometry2D> circle_;
    RtSharedPtr<CGeometry2D> activeFootprint_;
    RtSharedPtr<ReservationTable> table_;
    SlotHandle handle_;
    mutable RtSpinLock mailboxLock_{};
    TrackPlannerRequest mailbox_;
    uint8_t pending_ = 0;
    RtSharedPtr<TrackJob> activeJob_;
    RtSharedPtr<IdleTrackJob> idleJob_;
    RtSharedPtr<ITrackMember> member_;
    RtSharedPtr<CouplingNode> couplingNode_;
};

RtSharedPtr<TrackMotionPlanner> MakeTrackMotionPlanner(McLogger& logger);
