// The mover's command dispatcher: each command checked through its view,
// logged, tied to a callback status and handed to the core or its motion
// object. The result says only whether the command was taken; its outcome
// travels in its feedback.
#pragma once

#include <cstdint>
#include <cstring>

#include "motion/dynlimits/container_dyn_limit.h"
#include "planar/common/callback_command_status.h"
#include "planar/common/recorded_sequences.h"
#include "planar/mover/commands/mover_axis_requests.h"
#include "planar/mover/planar_mover_core.h"
#include "planar/mover/motion/mover_track.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/objects/mc_object_base.h"

namespace mover_command {
inline constexpr uint32_t kEnable = 4113, kDisable = 4114, kReset = 4116, kSetPosition = 4117, kTriggerError = 4118,
                          kStartExternal = 4120, kStopExternal = 4160, kMoveToPosition = 4167, kHalt = 4173,
                          kMoveX = 4201, kMoveY = 4202, kMoveZ = 4203, kMoveA = 4204, kMoveB = 4205, kMoveC = 4206,
                          kCoupleTo = 4213, kDecouple = 4214, kPushX = 4215,
                          kAddToGroup = 4107, kRemoveFromGroup = 4108;
// On and off tracks (mover_track_commands.cpp).
inline constexpr uint32_t kJoinTrack = 4162, kLeaveTrack = 4163, kGearInPosOnTrackWithMasterMover = 4176,
                          kAdoptTrackOrientation = 4181, kGearInPosOnTrack = 4185, kLeaveSystemAt = 4198,
                          kMoveOnTrackVelocity = 4207, kHaltOnTrack = 4208, kMoveOnTrack = 4212,
                          kStartAxisSetpointGeneration = 4259;
}

struct AxisCommandRequest;
class IMasterAxis;

inline constexpr Guid kIidPlanarMoverPart = GuidFrom("33DAE4A4-B264-4A8C-AE59-93786B9DD06A");

// The mover's core for another mover's commands (coupling).
class IPlanarMoverPart : public IComponentBase {
public:
    virtual PlanarMoverCore* GetMoverCore() = 0;

protected:
    ~IPlanarMoverPart() = default;
};

// A field of a command record whose view has checked its size.
template <class T>
T RecordField(const uint8_t* record, uint32_t offset) {
    T v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// The constraint at a command's dynamics offset: none for an offset of 0 or
// the record's size; an offset inside the fixed part or a descriptor running
// past the record 0x98118FE3, nothing read (the command's result, the
// command left untouched); an invalid limit 0x98118140.
inline constexpr HRESULT kHrDynamicsOutside = Hr(0x98118FE3u);
DynLimitResult ReadCommandDynamics(const uint8_t* record, uint32_t size, uint32_t fixedSize, uint32_t offset);

class MoverCommandHandler final : public IPlanarCommandHandler {
public:
    MoverCommandHandler(LogPrefixAdapter& logger, PlanarMoverCore& core);

    void SetObjectServer(IObjectServer* server) { server_ = server; }
    // Held by the component from SAFEOP to OP on; the axis-style commands'
    // checks go through it.
    void SetLegacyNcAccess(ITaskPexPort* access) { legacyNc_ = access; }
    ITaskPexPort* LegacyNcAccess() const { return legacyNc_; }

    // Unknown types: 0x98118143, nothing logged.
    void ExecuteMoverCommand(int32_t* result, const McCommandRequest& request);
    // What the recorded sequences replay through.
    void Execute(int32_t* result, const McCommandRequest& request) override { ExecuteMoverCommand(result, request); }
    // A type outside the axis-style table 0x98118143; a failure is also the
    // result, and it is written into the command's feedback.
    void ExecuteAxisCommand(int32_t* result, const McCommandRequest& request);
    // To the axis of the track planner's axis setpoint generation job;
    // 0x98118151 when the mover runs none.
    int32_t DispatchAxisRequest(AxisCommandRequest& record);

private:
    void TriggerError(const uint8_t* payload, const CommandReply& reply);
    void StateCommand(uint32_t type, const uint8_t* record, const CommandRef& command);
    void MotionCommand(uint32_t type, const uint8_t* record, uint32_t size, const CommandRef& command);
    void LogMotionCommand(uint32_t type, const uint8_t* record);
    void CoupleTo(uint32_t masterId, const CommandRef& command);
    // The track command types; false for any other type.
    bool TrackCommand(int32_t* result, const McCommandRequest& request, uint32_t type);
    // The track of a command: id 0 with zeroAllowed leaves it empty; a track
    // that does not resolve or is not Enabled finishes the command (false).
    // Ids 0 name the mover's current track; false when one fails (the
    // command is finished).
    bool ResolveCommandTrackList(const uint8_t* ids, uint32_t count, const CommandRef& command,
                                 RtVector<RtSharedPtr<IRouteTrack>>& out);
    void GearInWithMasterMover(const uint8_t* record, const CommandReply& reply);
    void LeaveSystemAt(const uint8_t* record, const CommandReply& reply);
    void GearInWithMasterAxis(const uint8_t* record, const CommandReply& reply);
    // The track list (count at `countAt`, ids behind it) and the slave sync
    // track; false when one fails (the command is finished).
    bool ResolveGearInPath(const uint8_t* record, uint32_t countAt, const RtSharedPtr<IMoverTrack>& slaveTrack,
                           GearInOnTrackCommand& cmd);
    // The axis behind `oid`'s IAxis as a gear-in master: 0 or 0x98118169
    // (no axis, or one that cannot be coupled now).
    int32_t ResolveMasterAxis(uint32_t oid, RtSharedPtr<IMasterAxis>& out);
    // A parameter of another object (or this mover) through the server: 0
    // or the read's code; 0x98118148 when the object is not there.
    int32_t ReadObjectParameter(uint32_t oid, uint32_t pid, void* data, uint32_t size);
    bool ResolveCommandTrack(uint32_t id, bool zeroAllowed, const CommandRef& command, char (&name)[32],
                             RtSharedPtr<IMoverTrack>& out);

    LogPrefixAdapter& logger_;
    PlanarMoverCore& core_;
    IObjectServer* server_ = nullptr;
    ITaskPexPort* legacyNc_ = nullptr;
};
