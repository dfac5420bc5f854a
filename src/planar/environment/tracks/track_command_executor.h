// Executes a track's commands in the preparation task: the life-cycle
// commands go to the track's enable state machine, the group commands to the
// track core, the geometry commands to the track's geometry handler.
#pragma once

#include <cstdint>

#include "collision/domains/domain.h"
#include "planar/environment/tracks/track_core.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kTrackCommandAddToGroup = 0x100B;
inline constexpr uint32_t kTrackCommandRemoveFromGroup = 0x100C;
inline constexpr uint32_t kTrackCommandEnable = 0x1011;
inline constexpr uint32_t kTrackCommandDisable = 0x1012;
inline constexpr uint32_t kTrackCommandReset = 0x1014;

// The track's handler of Clear, CloseLoop, AppendPosition, AppendLine,
// AppendCircle, StartFromTrack, EndAtTrack and the two connection joins.
class ITrackGeometryCommands {
public:
    virtual ~ITrackGeometryCommands() = default;
    virtual void ExecuteTrackGeometryCommand(int32_t& result, const McCommandRequest& request) = 0;
};

// Group object id -> 0 and the group, or a code.
using TrackGroupLookup = RtCallable<int32_t(uint32_t, RtSharedPtr<ITrackGroup>&)>;

class TrackCommandExecutor {
public:
    // The geometry handler is not owned.
    TrackCommandExecutor(LogPrefixAdapter& logger, TrackGroupLookup groupLookup, RtSharedPtr<ITrackCore> trackCore,
                         ITrackGeometryCommands* geometryCommands);
    virtual ~TrackCommandExecutor() = default;

    // Unknown types: 0x98118143, nothing logged. Decoding failures are the
    // result, without a status; otherwise the outcome travels in the status.
    virtual void Execute(int32_t& result, const McCommandRequest& request);
    void AddTrackToGroup(int32_t& result, const McCommandRequest& request);

private:
    LogPrefixAdapter& logger_;
    TrackGroupLookup groupLookup_;
    RtSharedPtr<ITrackCore> trackCore_;
    ITrackGeometryCommands* geometryCommands_;
};

// The collision-avoidance domain of an enabled track and its lock: the
// queue the track jobs join.
using TrackCaDomain = CaDomainBlock;

RtSharedPtr<TrackCaDomain> MakeTrackCaDomain(bool closedLoop, double length, uint32_t trackId);
