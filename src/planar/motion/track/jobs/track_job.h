// The base of every track job: while a mover travels on tracks, one job at a
// time produces its setpoint. The base keeps the path state, the route with
// its lanes, the status binding and the pool of planning records that
// travels from job to job with the route; the core operations (reserve the
// space ahead, guard against the lanes, pass tracks, abort) are the same for
// all job classes. Made, cycled and finished in the execution task.
#pragma once

#include <cstdint>

#include "geometry/2d/entity_2d.h"
#include "planar/common/command_ref.h"
#include "planar/motion/track/track_route.h"
#include "runtime/module/mc_logger.h"
#include "runtime/util/no_value.h"

inline constexpr int32_t kJobTypeIdle = 1;
inline constexpr int32_t kJobTypeMove = 2;
inline constexpr int32_t kJobTypeVelocity = 3;
inline constexpr int32_t kJobTypeSync = 4;
inline constexpr int32_t kJobTypeHalt = 5;
inline constexpr int32_t kJobTypeAxisCommand = 7;

inline constexpr int32_t kErrNoStopProfile = int32_t(0x98118FE9u);
inline constexpr int32_t kErrNotOnPlannedPath = int32_t(0x98118183u);
inline constexpr int32_t kErrStopTooLong = int32_t(0x98118140u);
inline constexpr int64_t kNoJobTime = -1234567890;
inline constexpr uint64_t kIdlePoolRecords = 50;

// The mover's pose from the route: the pose and its planar velocity and
// acceleration along the path's tangent.
struct TrackJobPose {
    Pose2D pose{0.0, 1.0, 0.0, 0.0};
    double vx = 0.0, vy = 0.0;
    double ax = 0.0, ay = 0.0;
};

// What a track command hands its job: the tracks (route entries with the
// mover's memberships and leases), the dynamics {V, A, D, J}, the gap and
// gap mode, the outgoing connection and the status.
struct TrackJobRequest {
    RtVector<RouteEntry> tracks;
    double V = 0.0, A = 0.0, D = 0.0, J = 0.0;
    double gap = 200.0;
    uint16_t gapMode = 1;
    RtSharedPtr<IRouteContinuation> outgoing;
    CommandRef status;
};

class TrackJob {
public:
    TrackJob();
    virtual ~TrackJob();
    TrackJob(const TrackJob&) = delete;
    TrackJob& operator=(const TrackJob&) = delete;

    virtual int32_t GetTypeId() const = 0;
    virtual void Cycle(int64_t now) = 0;
    virtual double RemainingDistance() = 0;
    // Code 0: the bound status Aborted; else Done with the code unchanged.
    virtual void Finish(int32_t code);

    void BindStatus(const CommandRef& status);
    void CompleteStatus();
    void TakeOver(TrackJob& previous, int32_t code);
    void SetLimits(double gap, const LimitBox& box, uint16_t gapMode);
    void ApplyLimitsToLane(TrackLane& lane, double gap, const LimitBox& box);
    void SetFootprint(const RtSharedPtr<CGeometry2D>& footprint);
    // 0 and the distance, or 0x98118FE9.
    int32_t StopDistance(const TrackPathState& s, double& distance) const;
    int32_t ReserveAhead(int64_t now, int32_t joinMode);
    uint8_t CheckLanes();
    bool AppendTrack(RouteEntry& entry, const RtSharedPtr<IRouteTrack>* excluded, uint64_t excludedCount);
    void PassFrontTrack();
    // 0 (left: the track passed, may be empty) or a failure code.
    int32_t AdvanceRoute(int64_t now, RtSharedPtr<IRouteTrack>& left);
    void AbortRoute(int32_t code);
    void ResetAllLanes();
    // Every lane's box becomes `box`, published to its member.
    void PublishLaneBox(const LimitBox& box);
    // Keeps the route's first n entries; the cut records come to the pool.
    void TruncateRouteToPool(uint64_t n);
    void UpdatePose();
    double Clearance() const;

    // Record pool.
    PlanningRecord* TakeRecord();
    void ReturnRecord(PlanningRecord* record);
    void FillPool(uint64_t n);
    uint64_t PoolCount() const { return pool.Count(); }

    TrackJobPose motionState;
    int32_t poseFrameId = 0;
    uint8_t held = 0;
    int32_t neighbourIds[2] = {-1, -1};
    TrackPathState state;
    RtWeakPtr<ITrackJobMover> mover;
    CommandRef status;
    uint8_t stopped = 0;
    uint8_t failed = 0;
    int64_t lastCycleTime = kNoJobTime;
    RtWeakPtr<CGeometry2D> footprint;
    double footprintRadius = 0.0;
    double gap = 200.0;
    uint16_t gapMode = 0;
    LimitBox defaultBox{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    uint8_t attached = 0;
    RtSharedPtr<TrackRoute> route;
    uint8_t awaitingHandover = 0;
    RtVector<PlanningRecord*> pool;
    // Set by CheckCommonPath, read by AdoptRequestTracks.
    uint64_t commonStart = 0;
    int64_t routeKeep = 0;

protected:
    int32_t MoverIdOrNone() const;
    // Finish with the code, stand still, failed.
    void Fail(int32_t code);
    // A moving job's cycle opens: false when it is to stand (stopped,
    // failed or `wait`: only the times move) or the reservation ahead failed.
    bool BeginMovingCycle(int64_t now, bool wait);

private:
    void CheckRegisteredLane(TrackLane& lane, double lo, double hi, double tolerance);
    void JoinLaneInReach(TrackLane& lane, CaDomainBlock* ahead, double lo, double hi, double tolerance,
                         int32_t joinMode);
    void RecycleEntry(RouteEntry& entry);
};

// Whether a lane of the route is attached to the queue.
bool RouteHasLaneOnQueue(TrackRoute& route, const CaDomainBlock* queue);

// The checks of a new command against the job it replaces; false completes
// the request's status (and logs the rejection).
bool CheckCommonPath(TrackJob& job, const TrackJob& previous, TrackJobRequest& request, McLogger* logger);
// The command's tracks into the job's route; false when the route refused
// one (a track not continuing the last, or a full ring): the tracks from
// there on are released, none is dropped silently.
bool AdoptRequestTracks(TrackJob& job, const LimitBox& box, double gap, uint16_t gapMode,
                        RtVector<RouteEntry>& tracks, const RtSharedPtr<IRouteContinuation>& outgoing);
// 0, or 0x98118183 when the lease on the pair between the two parts is
// refused.
int32_t CheckTrackTransition(const RouteEntry* last, RouteEntry& next);
// {-V, V, -D, A, -J, J} forward, {-V, V, -A, D, -J, J} backward.
LimitBox CommandBox(double V, double A, double D, double J, bool backward);
