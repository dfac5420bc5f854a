// Turns each collision-avoidance command of a legacy axis into at most one
// motion mode: checks the axis state, resolves dynamics against the NC axis
// and the gap against the group, builds the mode in its block and queues it.
#pragma once

#include <cstdint>

#include "axis/requests/request_records.h"
#include "legacy/axis/axis_event_state_machine.h"
#include "legacy/axis/ca_membership.h"
#include "legacy/axis/nc_dynamics_provider.h"
#include "legacy/modes/gear_in_pos_mode.h"
#include "legacy/modes/mode_blocks.h"
#include "runtime/commands/coupling_graph.h"

inline constexpr HRESULT kHrNotInCaGroup = Hr(0x98118170u);
inline constexpr HRESULT kHrAxisNotReady = Hr(0x98118151u);
inline constexpr HRESULT kHrBadGapMode = Hr(0x98118181u);
inline constexpr HRESULT kHrNoGroupStatus = Hr(0x98118F34u);
inline constexpr HRESULT kHrTrackModuloPresent = Hr(0x98118168u);
inline constexpr HRESULT kHrTrackLengthPresent = Hr(0x9811818Bu);
inline constexpr HRESULT kHrUnknownGroupJob = Hr(0x98118143u);
inline constexpr HRESULT kHrInvalidSyncMode = Hr(0x98118148u);  // a gear-in's sync mode other than 1, 2, 3

struct LegacyCommandContext {
    RtSharedPtr<AxisRefProxy> proxy;
    CaMembership* membership = nullptr;
    StateHistoryStore* history = nullptr;
    MotionModeManager* manager = nullptr;
    AxisEventStateMachine* fsm = nullptr;
    RtSharedPtr<TargetWindowMonitor> monitor;
    int64_t cycleTime = -1;
    NcAxisDynamicsProvider* dynamics = nullptr;
    RtSharedPtr<CouplingNode> couplingNode;
};

struct CommandPreconditions {
    uint8_t requireInOperation;
    int16_t bufferMode;
    uint8_t checkBufferMode;
    uint8_t requireGroup;
};
HRESULT CheckCommandPreconditions(LegacyCommandContext& c, const CommandPreconditions& flags);

// Default and Maximum markers replaced, each value cut to the maximum (a NaN
// on either side passes unchanged).
LimitSet ResolveDynamics(LegacyCommandContext& c, const LimitSet& dynamics);

struct CaGapSpecification {
    int32_t mode;  // 0 the group's, 1 Standard1D, 2 Fast1D, 3 none
    double gap;
};
struct ResolvedSettings {
    HRESULT result;
    CaMemberSettings settings;  // when result is 0
};
ResolvedSettings ResolveGroupTarget(LegacyCommandContext& c, const CaGapSpecification& gap);
double ReadSpacePeriod(LegacyCommandContext& c, bool useProxy, int32_t spaceId);

struct HandlerResult {
    HRESULT result;  // the rest only when 0
    RtSharedPtr<AxisMotionMode> mode;
    int16_t bufferMode;
    RtSharedPtr<MonitorToken> token;
    bool hasMode;
};

class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual HRESULT Check() = 0;
    virtual HRESULT Prepare() { return S_OK_; }
    virtual HandlerResult MakeMode() = 0;
    virtual HRESULT Finish() { return S_OK_; }
};
HRESULT RunCommandHandler(LegacyCommandContext& c, CommandHandler& handler);

// The master of a gear-in command as the command execution resolves it from
// the PLC's master reference.
class IGearInMaster {
public:
    virtual ~IGearInMaster() = default;
    // The master axis's node in the coupling graph (its node query).
    virtual RtSharedPtr<CouplingNode> QueryCouplingNode() = 0;
    virtual RtSharedPtr<IMasterStateReader> StateReader() = 0;
};

// The command records of the collision-avoidance commands, as the axis's
// command execution fills them (kinds of AxisCommandType).

struct AxisCommandRecord {
    int32_t kind;
    int16_t bufferMode;
    RtSharedPtr<CommandStatus> status;
    uint32_t index;
    CaGapSpecification gap;
    // Trigger error (kind 7): the value as sent.
    uint32_t errorCode;
    LimitSet dynamics;
    int32_t dynamicsSpaceId;
    // Moves.
    int32_t spaceId;
    double position;  // or the distance of a relative move
    uint16_t direction;
    int32_t extraTurns;
    bool monitorTarget;
    ValueSignal* valueInput;  // moved into the mode when given
    // Gear-in: the master, the generator kind, ratio, sync positions and
    // options, the direction mode of the sync reference (0 none, 1 positive,
    // 2 shortest, 3 negative) in the master's space, the dynamics of the
    // synchronisation and after it.
    IGearInMaster* master;
    int16_t syncKind;
    CouplingSetup coupling;
    uint16_t syncDirection;
    int32_t masterSpaceId;
    LimitSet syncDynamics;
    LimitSet afterSyncDynamics;
    bool publishDirection;
    int16_t jumpCheck;
    // Track activation: sub-kind 1 by the position transformation of a
    // component object (its id the track's space id; none: back to the
    // axis's own space), 2 by a reference object (the track's face, where
    // the reference lives, the NC's set minus actual position).
    uint16_t trackKind;
    IComponentObject* trackComponent;
    IAxis* trackObject;
    TrackTargetReference trackTarget;
    double positionOffset;
};

// Errors end the command through its status.
void DispatchAxisCommand(LegacyCommandContext& c, AxisCommandRecord& record);
// Group halt (38) and stop (39); others end the slot with 0x98118143.
void DispatchGroupCommand(LegacyCommandContext& c, const RtSharedPtr<GroupJobTicket>& ticket, uint32_t index);
