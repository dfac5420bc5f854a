// The group's superposition planner (selector 1). At a corner the next path
// job starts before the active one ends and runs superposed on its tail: the
// setpoint is the active job's state plus the blend job's displacement from
// its own start. The blend job runs on its own time plan from rest, started
// so that it reaches its blend-in length when the active job ends; the sum is
// continuous because a job starts where the one before it ends.
#pragma once

#include <cstdint>

#include "coordinated/planning/path_planner_base.h"

class SuperpositionPathPlanner final : public PathPlannerBase {
public:
    explicit SuperpositionPathPlanner(McLogger* logger) : PathPlannerBase(logger) {}
    ~SuperpositionPathPlanner() override;

    void AbortAll(int32_t errorId, const PositionSet& standstill) override;
    bool ResetTimeBaseIfIdle() override;
    HRESULT Evaluate(CMotionState& state, double time, int order) override;
    JobInfo GetActiveJobInfo() override;
    void GetJobInfoList(JobInfoList& out, uint32_t maxCount) override;
    HRESULT ResetPlanning() override;
    HRESULT Halt(const StatusRef& status, double deceleration, double jerk, double factor) override;
    RtSharedPtr<IPathJob> GetLastPlannedJob() override;
    HRESULT AppendPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<PathSegmentCore>& segment,
                          const RtSharedPtr<BlendItem>& blend) override;

    bool IsBlendActive() const { return bool(blendJob_) && lastEvaluatedTime_ >= blendStartTime_; }
    double BlendStartTime() const { return blendStartTime_; }
    RtSharedPtr<PathMotionJob> BlendJob();
    RtSharedPtr<IPathJob> ActiveJob() { return GetActiveOrIdleJob(); }

    // min(0.999 * length, x); the flag set when the result is above 0.
    static void SetBlendIn(PathMotionJob& job, double x);
    static void SetBlendOut(PathMotionJob& job, double x);

private:
    HRESULT AdvanceJobs(double time);
    bool ActivateNextJob(double t);
    void AdmitBlendJob();
    // When the blend job starts: it reaches its blend-in as the active job
    // ends, never before the active job's blend-out window opens.
    void PlanBlendTiming();
    HRESULT EvaluateSuperposed(CMotionState& state, double time, int order);

    RtSharedPtr<PathMotionJob> blendJob_;
    RtSpinLock blendJobLock_{};
    CMotionState blendStartState_;
    double blendStartTime_ = 0;
    uint8_t blendTimingPending_ = 0;
    MutexHandle evalMutex_{};
};
