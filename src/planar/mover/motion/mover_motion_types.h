// The records of a mover's motion object: its set state, its motion modes
// and the mode record, and the arguments its motion commands carry.
#pragma once

#include <cstdint>

#include "motion/dynlimits/dyn_limit.h"
#include "planar/common/modulo_direction.h"
#include "planar/common/command_ref.h"
#include "planar/mover/mover_records.h"
#include "runtime/containers/rt_shared_ptr.h"

// The same layout as the 160-byte record of the PLC and hardware records.
using MoverSetState = MoverSetStateRecord;

using MoverMotionMode = uint16_t;
inline constexpr uint16_t kModeFree = 101;
inline constexpr uint16_t kModeOnTrack = 102;
inline constexpr uint16_t kModeJoiningTrack = 103;
inline constexpr uint16_t kModeLeavingTrack = 104;
inline constexpr uint16_t kModeExternalSetpoints = 105;
inline constexpr uint16_t kModeFreeRotated = 106;
inline constexpr uint16_t kModeOnTrackRotated = 107;
inline constexpr uint16_t kModeAdoptingTrackOrientation = 108;
inline constexpr uint16_t kModeBodeplot = 109;
inline constexpr uint16_t kModeCoupled = 110;

using CoordinateAssignment = uint16_t;
inline constexpr uint16_t kAssignKeep = 0;
inline constexpr uint16_t kAssignSingle = 1;
inline constexpr uint16_t kAssignPath = 2;
inline constexpr uint16_t kAssignExternal = 3;

// Zero fields of a pending record keep the current value.
struct MotionModeRecord {
    uint16_t mode = kModeFree;
    uint16_t xy = kAssignPath;
    uint16_t z = kAssignSingle;
    uint16_t a = kAssignSingle;
    uint16_t b = kAssignSingle;
    uint16_t c = kAssignPath;
    uint16_t resync = 0;
    bool operator==(const MotionModeRecord&) const = default;
};
static_assert(sizeof(MotionModeRecord) == 14);

inline constexpr MotionModeRecord kDefaultModeRecord{};
inline constexpr MotionModeRecord kEmptyModeRecord{0, 0, 0, 0, 0, 0, 0};

// 108 leaves the object as 107.
inline uint16_t ReportedMode(uint16_t mode) { return mode == kModeAdoptingTrackOrientation ? kModeOnTrackRotated : mode; }

using CDirection = uint16_t;

struct PathTarget {
    double x = 0.0;
    double y = 0.0;
    uint32_t partId = 0;
    double c = 0.0;
    RtSharedPtr<DynLimit> limit;
    uint8_t useOrientation = 0;
    uint16_t direction = kDirectionShortestWay;
    int32_t turns = 0;
};

using SingleCoordinateKind = uint16_t;
inline constexpr uint16_t kSingleAbsolute = 1;
inline constexpr uint16_t kSingleRelative = 2;
inline constexpr uint16_t kSingleVelocity = 3;
inline constexpr uint16_t kSingleHalt = 4;

struct SingleCoordinateCommand {
    double value = 0.0;
    int32_t referenceSystem = 0;
    uint16_t kind = kSingleAbsolute;
    RtSharedPtr<DynLimit> limit;
    uint16_t direction = kDirectionNonModulo;
    int32_t turns = 0;
};

struct PushCommand {
    double force = 0.0;
    double ramp = 0.0;
};

// {X, Y, part id, C}: the free position of a mover.
struct XycPosition {
    double x = 0.0;
    double y = 0.0;
    uint32_t partId = 0;
    double c = 0.0;
};

struct MotionResult {
    uint8_t accepted = 1;
    int32_t code = 0;
    StatusDetail detail{0, 0};

    static MotionResult Ok() { return {}; }
    static MotionResult Fail(int32_t code, StatusDetail detail) { return {0, code, detail}; }
};

// The position record of a track planner; NaN values and track id -1 off
// track.
struct TrackPositionState {
    double velocity;
    double acceleration;
    double position;
    int32_t trackId;
    uint8_t reserved[4];
    double extra;
};
static_assert(sizeof(TrackPositionState) == 40);

inline constexpr uint32_t kErrMotionWrongMode = 0x98118151u;
inline constexpr uint32_t kErrMotionBusy = 0x98118185u;
inline constexpr uint32_t kErrMotionLeavesWindow = 0x98118182u;
inline constexpr uint32_t kErrMotionTurnsWithNonModulo = 0x9811818Du;
inline constexpr uint32_t kErrMotionBadDirection = 0x98118F73u;
inline constexpr uint32_t kErrMotionBadForce = 0x98118148u;
inline constexpr uint32_t kErrMotionBadRamp = 0x98118140u;
inline constexpr uint32_t kErrMotionNoFeedback = 0x98118F51u;
inline constexpr uint32_t kErrMotionFrame = 0x98118192u;

// Detail of a command that found the wrong mode: 2 and the mode.
inline StatusDetail WrongModeDetail(uint16_t mode) { return {2u | (uint64_t(ReportedMode(mode)) << 32), 0}; }
