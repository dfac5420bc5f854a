// What the planner host needs of frame tracking: reset at every start, the
// per-cycle shift of the evaluated state, tracking starts, the stop request
// of a halt and the displacement it takes into the planned motion. The host
// runs on the tracking controller (`ControllerGroupTracking`); a group that
// tracks nothing can run on `NoGroupTracking`.
#pragma once

#include "coordinated/group/commands/composite_statuses.h"
#include "coordinated/group/tracking/frame_tracking_generator.h"
#include "motion/states/chart_frame_offset.h"
#include "motion/states/motion_state.h"
#include "motion/states/position_set.h"

class IGroupTracking {
public:
    virtual ~IGroupTracking() = default;
    virtual void Reset() = 0;
    virtual void SetChart(RtSharedPtr<CMcsChart> chart) = 0;
    // A generator is held (tracking runs).
    virtual bool Tracking() const = 0;
    // Synchronised and nothing left that a new planner could cut short.
    virtual bool AllowsPlannerChange() const = 0;
    virtual HRESULT ApplyToState(int64_t time, CMotionState& state, double timeScale,
                                 const PositionSet& reference) = 0;
    virtual Vec3 TakeDisplacement() = 0;
    // Starts, restarts or (without source) ends tracking; a start sets the
    // transform to the tracking frame's.
    virtual void Start(const TrackingStartRequest& job, RtSharedPtr<ChartFrameOffset>& transform) = 0;
    // A start without source: ends tracking; idle, it empties the transform.
    virtual void RequestStop(const StatusRef& status, RtSharedPtr<ChartFrameOffset>& transform) = 0;
    // Still catching up, or following a frame that never completes.
    virtual bool MotionPending() = 0;
};

class NoGroupTracking final : public IGroupTracking {
public:
    void Reset() override {}
    void SetChart(RtSharedPtr<CMcsChart>) override {}
    bool Tracking() const override { return false; }
    bool AllowsPlannerChange() const override { return true; }
    bool MotionPending() override { return false; }
    HRESULT ApplyToState(int64_t, CMotionState&, double, const PositionSet&) override { return S_OK_; }
    Vec3 TakeDisplacement() override { return {0, 0, 0}; }
    void Start(const TrackingStartRequest& job, RtSharedPtr<ChartFrameOffset>& transform) override {
        if (!job.source) transform.Reset();
        if (job.status) job.status->Complete(job.source ? kHrCommandNotSupported : 0, 0);
    }
    void RequestStop(const StatusRef& status, RtSharedPtr<ChartFrameOffset>& transform) override {
        transform.Reset();
        if (status.status) status.status->SetState(kCommandDone, 0, status.slot);
    }
};
