// The one command a mover keeps while a neighbouring system controls it:
// the request its executor takes, run when this side takes over control.
#pragma once

#include <cstdint>
#include <variant>

#include "motion/dynlimits/dyn_limit.h"
#include "planar/common/command_ref.h"
#include "planar/common/dynamics_limits.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/motion/mover_motion_types.h"
#include "planar/mover/motion/mover_track.h"
#include "runtime/containers/rt_shared_ptr.h"

class PlanarGroupCore;

enum DeferredCommandKind : uint64_t {
    kDeferSetPosition = 0,
    kDeferHalt = 1,
    kDeferHaltOnTrack = 2,
    kDeferStartAxisSetpointGeneration = 3,
    kDeferStopExternalSetpointGeneration = 4,
    kDeferStartExternalSetpointGeneration = 5,
    kDeferPushX = 11,
    kDeferMoveC = 12,
    kDeferMoveB = 13,
    kDeferMoveA = 14,
    kDeferMoveZ = 15,
    kDeferMoveY = 16,
    kDeferMoveX = 17,
    kDeferAdoptTrackOrientation = 18,
    kDeferGearInPosOnTrack = 20,
    kDeferMoveOnTrackVelocity = 21,
    kDeferMoveOnTrack = 22,
    kDeferLeaveTrack = 23,
    kDeferJoinTrack = 24,
    kDeferMoveToPosition = 25,
    kDeferAddToGroup = 26,
    kDeferRemoveFromGroup = 27,
    kDeferReset = 28,
    kDeferDisable = 29,
    kDeferEnable = 30,
    kDeferNone = 31,
};

struct DeferredExternal {
    uint16_t mode = 0;
    int64_t time = 0;
};

struct DeferredTrackLimits {
    DynamicsLimits limits{0, 0, 0, 0};
    int64_t parameter = 0;
};

struct DeferredAdopt {
    RtSharedPtr<DynLimit> limit;
    uint16_t direction = 0;
    int32_t turns = 0;
};

struct DeferredJoin {
    RtSharedPtr<IMoverTrack> track;
    RtSharedPtr<DynLimit> limit;
    uint8_t useOrientation = 0;
};

// Enable, Disable, Reset and RemoveFromGroup carry nothing but the command.
using DeferredRequest =
    std::variant<std::monostate, XycPosition, RtSharedPtr<DynLimit>, DeferredTrackLimits, DeferredExternal,
                 PushCommand, SingleCoordinateCommand, DeferredAdopt, MoveOnTrackVelocityCommand, MoveOnTrackCommand,
                 PathTarget, DeferredJoin, RtSharedPtr<PlanarGroupCore>>;

// Storing the kind held assigns over it; another kind replaces it.
struct DeferredCommand {
    DeferredCommandKind kind = kDeferNone;
    CommandRef command;
    DeferredRequest request;

    bool Held() const { return kind != kDeferNone; }
    void Clear() {
        request = std::monostate{};
        command.Reset();
        kind = kDeferNone;
    }
};
