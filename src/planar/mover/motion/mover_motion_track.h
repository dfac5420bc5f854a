// What the motion object keeps for tracks: the track face a join or a leave
// needs beyond the planner's, the use it holds on a track while a join or a
// leave runs, and its track planner.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/common/dynamics_limits.h"
#include "planar/mover/motion/mover_track.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kErrTrackUninitialized = 0x9811816Cu;
inline constexpr uint32_t kErrNoTrack = 0x98118148u;
inline constexpr uint32_t kErrNotOnTrackPath = 0x98118183u;
inline constexpr uint32_t kErrJoinEndedOffTrack = 0x98118F3Au;
inline constexpr uint32_t kErrUnequalMaxAcceleration = 0x98118140u;

// The track planner and its command records (track_motion_planner.h); kept
// out of this header, whose users also see the track objects.
class TrackMotionPlanner;
struct MoveOnTrackCommand;
struct LeaveSystemAtCommand;
struct MoveOnTrackVelocityCommand;
struct GearInOnTrackCommand;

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
    explicit MoverTrackLink(McLogger* const& logger);
    ~MoverTrackLink();
    MoverTrackLink(const MoverTrackLink&) = delete;
    MoverTrackLink& operator=(const MoverTrackLink&) = delete;

    ForwardingLogger log;
    RtSharedPtr<TrackMotionPlanner> planner;
    TrackUseHandle use;
    // The track of the last join; a leave from another track asks resolve.
    RtSharedPtr<IMoverTrack> onTrack;
    RtCallable<RtSharedPtr<IMoverTrack>(const RtSharedPtr<IRouteTrack>&)> resolve;
    RtSharedPtr<IMoverTrack> joinTrack;
    double joinCoordinate = 0.0;
    CommandRef joinCommand;
    CommandRef leaveCommand;
    // Handed to the track planner by the cycle that takes mode 104 (under the
    // pending update's lock).
    CommandRef leaveJob;
};
