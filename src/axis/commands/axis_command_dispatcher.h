// The one entry of every single-axis command request: the command type
// selects a maker, and the maker runs through one gate (validate, check,
// create, admit, queue, apply). A refused request has its status completed
// with the error at once. The makers come with the per-command code; a type
// without one answers 0x98118143 like an unknown type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/companions/limit_motion.h"
#include "axis/requests/request_records.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrInvalidBufferMode = Hr(0x9811813Cu);

// Whether the axis can take commands now.
class AxisEnableQuery {
public:
    virtual ~AxisEnableQuery() = default;
    virtual bool IsEnabled() = 0;
    // A group has taken the axis over; false until a group side answers.
    virtual bool IsGroupControlled() { return false; }
};

struct CommandEntry {
    RtSharedPtr<AxisCommand> command;
    uint16_t bufferMode = 0;
    const char* blockName = "";
    bool skipStopCheck = false;
};

// A value-or-error; a success may queue nothing.
struct CreateResult {
    bool ok = true;
    HRESULT error = S_OK_;
    std::optional<CommandEntry> entry;

    static CreateResult Failed(HRESULT e) { return CreateResult{false, e, std::nullopt}; }
    static CreateResult Nothing() { return CreateResult{}; }
    static CreateResult Queue(CommandEntry e) { return CreateResult{true, S_OK_, std::move(e)}; }
};

class CommandMaker {
public:
    virtual ~CommandMaker() = default;                  // 0
    virtual HRESULT ValidateInputs() = 0;               // 1
    virtual HRESULT CheckPreconditions() { return S_OK_; }  // 2
    virtual CreateResult CreateCommand() = 0;           // 3
    virtual HRESULT Apply() = 0;                        // 4
};

struct AxisCommandContext;

// Room on the dispatcher's stack for one maker.
inline constexpr size_t kMakerStorageBytes = 1024;
using MakerBuilder = CommandMaker* (*)(void* storage, AxisCommandContext& context, AxisCommandRequest& request);

struct MakerTableEntry {
    int32_t commandType;
    MakerBuilder build;
};
struct MakerTable {
    const MakerTableEntry* entries = nullptr;
    size_t count = 0;

    MakerBuilder Find(int32_t type) const;
};

class ActualPositionSource;
class AxisStateReader;
class HomingDrive;
struct HydraulicAxisServices;

// A group job as the axis handles it: the payload (coordinated/group/
// group_jobs.h, opaque here; the setpoint sources of a coordinated-motion
// group are such payloads) and the status slot through which the axis
// answers (the status may be empty). A ticket with its index unpacks into it.
struct GroupJobPayload;
class GroupJobTicket;
struct AxisSetpointSourceRequest {
    RtSharedPtr<GroupJobPayload> source;
    RtSharedPtr<CommandStatus> status;
    uint32_t statusSlot = 0;
};

// Position limits an axis reports to its group.
struct AxisPositionRange {
    double minimum;
    double maximum;
};

// The axis's group link: what a coordinated-motion group asks of a member
// axis, and the command layer of another axis in the same task for the
// requests a command makes there (the client axes of a valve
// characterisation). An axis that takes no part in groups keeps the
// refusing defaults.
class AxisGroupPort {
public:
    // The 16-bit axis state the group reads (1, 2, 4, 8, 11 to 13 matter).
    virtual uint16_t GetAxisState() { return 0; }  // 1
    // True when the axis may be coupled to or released from a group now.
    virtual bool IsReadyForGroup() { return false; }  // 2
    // Posts a job for the axis's next command drain, which hands it to
    // HandleGroupJob with the status index; an axis without a ring (or with a
    // full one) drops it.
    virtual void SubmitGroupJob(const RtSharedPtr<GroupJobTicket>&, uint32_t /*statusIndex*/) {}  // 3
    // A group job handled at once; the axis answers through the request's
    // status (the coordinated-motion group calls this directly).
    virtual int32_t HandleGroupJob(const AxisSetpointSourceRequest&) { return kHrCommandNotSupported; }  // 4
    // True when the axis's newest setpoint has no velocity and acceleration.
    virtual bool IsAtRest() { return false; }  // 5
    virtual HRESULT GetDefaultDynamics(DynamicLimits*) { return kHrCommandNotSupported; }  // 6
    virtual HRESULT GetMaximumDynamics(DynamicLimits*) { return kHrCommandNotSupported; }  // 7
    virtual HRESULT GetPositionLimits(AxisPositionRange*) { return kHrCommandNotSupported; }  // 8
    virtual HRESULT DispatchRequest(AxisCommandRequest& request) = 0;

protected:
    ~AxisGroupPort() = default;
};

// What some commands read of their axis beyond the executor; each may be
// absent, and a command that needs an absent one is refused.
struct AxisCommandServices {
    ActualPositionSource* actualPosition = nullptr;
    AxisStateReader* states = nullptr;
    HomingDrive* homing = nullptr;
    // The axis's limit motion, shared by MC_LimitMotion and MC_LoadControl.
    RtSharedPtr<LimitMotion> limitMotion;
    // A hydraulic axis's reference velocity and parameter block.
    HydraulicAxisServices* hydraulic = nullptr;
};

// The per-axis object the dispatcher runs on; it owns nothing.
struct AxisCommandContext {
    McLogger* logger;
    AxisCommandExecutor* executor;
    AxisEnableQuery* enable;
    AxisParameterProvider* provider;
    MakerTable makers;
    // The execution cycle the coupling commands plan with.
    int64_t cycleTime = 1000000;
    // The axis's node in the coupling graph; without one a coupling command
    // links nothing.
    RtSharedPtr<CouplingNode> couplingNode;
    AxisCommandServices* services = nullptr;
};

// Places a maker of type M in the dispatcher's storage.
template <class M>
CommandMaker* BuildMaker(void* storage, AxisCommandContext& context, AxisCommandRequest& request) {
    static_assert(sizeof(M) <= kMakerStorageBytes && alignof(M) <= 16);
    return ::new (storage) M(context, request);
}

HRESULT CheckCommandAllowed(AxisCommandContext& context, bool skipStopCheck, uint16_t bufferMode,
                            const char* blockName);
HRESULT RunAxisCommand(AxisCommandContext& context, CommandMaker& maker);
// Never raises for a refused command.
HRESULT CheckAxisCommandRequest(AxisCommandContext& context, AxisCommandRequest& request);

// The status reference a record of a known type carries; null otherwise.
StatusRef* StatusOfRequest(AxisCommandRequest& request);
// #Maximum or 1e303 to the upper limit, then #MaximumNegative or -1e303 to
// the lower one; only the absolute alternative.
void SubstitutePositionTarget(PositionTarget& target, const PositionLimits& limits);
// "MC_PhasingAbsolute", "MC_PhasingRelative", "MC_HaltPhasing", "MC_Phasing".
const char* PhasingBlockName(uint16_t mode);
