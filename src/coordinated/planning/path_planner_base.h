// The common base of the path planners: the item queue, the ring of planned
// jobs with the active and the idle job, the time base, settings, options and
// the object pools; configuration, queueing, the per-cycle planning of items
// into jobs, blocker release and the standstill query. How jobs are joined,
// evaluated, aborted and halted is each variant's.
#pragma once

#include <cstdint>

#include "coordinated/group/commands/composite_statuses.h"
#include "coordinated/planning/job_sequence.h"
#include "coordinated/planning/path_item_queue.h"
#include "coordinated/planning/path_segment_build.h"

class McLogger;

inline constexpr HRESULT kHrPlannerEmptyItem = Hr(0x98118F4Au);
inline constexpr HRESULT kHrPlannerBadArgument = Hr(0x98118148u);
inline constexpr HRESULT kHrBufferModeRefused = Hr(0x9811813Cu);
inline constexpr HRESULT kHrTransitionRefused = Hr(0x9811813Bu);
inline constexpr HRESULT kHrTransitionParameters = Hr(0x9811814Eu);
inline constexpr HRESULT kHrBadVelocity = Hr(0x98118146u);
inline constexpr HRESULT kHrBadDynamics = Hr(0x98118140u);

// The values of the internal halt in front of an aborting item.
inline constexpr double kInternalHaltDeceleration = -1e-6;
inline constexpr double kInternalHaltJerk = 1e-6;
inline constexpr double kInternalHaltFactor = 1.0;

using GeometryPool = FixedBlockPoolOf<10, 25600>;
using JobPool = FixedBlockPoolOf<10, 4096>;
using StatusPool = FixedBlockPoolOf<10, 1024>;
using SegmentPool = FixedBlockPoolOf<10, 256>;
// A path segment's linear length table, one beside each position table.
using LengthTablePool = FixedBlockPoolOf<10, (sizeof(PooledRefCountBlock<ArcLengthTable>) + 7) / 8 * 8>;

// The list of GetJobInfoList: ten records and their count.
struct JobInfoList {
    GroupJobRecord records[kMaxJobRecords];
    uint64_t count = 0;
};

// The dynamics of a move: its combined limit (or one made from the element's
// four values) and its maximum-dynamics limit.
PathLimitPair FillDynamicsRequest(const PathElementRef& element, const RtSharedPtr<DynLimit>& combined,
                                  const RtSharedPtr<DynLimit>& maximum, FixedBlockPool* limitPool);

// The transition parameters (p, q) that apply, or the first failure.
struct TransitionChoice {
    int16_t bufferMode = 0;
    int16_t transition = 0;
    double p = 0;
    double q = 0;
};
HRESULT ValidatePathItem(const PathItem& item, const BlendItem* pending, TransitionChoice* choice = nullptr);

// A copy of a plan's limit providers (the pair itself cannot be copied).
PathLimitPair CopyLimits(const PathLimitPair& from);

class PathPlannerBase {
public:
    explicit PathPlannerBase(McLogger* logger);
    virtual ~PathPlannerBase();
    PathPlannerBase(const PathPlannerBase&) = delete;
    PathPlannerBase& operator=(const PathPlannerBase&) = delete;

