#include "coordinated/group/pathing/group_tracking_adapter.h"

#include <limits>

ControllerGroupTracking::ControllerGroupTracking() {
    controller_.SetErrorCallback([](HRESULT) {});
}

// The generator's handle is read only while the controller says it holds
// one: the preparation task sets it before and drops it after that flag, and
// the execution task preempts it.
bool ControllerGroupTracking::AllowsPlannerChange() const {
    if (!controller_.Synchronised()) return false;
    if (!controller_.Tracking()) return true;
    const FrameTrackingGenerator* generator = controller_.Generator();
    TrackingFrameSource* source = generator ? generator->Source() : nullptr;
    return !source || source->IsComplete();
}

HRESULT ControllerGroupTracking::ApplyToState(int64_t time, CMotionState& state, double timeScale,
                                              const PositionSet& reference) {
    HRESULT result = S_OK_;
    controller_.ApplyToState(result, time, state, timeScale, &reference);
    return result;
}

void ControllerGroupTracking::RequestStop(const StatusRef& status, RtSharedPtr<ChartFrameOffset>& transform) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    TrackingStartRequest stop;
    // The controller reports on slot 0 of the status it holds.
    if (status.status)
        stop.status = status.slot == 0 ? status.status
                                       : RtSharedPtr<CommandStatus>(MakeShared<ForwardingCommandStatus>(status));
    stop.limitMode = kTrackingLimitsUnscaled;
    stop.offsetMode = kTrackingOffsetNoJump;
    stop.limits = LimitBox{nan, nan, nan, nan, nan, nan};
    controller_.Start(stop, transform);
}
