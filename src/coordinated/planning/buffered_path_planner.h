// The planner of selector 0x2112: buffered moves and dwells strictly one after
// the other, from rest to rest, in a job sequence. A halt stops the motion on
// the path; blockers and blend options are not planned here.
#pragma once

#include <cstdint>

#include "coordinated/planning/path_planner_base.h"

using BufferedLimitPool = FixedBlockPoolOf<10, 512>;

class BufferedPathPlanner {
public:
    explicit BufferedPathPlanner(McLogger* logger) : logger_(logger) {}
    ~BufferedPathPlanner();
    BufferedPathPlanner(const BufferedPathPlanner&) = delete;
    BufferedPathPlanner& operator=(const BufferedPathPlanner&) = delete;

    // Always 0; the time base is kept.
    HRESULT Configure(const PositionSet& start, const PathPlannerSettings& settings,
                      const PathPlannerOptions& options);
    HRESULT EnqueueCommand(RtSharedPtr<IPathItem> item);
    HRESULT ProcessCommands();
    void AbortAll(int32_t errorId, const PositionSet& standstill);
    bool ResetTimeBaseIfIdle() { return false; }
    bool ReleaseBlocker(uint32_t) { return false; }
    // Jobs are sampled up to acceleration whatever order is asked.
    HRESULT Evaluate(CMotionState& state, double time, int order);
    JobInfo GetActiveJobInfo() const { return activeJobInfo_; }
    bool IsStandingStill() const { return false; }
    // Always an empty list.
    void GetJobInfoList(JobInfoList& out, uint32_t maxCount);

    JobSequence& Jobs() { return jobs_; }

private:
    HRESULT PlanSequencePathMove(const RtSharedPtr<PathItem>& item);
    HRESULT PlanSequenceDwell(const DwellItem& item);
    HRESULT PlanHalt(const HaltItem& item);

    McLogger* logger_;
    GeometryPool geometryPool_;
    LengthTablePool lengthTablePool_;
    JobPool jobPool_;
    BufferedLimitPool limitPool_;
    SegmentPool segmentPool_;
    PathPlannerSettings settings_;
    PathPlannerOptions options_;
    JobInfo activeJobInfo_ = IdleJobInfo();
    PathItemQueue queue_;
    JobSequence jobs_;
};