    HRESULT Configure(const PositionSet& start, const PathPlannerSettings& settings,
                      const PathPlannerOptions& options);
    HRESULT EnqueueCommand(RtSharedPtr<IPathItem> item);
    HRESULT ProcessCommands();
    virtual void AbortAll(int32_t errorId, const PositionSet& standstill) = 0;
    virtual bool ResetTimeBaseIfIdle() = 0;
    bool ReleaseBlocker(uint32_t blockerId);
    virtual HRESULT Evaluate(CMotionState& state, double time, int order) = 0;
    virtual JobInfo GetActiveJobInfo() = 0;
    bool IsStandingStill();
    virtual void GetJobInfoList(JobInfoList& out, uint32_t maxCount) = 0;
    virtual HRESULT ResetPlanning() = 0;
    virtual HRESULT Halt(const StatusRef& status, double deceleration, double jerk, double factor) = 0;
    virtual void PrepareCommand(const RtSharedPtr<IPathItem>&) {}
    // The newest planned job, else the active one, else the idle one.
    virtual RtSharedPtr<IPathJob> GetLastPlannedJob();
    virtual HRESULT AppendPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<PathSegmentCore>& segment,
                                  const RtSharedPtr<BlendItem>& blend) = 0;
    virtual void OnBlockerReleased(uint64_t) {}
    // The planned path's state (order 3) at planner time `time`, read without
    // advancing a job: the active job, then the planned ones back to back,
    // then rest at the last one's end. False where the path is not known yet.
    virtual bool PreviewState(double time, CMotionState& state);

    const PathPlannerSettings& Settings() const { return settings_; }
    const PathPlannerOptions& Options() const { return options_; }
    double TimeBase() const { return timeBase_; }
    double LastEvaluatedTime() const { return lastEvaluatedTime_; }

protected:
    // ---- For the variants -----------------------------------------------------------------
    HRESULT PushJob(RtSharedPtr<IPathJob> job);
    void AbortPlannedJobs(int32_t errorId);
    RtSharedPtr<IPathJob> GetActiveOrIdleJob();
    // The active job's handle (empty when none), copied or taken out.
    RtSharedPtr<IPathJob> ActiveJobCopy();
    RtSharedPtr<IPathJob> TakeActiveJob();
    void SetActiveJob(RtSharedPtr<IPathJob> job);
    void GetStartStateForNewJob(PositionSet& out);
    // One record of GetJobInfoList from the job's info at `elapsed`.
    static void PutJobRecord(JobInfoList& out, IPathJob& job, double elapsed, uint8_t flag);

    HRESULT PlanPathJobFromStandstill(const RtSharedPtr<PathItem>& item, const RtSharedPtr<PathSegmentCore>& segment,
                                      const RtSharedPtr<BlendItem>& blend);
    HRESULT PlanPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<IPathGeometry>& path,
                        const RtSharedPtr<BlendItem>& blend, RtSharedPtr<PathMotionJob>& job);
    // Each path command stays open while its own job or the blend job of it
    // runs.
    void LinkBlendStatuses(IPathJob& first, IPathJob& blend, IPathJob& second);
    RtSharedPtr<ForwardingCommandStatus> MakeCombinedStatus();
    // Whether the preview may read the job's own plan for its stretch of time.
    virtual bool PreviewKnowsJob(IPathJob& job, bool /*active*/) { return job.GetKind() == kJobPathMotion; }

    McLogger* logger_;
    GeometryPool geometryPool_;
    LengthTablePool lengthTablePool_;
    JobPool jobPool_;
    StatusPool statusPool_;
    PathObjectPool limitPool_;
    SegmentPool segmentPool_;
    PathItemQueue queue_;
    RtSharedPtr<IPathJob> activeJob_;
    RtSpinLock activeJobLock_{};
    RtSharedPtr<StandstillJob> idleJob_;
    RtRing<RtSharedPtr<IPathJob>> jobRing_;
    MutexHandle jobMutex_{};
    double timeBase_ = 0;
    double lastEvaluatedTime_ = 0;
    PathPlannerSettings settings_;
    PathPlannerOptions options_;
    RtSharedPtr<BlendItem> pendingPathOption_;

private:
    HRESULT PlanItem(const RtSharedPtr<IPathItem>& item);
    HRESULT PlanPathMove(const RtSharedPtr<PathItem>& item);
    HRESULT PlanDwell(const DwellItem& item);
    HRESULT PlanBlocker(BlockerItem& item);
    // The segment, or 0x98118150 planned as a dwell of 0 s (`asDwell`).
    HRESULT PrepareSegment(const RtSharedPtr<PathItem>& item, RtSharedPtr<PathSegmentCore>& segment, bool& asDwell);
    HRESULT InternalHalt();
};
