// The group's path planning: the planner in use (segment-blend or buffered),
// the sixteen dynamic-limit variants of the member axes, the position limits,
// the override ramp and the evaluated state. The preparation task turns path
// elements into items here and plans them; the execution task evaluates the
// active job every cycle under the ramp and writes the group's setpoints.
#pragma once

#include <algorithm>

#include <cstdint>

#include "coordinated/group/core/group_planning.h"
#include "coordinated/group/pathing/group_tracking_adapter.h"
#include "coordinated/group/pathing/override_ramp.h"
#include "coordinated/group/state_set.h"
#include "coordinated/planning/buffered_path_planner.h"
#include "coordinated/planning/segment_blend_path_planner.h"
#include "coordinated/planning/superposition_path_planner.h"
#include "runtime/services/mutex_handle.h"

inline constexpr uint16_t kPlannerSegmentBlend = 0;
inline constexpr uint16_t kPlannerSuperposition = 1;
inline constexpr uint16_t kPlannerBuffered = 0x2112;

inline constexpr HRESULT kHrHostNoChart = Hr(0x98118F4Bu);
inline constexpr HRESULT kHrHostPlannerBusy = Hr(0x98110712u);
inline constexpr HRESULT kHrHostSelector = Hr(0x9811070Bu);
inline constexpr HRESULT kHrHostNoDefaultPlanner = Hr(0x9811819Cu);
inline constexpr HRESULT kHrHostUnsupported = Hr(0x98118143u);
inline constexpr HRESULT kHrHostTrackingLimits = Hr(0x98118140u);
inline constexpr uint32_t kDynLimitVariants = 16;

// The velocity, acceleration, deceleration and jerk bits of a variant index.
uint32_t ExplicitDynamicsIndex(double v, double a, double d, double j);

class GroupPlannerHost final : public IGroupPlanning {
public:
    GroupPlannerHost(McLogger* logger, MutexHandle* plannerMutex);
    ~GroupPlannerHost() override;
    GroupPlannerHost(const GroupPlannerHost&) = delete;
    GroupPlannerHost& operator=(const GroupPlannerHost&) = delete;

    // ---- Execution task: configuration and cycle ----
    HRESULT ConfigurePlanner(const GroupLayout& layout);
    HRESULT SetPlannerDynamics(const DynamicLimits* defaults, const DynamicLimits* maxima, uint32_t count);
    void SetPositionLimits(const GroupPositionLimit* limits, uint32_t count);
    HRESULT StartPlanner(int64_t now, const PositionSet& start, uint16_t selector, const PathPlannerSettings& settings,
                         double rampTime);
    HRESULT SelectPlanner(uint16_t selector);
    HRESULT EvaluatePathCycle(int64_t now);

    // ---- Preparation task: path elements and commands ----
    // The combined limit and the maximum-dynamics variant of a move or blend.
    HRESULT PreparePathDynamics(const PathElementRef& element, RtSharedPtr<DynLimit>& combined,
                                RtSharedPtr<DynLimit>& maximum);
    HRESULT AppendPathMove(const PathElementRef& element, const StatusRef& status);
    HRESULT AppendPathBlend(const PathElementRef& element, const StatusRef& status);
    HRESULT AppendDwell(const PathElementRef& element, const StatusRef& status);
    HRESULT AppendBlocker(const PathElementRef& element, const StatusRef& status);
    HRESULT RequestPathHalt(const StatusRef& status, double deceleration, double jerk);
    void SetCoordinateTransform(const Frame3x4& frame, const StatusRef& status);
    bool ReleaseBlocker(uint32_t blockerId);

    // Starts, restarts or (without source) ends tracking; a job with a source
    // and an unusable limit box completes with kHrHostTrackingLimits.
    void StartTracking(const TrackingStartRequest& job);

    // Another tracking in place of the controller (null: the controller again).
    void SetTracking(IGroupTracking* tracking) { tracking_ = tracking ? tracking : &tracker_; }
    ControllerGroupTracking& Tracker() { return tracker_; }

    // ---- IGroupPlanning ----
    HRESULT StartPlanning(const GroupPlanningStart& start) override;
    void AbortAll(int32_t errorId) override;
    HRESULT SetAxisLimits(const GroupAxisLimits& limits) override;
    HRESULT EvaluatePath(int64_t time, AxisSetpointEntry* entries, uint32_t count) override;
    HRESULT ProcessCommands() override;
    bool MotionPending() override { return !jobInfo_.idle || tracking_->MotionPending(); }
    uint32_t GetJobInfoList(GroupJobRecord* records, uint32_t capacity) override;
    void SetOverride(double value, bool settleNow) override;
    bool OverrideHeld() override { return false; }
    void SetPlannerFlags(const uint8_t (&flags)[5]) override;
    const GroupPlanningStatus& Status() override { return status_; }

