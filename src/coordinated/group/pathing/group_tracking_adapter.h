// The planner host's frame tracking on the tracking controller: the seam's
// calls go to the controller it owns; a halt's stop request is a start
// without source that keeps the stored limits.
#pragma once

#include "coordinated/group/pathing/group_tracking_seam.h"
#include "coordinated/group/tracking/tracking_controller.h"

class ControllerGroupTracking final : public IGroupTracking {
public:
    // A tracking failure fails the tracking command, not the group: the
    // error callback does nothing until an owner sets its own.
    ControllerGroupTracking();

    TrackingController& Controller() { return controller_; }
    const TrackingController& Controller() const { return controller_; }
    void SetErrorCallback(RtCallable<void(HRESULT)> callback) { controller_.SetErrorCallback(std::move(callback)); }

    void Reset() override { controller_.Reset(); }
    void SetChart(RtSharedPtr<CMcsChart> chart) override { controller_.SetChart(std::move(chart)); }
    bool Tracking() const override { return controller_.Tracking(); }
    bool AllowsPlannerChange() const override;
    HRESULT ApplyToState(int64_t time, CMotionState& state, double timeScale, const PositionSet& reference) override;
    Vec3 TakeDisplacement() override { return controller_.TakeDisplacement(); }
    void Start(const TrackingStartRequest& job, RtSharedPtr<ChartFrameOffset>& transform) override {
        controller_.Start(job, transform);
    }
    void RequestStop(const StatusRef& status, RtSharedPtr<ChartFrameOffset>& transform) override;
    bool MotionPending() override { return controller_.MotionPending(); }

private:
    TrackingController controller_;
};
