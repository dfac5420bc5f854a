// The mover's command dispatcher: each command checked through its view,
// logged, tied to a callback status and handed to the core. The result says
// only whether the command was taken; its outcome travels in its feedback.
#pragma once

#include <cstdint>

#include "planar/mover/planar_mover_core.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/objects/mc_object_base.h"

namespace mover_command {
inline constexpr uint32_t kEnable = 4113, kDisable = 4114, kReset = 4116, kTriggerError = 4118;
}

class MoverCommandHandler {
public:
    MoverCommandHandler(LogPrefixAdapter& logger, PlanarMoverCore& core) : logger_(logger), core_(core) {}

    // Unknown types: 0x98118143, nothing logged.
    void ExecuteMoverCommand(int32_t* result, const McCommandRequest& request);

private:
    void TriggerError(const McCommandRequest& request, const uint8_t* payload, const CommandRef& command);

    LogPrefixAdapter& logger_;
    PlanarMoverCore& core_;
};