    // ---- views ----
    const OverrideRamp& Ramp() const { return ramp_; }
    const CMotionState& State() const { return motionState_; }
    const StateSet& States() const { return stateSet_; }
    const JobInfo& ActiveJobInfo() const { return jobInfo_; }
    uint16_t Selector() const { return selector_; }
    bool UsesDefaultPlanner() const { return bool(blend_); }
    // The corner blend segment the default planner builds (0 without it).
    uint16_t BlendSegmentKind() const { return blend_ ? blend_->Settings().segmentKind : 0; }
    const RtSharedPtr<DynLimit>& Variant(uint32_t i) const { return variants_[i]; }
    const RtSharedPtr<ChartFrameOffset>& CoordinateTransform() const { return transform_; }

private:
    // The planner in use, whichever variant it is.
    HRESULT PlannerEvaluate(CMotionState& state, double t);
    bool PlannerStanding();
    JobInfo PlannerJobInfo();
    bool PlannerResetTimeBase();
    HRESULT PlannerEnqueue(RtSharedPtr<IPathItem> item);
    void PlannerAbortAll(int32_t errorId, const PositionSet& standstill);
    HRESULT SetUpVariant(uint32_t i);
    void ReleasePlanners();
    // Starts the pending ramp so that the composed motion keeps every
    // coordinate's maxima over it; false (start held) when none does yet.
    bool StartRampWithinMaxima(double t);
    bool RampHolds(const OverrideRamp& ramp);
    bool CompositionHolds(const OverrideRampSample& s);
    bool PreviewSequence(double time);

    static constexpr uint64_t kPlannerBlock =
        std::max({sizeof(PooledRefCountBlock<SegmentBlendPathPlanner>), sizeof(PooledRefCountBlock<BufferedPathPlanner>),
                  sizeof(PooledRefCountBlock<SuperpositionPathPlanner>)}) +
        64;

    McLogger* logger_;
    MutexHandle* plannerMutex_;
    FixedBlockPoolOf<1, (kPlannerBlock + 7) / 8 * 8> plannerPool_;
    FixedBlockPoolOf<20, 1024> limitPool_;
    FixedBlockPoolOf<10, 512> itemPool_;
    uint8_t plannerFlags_[5] = {};
    PathPlannerOptions options_;
    StateDescriptor mcsDescriptor_;
    int64_t timeOrigin_ = 0;
    OverrideRamp ramp_;
    // Each coordinate's maxima (MCS, then additional axes) and the execution
    // cycle, for the ramp's check; the preview state it reads the path into.
    DynamicLimits maxima_[kMaxGroupCoordinates] = {};
    uint32_t maximaCount_ = 0;
    double cycleTime_ = 0.001;
    CMotionState preview_;
    // A ramp whose start is held, and when it is tried again.
    uint8_t rampHeld_ = 0;
    double rampRetryAt_ = 0;
    // The unknown stretch's allowance in the check (1, or 1.01 out of rate 0).
    double rampUnknownSlack_ = 1.0;
    RtSharedPtr<DynLimit> variants_[kDynLimitVariants];
    RtSharedPtr<PathPositionLimits> positionLimits_;
    RtSpinLock limitsLock_{};
    RtSharedPtr<SegmentBlendPathPlanner> blend_;
    RtSharedPtr<SuperpositionPathPlanner> super_;
    // The one of the two above in use.
    RtSharedPtr<PathPlannerBase> base_;
    RtSharedPtr<BufferedPathPlanner> buffered_;
    uint16_t selector_ = kPlannerSegmentBlend;
    CMotionState motionState_;
    StateSet stateSet_;
    PositionSet positionSet_;
    JobInfo jobInfo_ = IdleJobInfo();
    double pathVelocity_ = 0;
    int64_t lastEvalTime_ = 0;
    double speedFactor_ = 1.0;
    uint32_t correctionCounter_ = 0;
    RtSharedPtr<ChartFrameOffset> transform_;
    StatusRef haltStatus_;
    uint8_t haltPending_ = 0;
    RtSpinLock haltLock_{};
    ControllerGroupTracking tracker_;
    IGroupTracking* tracking_ = &tracker_;
    GroupPlanningStatus status_;
};
