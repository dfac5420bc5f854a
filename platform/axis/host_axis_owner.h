// The owner of one axis's command executor, as an axis of the runtime's
// motion system would be one: it takes the requests that reach the axis
// (MoveAbsolute, MoveRelative, MoveModulo, MoveVelocity, MoveJog, Halt, Stop,
// ReversingSequence, GearIn and GearInPos (the master another axis of the
// object server), MC_DwellTime, MC_WaitForStableActualPosition, Home, the
// special commands and MC_ValveCharacterization), converts them, dispatches
// them to the command makers and runs the owner's cycle. Other axes of its
// task reach its command layer through its group port. The host's point-to-point axis is built on it,
// and so are the axis tests.
//
// Requests are found by type in a table of converters, and the converted
// records by command type in a table of makers: a new request type is one
// row in each (kHostRequestRows in host_axis_owner.cpp, the makers'
// table of the request layer).
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/requests/axis_interfaces.h"
#include "axis/requests/homing_parameters.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_unpacking.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/module/mc_logger.h"

// The parameters of an axis as its configuration gives them.
struct HostAxisParameters {
    DynamicLimits maxima{1000.0, 10000.0, 10000.0, 100000.0};
    // What #Default stands for, for every block.
    DynamicLimits defaults{100.0, 1000.0, 1000.0, 10000.0};
    PositionLimits limits{false, -1e9, 1e9};
    bool feedPositive = true;
    bool feedNegative = true;
    double moduloPeriod = 360.0;
    double moduloTolerance = 1e-9;
};

class HostAxisParameterProvider final : public AxisParameterProvider {
public:
    HostAxisParameters values;

    DynamicLimits GetMaxDynamics() override { return values.maxima; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return values.defaults; }
    PositionLimits GetPositionLimits() override { return values.limits; }
    bool IsFeedEnabledPositive() override { return values.feedPositive; }
    bool IsFeedEnabledNegative() override { return values.feedNegative; }
    double GetModuloPeriod() override { return values.moduloPeriod; }
    double GetModuloTolerance() override { return values.moduloTolerance; }
};

using HostHaltPayload = HaltPayload;

class HostAxisOwner;

// One request type the owner takes: its converter hands the record to the
// dispatcher through `HostAxisOwner::Dispatch`.
struct HostRequestRow {
    uint32_t type;
    HRESULT (*convert)(HostAxisOwner& owner, const QueuedRequest& request);
};

class HostAxisOwner : public AxisEnableQuery, public AxisSetpointProvider, public AxisGroupPort {
public:
    // The queue of buffered commands holds this many.
    static constexpr uint64_t kQueueLength = 10;

    HostAxisOwner(AxisParameterProvider& provider, McLogger& logger);
    HostAxisOwner(const HostAxisOwner&) = delete;
    HostAxisOwner& operator=(const HostAxisOwner&) = delete;

    bool IsEnabled() override { return enabled; }
    AxisState5 CurrentMotion() override;
    AxisStartPair CurrentPair() override;

    // Whether the owner takes requests of this type.
    static bool Takes(uint32_t type);
    // The drain of a motion object: converts and dispatches; a refused
    // request has its status completed. Does not complete the command.
    HRESULT Handle(IMcCommand* command);
    // Handle, then the command completed with the result.
    HRESULT Execute(IMcCommand* command);
    // The owner's cycle at `timeNs`; the set-point is also pinned.
    HRESULT Cycle(int64_t timeNs, AxisSetpoint* out);

    // For the converters: a converter that failed after storing the status
    // completes it, as a motion object does; else the record is checked and
    // run.
    HRESULT Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status);
    // A record another axis's command hands over, checked and run here.
    HRESULT DispatchRequest(AxisCommandRequest& record) override { return CheckAxisCommandRequest(context, record); }

    AxisParameterProvider& provider;
    McLogger& logger;
    AxisCommandExecutor executor;
    // The actual position, set-point state and homing drive of the axis,
    // where it has them; requests that need a missing one are refused.
    AxisCommandServices services;
    // The further settings of a Home request (its position is the request's).
    HomingParameters homing;
    AxisCommandContext context{};
    // Where requests that name other objects find them (the object server)
    // and the task whose Pex port their file jobs use.
    RequestContext requests;
    bool enabled = true;
};
