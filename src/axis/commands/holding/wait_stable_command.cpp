/*
 * Holds a target position and completes once the actual position has stayed inside the tolerance
 * window for the wait duration. Evaluate measures the distance, checks the time-out, publishes the
 * window flag and then times the stay. Leaving the window discards the time gathered so far.
 */
#include "axis/commands/holding/wait_stable_command.h"

#include <cmath>

namespace {
namespace wait_stable_detail {

bool AtRest(double velocity, double acceleration) {
    return std::fabs(velocity) <= kRestTolerance && std::fabs(acceleration) <= kRestTolerance;
}

}  // namespace wait_stable_detail
}  // namespace

WaitStableCommand::WaitStableCommand(StatusRef status, const WaitStableSetup& setup, ActualPositionSource& actual,
                                     double position)
    : AxisCommandBase(std::move(status)), setup_(setup), actual_(actual), target_(position) {}

HRESULT WaitStableCommand::OnStart(const AxisState5& s) {
    startTime_ = s.time;
    startOffset_ = s.offset;
    // The held set-point has velocity 0, so a start from a moving state is refused and the target
    // is left unchanged.
    if (!wait_stable_detail::AtRest(s.velocity, s.acceleration)) return kHrStandstillNotAtRest;
    target_ = s.position;
    return S_OK_;
}

void WaitStableCommand::PushInWindow(bool inside) {
    // Only a change of the flag reaches the status, which must be of the matching class for the
    // cast to hold.
    if (inside == inWindow_) return;
    inWindow_ = inside;
    CommandStatus* s = Status();
    if (s && s->ClassFlag() == kStatusClassWaitStable) {
        static_cast<WaitStableStatus*>(s)->RecordData().output = inside ? 1u : 0u;
        s->OnInfoChanged();
    }
}

AxisSetpointResult WaitStableCommand::Evaluate(int64_t t) {
    const double d = actual_.ActualPosition();
    const bool inside = std::fabs(target_ - d) <= setup_.positionTolerance;
    // The time-out is tested only outside the window: with 5 s set, 5.1 s fails outside, while a
    // stay inside may still run to its end.
    if (!inside && std::isfinite(setup_.timeoutDuration) &&
        setup_.timeoutDuration < double(t - startTime_) / 1e9 - startOffset_) {
        if (CommandStatus* s = Status()) s->Complete(kHrWaitTimedOut, StatusSlotIndex());
        return AxisSetpointResult::Failed(kHrWaitTimedOut);
    }
    PushInWindow(inside);
    // Stands for being outside the window, below any wait duration from 0 up. A duration of 0 is
    // met in the first cycle inside.
    double e = -1.0;
    if (inside) {
        if (!entered_) {
            entered_ = true;
            entryTime_ = t;
        }
        e = double(t - entryTime_) / 1e9;
    } else {
        entered_ = false;
    }
    const double w = setup_.waitDuration;
    bool done = e >= w - 1e-12;
    // A second, relative tolerance absorbs rounding in long waits: for 10 s it is about 1e-9 s.
    if (!done && w != INFINITY && e != -INFINITY) done = e >= w - std::fabs((w + e) * 5e-11);
    return AxisSetpointResult::Of(AxisSetpoint::Motion(0.0, 0.0, target_, t, 0.0), done);
}

HRESULT WaitStableCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    if (!modified) return S_OK_;
    // A new target is accepted only at rest; the next Evaluate measures the window from it.
    if (!wait_stable_detail::AtRest(modified->velocity, modified->acceleration)) return kHrStandstillNotAtRest;
    target_ = modified->position;
    return S_OK_;
}

std::optional<double> WaitStableCommand::GetTargetPosition() const {
    if (!std::isfinite(target_)) return std::nullopt;
    return target_;
}
