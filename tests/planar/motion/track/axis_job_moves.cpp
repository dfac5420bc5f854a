/*
 * Queues absolute moves on an axis job's processor for the track tests and keeps the status of the
 * latest one, so that its outcome can be read afterwards.
 */
#include "planar/motion/track/axis_job_moves.h"

#include <optional>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/moves/position_move_command.h"

namespace {

class OneSlotStatus final : public CommandStatus {
public:
    // The base constructor runs before slot_ is initialised, so it may keep this address but not
    // use it yet.
    OneSlotStatus() : CommandStatus(&slot_, false) {}
    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }
    StatusSlot slot_{kCommandInit, 0};
};

RtSharedPtr<OneSlotStatus>& LastStatus() {
    static RtSharedPtr<OneSlotStatus> status;
    return status;
}

}  // namespace

bool EnqueueAbsoluteMove(AxisJobProcessor& processor, double target, const AxisJobLimits& l) {
    MoveTargetSpec spec;
    spec.kind = kMoveTargetAbsolute;
    spec.value = target;
    spec.lowerLimit = -1e12;
    spec.upperLimit = 1e12;
    // Replaces the previous status, so the outcome of an earlier move can no longer be read.
    LastStatus() = MakeSharedInPlace<OneSlotStatus>();
    StatusRef ref{RtSharedPtr<CommandStatus>(LastStatus()), 0};
    RtSharedPtr<PositionMoveCommand> move = MakeShared<PositionMoveCommand>(
        ref, DynamicLimits{l.velocity, l.acceleration, l.deceleration, l.jerk}, std::nullopt, std::move(spec),
        std::nullopt);
    return processor.Executor().EnqueueCommand(move, 0) >= 0;
}

// Gives -1 before any move has been queued.
int32_t LastMoveState() { return LastStatus() ? LastStatus()->slot_.state : -1; }
int32_t LastMoveError() { return LastStatus() ? LastStatus()->slot_.errorId : 0; }
