/*
 * Repeats the axis's current motion as the set-point in each cycle and ends on a change of the
 * trigger value. The last value seen is seeded by the constructor, so a value equal to it does not
 * end the hold.
 */
#include "axis/commands/holding/bode_hold_command.h"

BodeHoldCommand::BodeHoldCommand(StatusRef status, AxisStateReader& reader, RtOptional<uint8_t> lastTrigger,
                                 BodeTriggerSource trigger)
    : AxisCommandBase(std::move(status)), reader_(reader), last_(lastTrigger), trigger_(std::move(trigger)) {}

AxisSetpointResult BodeHoldCommand::Evaluate(int64_t t) {
    const LimiterState s = reader_.CurrentMotion();
    bool done = false;
    if (trigger_) {
        const RtOptional<uint8_t> value = trigger_();
        // With 1 as the last value, another 1 is ignored, a 0 is stored without ending the hold,
        // and the next 1 ends it.
        if (value.Engaged() && (!last_.Engaged() || last_.Value() != value.Value())) {
            last_ = value;
            done = value.Value() != 0;
        }
    }
    return AxisSetpointResult::Of(AxisSetpoint::Motion(s.velocity, s.acceleration, s.position, t, 0.0), done);
}

HRESULT BodeHoldCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    return modified ? kHrHoldNotModifiable : S_OK_;
}
