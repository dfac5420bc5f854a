// The job of a gear-in on tracks (type 4): the slave follows the target
// point its sync target maps the master onto, through the gear-in profile,
// keeps the tracks ahead and the stop path on its route, stays clear of the
// junction the sync target names and publishes the in-sync state.
#pragma once

#include <optional>

#include "axis/commands/companions/sync_profile.h"
#include "planar/motion/track/jobs/track_job.h"
#include "planar/motion/track/stop_point_guard.h"
#include "planar/motion/track/sync/sync_target.h"

inline constexpr int32_t kErrSyncDirection = int32_t(0x9811818Eu);
inline constexpr int32_t kErrSlaveSetpointRefused = int32_t(0x9811813Fu);

// The request as the sync job reads it.
struct TrackSyncRequest {
    TrackJobRequest job;
    double syncTolerance = 0.0;
    uint16_t allowedDirection = 3;  // 1 positive, 2 negative, 3 both
};

// A stop point of the guard on one track; released with the lock.
struct FollowLock {
    FollowLock() = default;
    FollowLock(const FollowLock&) = delete;
    FollowLock& operator=(const FollowLock&) = delete;
    ~FollowLock() { Release(); }
    bool Set(const RtSharedPtr<StopPointGuard>& guard, const RtSharedPtr<IRouteTrack>& track, double distance);
    void Release();

    RtSharedPtr<StopPointGuard> guard;
    RtSharedPtr<IRouteTrack> track;
    double distance = -1.0;
};

class TrackSyncJob final : public TrackJob {
public:
    explicit TrackSyncJob(RtSharedPtr<SyncTarget> target) : syncTarget(static_cast<RtSharedPtr<SyncTarget>&&>(target)) {}

    int32_t GetTypeId() const override { return kJobTypeSync; }
    void Cycle(int64_t now) override;
    double RemainingDistance() override;
    void Finish(int32_t code) override;

    bool PrepareFromPrevious(const TrackJob& previous, TrackSyncRequest& request, int64_t now, McLogger* logger);
    bool Init(const TrackJob& previous, TrackSyncRequest& request, McLogger* logger);
    void Start(int64_t now, double tolerance, RtVector<RouteEntry>& tracks, const LimitBox& box, double gap,
               uint16_t direction, const CommandRef& status, const std::optional<LimitBox>& custom);

    bool InSync() const { return coupling && coupling->syncStatus == kSyncProfileInSync; }

    RtSharedPtr<SyncProfile> coupling;
    double pathOffset = 0.0;
    double targetVelocity = 0.0;
    double targetAcceleration = 0.0;
    double targetPathPosition = 0.0;
    int64_t syncStartTime = -1;
    int16_t allowedSyncDirection = 0;
    bool targetOnPath = false;
    RtSharedPtr<SyncTarget> syncTarget;
    double slaveSyncPosition = -1.0;
    double masterSyncPosition = -1.0;
    RouteTrackList targetPath;
    RouteTrackList stopPath;
    LaneQueue followJunction;
    double followDistance = 0.0;
    FollowLock followLock;
    RtSharedPtr<StopPointGuard> guard;
    std::optional<LimitBox> customLimits;

private:
    const LimitBox& Box() const { return customLimits ? *customLimits : defaultBox; }
    void CreateCoupling(int64_t elapsed, double tolerance);
    bool UpdateFromTarget(int64_t now);
    bool UpdateFollowPoint();
    bool RequestTargetPathTracks();
    bool CheckStopReach(int64_t now);
    bool RequestStopPath(double d);
    bool ExtendRouteByStopPath(double d);
    // The track as a new route entry with the mover's membership, checked
    // and appended; false after Fail.
    bool AppendPathTrack(const RtSharedPtr<IRouteTrack>& track);
    bool ComputeSlaveSetpoint(int64_t now);
    void PublishInSync();
    // Finish with the code, failed; false.
    bool FailJob(int32_t code);
    // The status completed with the code, standing, failed.
    void StandFailed(int32_t code);
    double ToleranceDistance() const { return coupling ? coupling->parameters.toleranceDistance : 0.0; }

};

// Every track continues the one before it.
bool IsLinkedChain(const RouteTrackList& tracks);
