// The master of a gear-in on tracks as the sync target sees it: an axis, or
// another mover on tracks read through its planner. Both give the master's
// setpoint per cycle and its sync position in one coordinate.
#pragma once

#include <cstdint>
#include <limits>

#include "planar/motion/track/track_route.h"
#include "profiles/limits.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/util/no_value.h"

inline constexpr int32_t kErrSyncMissing = int32_t(0x98118F3Au);
inline constexpr int32_t kErrSyncInconsistent = int32_t(0x98118148u);
inline constexpr int32_t kErrSyncNotOnTrack = int32_t(0x98118151u);
inline constexpr int32_t kErrSyncPointOffTrack = int32_t(0x9811816Bu);

struct MasterSetpoint {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
    int32_t trackId = 0;
    int64_t time = 0;
};

class MasterSource {
public:
    virtual ~MasterSource() = default;
    virtual int32_t GetMasterSetpoint(MasterSetpoint& out) const = 0;
    // 0x98118148 while no finite sync position is set.
    virtual int32_t GetMasterSyncPosition(double& out) const;
    virtual int32_t Init() = 0;
    virtual int32_t Update(int64_t now) = 0;

    // Kept by the sync target's Update; -1 never.
    int64_t lastUpdateTime = -1;
    double masterSyncPosition = std::numeric_limits<double>::infinity();
};

// The master axis of GearInPosOnTrack as the mover's command layer resolves
// it: its coupling node and its setpoint for a time.
class IMasterAxis {
public:
    virtual ~IMasterAxis() = default;
    virtual RtSharedPtr<CouplingNode> Node() const = 0;
    // 0 and the setpoint, or a failure code.
    virtual int32_t SetpointAt(int64_t t, MotionState1D& out) = 0;
};

class AxisMasterSource final : public MasterSource {
public:
    // `order` keeps the master's cycle ahead of the slave's while the source
    // lives.
    AxisMasterSource(RtSharedPtr<IMasterAxis> axis, Subscription order)
        : axis_(static_cast<RtSharedPtr<IMasterAxis>&&>(axis)), order_(static_cast<Subscription&&>(order)) {}
    int32_t GetMasterSetpoint(MasterSetpoint& out) const override;
    int32_t Init() override { return 0; }
    int32_t Update(int64_t now) override;
    int32_t SetMasterSyncPosition(double x);

private:
    RtSharedPtr<IMasterAxis> axis_;
    Subscription order_;
    MasterSetpoint cached_{kNoValueMarker, kNoValueMarker, kNoValueMarker, -1, -1234567890};
};

// What a slave reads of a master mover's planner, each under the planner's
// own lock.
class IMasterPlannerView {
public:
    virtual ~IMasterPlannerView() = default;
    // 0, 0x98118F3A (the planner is gone) or 0x98118151 (not on a track).
    virtual int32_t Available() const = 0;
    virtual RtSharedPtr<IRouteTrack> CurrentTrack() const = 0;
    // A job running or a request pending.
    virtual bool Busy() const = 0;
    // Velocity, acceleration, position on the current track, time.
    virtual MasterSetpoint PublishedState() const = 0;
    // The current route's tracks, the current track first.
    virtual void RouteTracks(RtVector<RtSharedPtr<IRouteTrack>>& out) const = 0;
    // Changes whenever the route's tracks do.
    virtual int64_t PlanStamp() const = 0;
    // Whether a registered lane of the master's route is on the queue.
    virtual bool HoldsLaneOn(const CaDomainBlock& queue) const = 0;
};

// Measures the master's position along its own route from the start of its
// current track at Init.
class MoverMasterSource final : public MasterSource {
public:
    // No sync track: the master's current track at Init.
    MoverMasterSource(RtSharedPtr<IMasterPlannerView> master, Subscription order, RtSharedPtr<IRouteTrack> syncTrack,
                      double syncPosition);
    int32_t GetMasterSetpoint(MasterSetpoint& out) const override;
    int32_t Init() override;
    int32_t Update(int64_t now) override;

    const RtSharedPtr<IRouteTrack>& SyncTrack() const { return syncTrack_; }
    double SyncPositionOnTrack() const { return syncPositionOnTrack_; }
    double PathOffset() const { return masterPathOffset_; }
    bool Initialized() const { return initialized_; }

private:
    int32_t TrackProgress();

    Subscription order_;
    RtSharedPtr<IMasterPlannerView> master_;
    RtSharedPtr<IRouteTrack> syncTrack_;
    double syncPositionOnTrack_;
    MasterSetpoint setpoint_;
    bool initialized_ = false;
    RtWeakPtr<IRouteTrack> lastMasterTrack_;
    double masterPathOffset_ = 0.0;
    RtVector<RtSharedPtr<IRouteTrack>> route_;
};
