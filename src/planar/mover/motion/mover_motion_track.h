// What the motion object keeps for tracks: the track face a join or a leave
// needs beyond the planner's, the use it holds on a track while a join or a
// leave runs, and its track planner.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/motion/track/track_motion_planner.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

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

inline constexpr uint32_t kErrTrackUninitialized = 0x9811816Cu;
inline constexpr uint32_t kErrNoTrack = 0x98118148u;
inline constexpr uint32_t kErrNotOnTrackPath = 0x98118183u;
inline constexpr uint32_t kErrJoinEndedOffTrack = 0x98118F3Au;
inline constexpr uint32_t kErrUnequalMaxAcceleration = 0x98118140u;

// Passes the track planner's lines to the motion object's logger.
class ForwardingLogger final : public McLogger {
public:
    explicit ForwardingLogger(McLogger* const& target) : McLogger(nullptr, nullptr), target_(target) {}
    void Log(uint32_t type, const char* format, ...) override;

private:
    McLogger* const& target_;
};

// The use of a track held while a join or a leave runs (under its lock).
struct TrackUseHandle {
    RtSharedPtr<IMoverTrack> track;
    RtSpinLock lock{};
};

struct MoverTrackLink {
    explicit MoverTrackLink(McLogger* const& logger) : log(logger), planner(MakeTrackMotionPlanner(log)) {}

    ForwardingLogger log;
    RtSharedPtr<TrackMotionPlanner> planner;
    TrackUseHandle use;
    // The track of the last join; a leave from another track asks resolve.
    RtSharedPtr<IMoverTrack> onTrack;
    RtCallable<RtSharedPtr<IMoverTrack>(const IRouteTrack&)> resolve;
    RtSharedPtr<IMoverTrack> joinTrack;
    double joinCoordinate = 0.0;
    CommandRef joinCommand;
    CommandRef leaveCommand;
    // Handed to the track planner by the cycle that takes mode 104 (under the
    // pending update's lock).
    CommandRef leaveJob;
};
