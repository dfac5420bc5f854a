// The group's default planner (selector 0): aborting, buffered and blending
// moves, dwells and blockers after one another. At a corner the previous path
// is cut before its end, the new one starts after its start, and a blend job
// (quintic 256, N-coordinate 258 or septic 259) joins the two cut points. A
// halt brakes along the planned paths and keeps where the motion rests.
#pragma once

#include <cstdint>

#include "coordinated/group/state_set.h"
#include "coordinated/planning/path_planner_base.h"

inline constexpr HRESULT kHrSegmentKindUnsupported = Hr(0x98118F73u);
inline constexpr HRESULT kHrSegmentKindInvalid = Hr(0x9811070Bu);

class SegmentBlendPathPlanner final : public PathPlannerBase {
public:
    explicit SegmentBlendPathPlanner(McLogger* logger) : PathPlannerBase(logger) {}
    ~SegmentBlendPathPlanner() override;

    void AbortAll(int32_t errorId, const PositionSet& standstill) override;
    bool ResetTimeBaseIfIdle() override;
    // Holds the job mutex throughout: advances to the job that runs at
    // `time` (each at the exact end of the one before), evaluates it and
    // prepares at most one of the next jobs for its hand-over state.
    HRESULT Evaluate(CMotionState& state, double time, int order) override;
    JobInfo GetActiveJobInfo() override;
    void GetJobInfoList(JobInfoList& out, uint32_t maxCount) override;
    HRESULT ResetPlanning() override;
    HRESULT Halt(const StatusRef& status, double deceleration, double jerk, double factor) override;
    void PrepareCommand(const RtSharedPtr<IPathItem>& item) override;
    HRESULT AppendPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<PathSegmentCore>& segment,
                          const RtSharedPtr<BlendItem>& blend) override;
    void OnBlockerReleased(uint64_t position) override;
    // Moves the current job and every planned one by the offset (frame
    // tracking); the first failure is the result.
    HRESULT ShiftAllJobs(const double offset[3]);

    // Where the last halt brings the motion to rest (empty: none pending).
    const RtSharedPtr<IPathGeometry>& HaltRestPath() const { return restPath_; }
    double HaltDistance() const { return haltDistance_; }

private:
    // ---- Execution task, job mutex held ----
    HRESULT AdvanceActiveJob(double t);
    bool ActivateNextJob(double t);
    HRESULT PrepareNextJobs();

    // ---- Preparation task ----
    // The blend job and the rest of the new path at a corner.
    struct Corner {
        RtSharedPtr<PathMotionJob> blend;
        RtSharedPtr<PathMotionJob> rest;
        RtSharedPtr<PathTimeLaw> cutLaw;
    };
    // BuildCorner's answer for a corner joined without a blend.
    static constexpr HRESULT kCornerWithoutBlend = 1;
    // False when either distance is below 1e-8.
    bool CornerDistances(PathMotionJob& previous, bool previousActive, double newLength, double p, double q,
                         uint16_t kind, double& cut, double& start);
    HRESULT BuildCorner(PathMotionJob& previous, const RtSharedPtr<IPathGeometry>& path,
                        const RtSharedPtr<PathItem>& item, const RtSharedPtr<BlendItem>& blend, double w,
                        double blendPrev, double start, uint16_t kind, Corner& out);
    HRESULT JoinCorner(PathMotionJob& previous, Corner& corner, const RtSharedPtr<BlendItem>& blend, double w,
                       VelocityEnvelope& envelope);
    HRESULT BuildBlendJob(RtSharedPtr<PathMotionJob>& job, const CMotionState& start, const PositionSet& startSet,
                          const CMotionState& end, PathLimitPair&& limits, double dPrev, double dNew,
                          uint16_t kind, uint32_t id);
    bool IsBlendReachable(PathMotionJob& previous, double cut);
    void LimitBlendOnActiveJob(PathMotionJob& active, double& dPrev);
    HRESULT ResumePathAfterHalt(const PathItem& item, RtSharedPtr<PathSegmentCore>& path, double& distance);
    // The new start envelope of the ring job at the index walked back
    // through the blended jobs before it (job mutex held).
    void PropagateEnvelopeBack(uint64_t ringIndex);
    // Every planned job Aborted, the ring emptied (job mutex held).
    void DropPlannedJobs();
    void TrimRingAfterJob(IPathJob* job);
    uint16_t SegmentKindOf(const PathItem& item, const BlendItem* blend) const;

    RtSharedPtr<IPathGeometry> restPath_;
    double restLength_ = 0;
    double haltDistance_ = 0;
    StateSet blendStateSet_;
    PositionSet blendStartPositions_;
    CMotionState blendStartState_;
    CMotionState blendEndState_;
};
