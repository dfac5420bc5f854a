// The group's side of frame tracking: owns the frame-tracking generator
// while tracking runs, starts it from a tracking job (preparation task),
// shifts the group's motion state by the generator's offset every execution
// cycle, reports synchronisation through the tracking command's status and
// hands the accumulated offset to the planner so that it stays small.
#pragma once

#include <atomic>
#include <cstdint>

#include "coordinated/group/tracking/frame_tracking_generator.h"
#include "motion/states/chart_frame_offset.h"
#include "motion/states/motion_state.h"
#include "motion/states/position_set.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/services/mutex_handle.h"

// The motion state has no chart.
inline constexpr HRESULT kHrTrackingNoChart = Hr(0x98118153u);

// A job starts, restarts or (without source) ends tracking.
using TrackingJob = TrackingStartRequest;

// Where the tool stood at an execution cycle.
struct TrackingSample {
    int64_t time;
    double x;
    double y;
    double z;
};

class TrackingController {
public:
    TrackingController() = default;
    ~TrackingController();
    TrackingController(const TrackingController&) = delete;
    TrackingController& operator=(const TrackingController&) = delete;

    // Preparation task.
    void Reset();
    // Without a generator and without a source the job completes at once
    // and `coordinateTransform` is emptied; on a started tracking it is the
    // chart's transform of the tracking frame.
    void Start(const TrackingJob& job, RtSharedPtr<ChartFrameOffset>& coordinateTransform);
    // Execution task, every cycle. `result` is that of shifting the state;
    // a failing update fails the command and goes to the error callback.
    void ApplyToState(HRESULT& result, int64_t time, CMotionState& state, double timeScale,
                      const PositionSet* reference);
    // Execution task, under the planner mutex: the commanded offset, which
    // the caller takes into its coordinate transform and its planned jobs.
    Vec3 TakeDisplacement();

    void SetErrorCallback(RtCallable<void(HRESULT)> callback) { m_errorCallback = std::move(callback); }
    void SetChart(RtSharedPtr<CMcsChart> chart) { m_chart = std::move(chart); }

    bool Synchronised() const { return m_synchronised != 0; }
    // Not synchronised, or holding a source that is not complete.
    bool MotionPending();
    bool Tracking() const { return m_active.load(std::memory_order_acquire); }
    const FrameTrackingGenerator* Generator() const { return m_generator.Get(); }
    // The catch-up still to go (-1 when unknown, 0 when idle or synchronised).
    double RemainingTime() const;
    double RemainingDistance() const;

    // The exchange of the tool position, exposed for its own tests.
    void PublishSample(const TrackingSample& sample);
    TrackingSample TakeNewestSample();

private:
    void ReleaseStatus(int32_t state, HRESULT error);
    bool GeneratorMayEnd() const;

    RtSharedPtr<FrameTrackingGenerator> m_generator;
    RtSharedPtr<CommandStatus> m_status;
    uint8_t m_synchronised = 1;
    RtCallable<void(HRESULT)> m_errorCallback;
    RtSharedPtr<CMcsChart> m_chart;
    std::atomic<uint32_t> m_sampleIndex{0x0404};
    TrackingSample m_samples[3] = {};
    MutexHandle m_mutex{};
    // Mirrors whether m_generator is set, so that the idle cycle reads it
    // without the mutex and without a torn handle.
    std::atomic<bool> m_active{false};
};
