// The group's default planner (selector 0): aborting, buffered and blending
// moves, dwells and blockers after one another. At a corner the previous path
// is cut before its end, the new one starts after its start, and a blend job
// (quintic 256, N-coordinate 258 or septic 259) joins the two cut points. A
// halt brakes along the planned paths and keeps where the motion rests.
#pragma once

#include <cstdint>

#include "coordinated/group/state_set.h"
#include "coordinated/planning/path_planner_base.h"
#include "runtime/containers/rt_inline_vector.h"

inline constexpr HRESULT kHrSegmentKindUnsupported = Hr(0x98118F73u);
inline constexpr HRESULT kHrSegmentKindInvalid = Hr(0x9811070Bu);
// Times a halt's stop is worked out again with a tighter jerk cap.
inline constexpr int kStopJerkCapPasses = 6;

// The ring positions (slots, ordered from the oldest planned job) whose
// junction, the job before into the job there, is still to be reconciled,
// and the ranges of positions reconciled already.
struct JunctionCheckSet {
    struct Range {
        uint64_t lo;
        uint64_t hi;
    };
    uint64_t first = 0;
    uint64_t modulus = 1;
    RtInlineVector<uint64_t, 5> pending;
    RtInlineVector<Range, 5> reconciled;

    uint64_t Offset(uint64_t position) const { return (position % modulus + modulus - first) % modulus; }
    void Add(uint64_t position);
    // Keeps what lies in the window of `count` positions from `start`.
    void Restrict(uint64_t start, uint64_t count);
    bool IsReconciled(uint64_t position) const;
    // Marks the position reconciled; unless it is the first, or was
    // reconciled before and nothing changed, the position before it (the
    // job whose end envelope changed) is checked next.
    void Done(uint64_t position, bool changed);
    void Clear() {
        pending.Clear();
        reconciled.Clear();
    }
};

class SegmentBlendPathPlanner final : public PathPlannerBase {
public:
    explicit SegmentBlendPathPlanner(McLogger* logger);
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

    // The planned job at the ring index, oldest first (empty past the ring).
    RtSharedPtr<IPathJob> PlannedJob(uint64_t ringIndex);

private:
    // ---- Execution task ----
    // At most two junctions a cycle: the end envelope of the job before a
    // blended junction becomes the entry envelope of the job after it.
    void FinalizeJunctions();
    // True when the envelope of the job before changed (its re-plan is then
    // pending).
    bool JoinJunctionProfiles(IPathJob* previous, IPathJob* job);
    // ---- Job mutex held ----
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
    // The motion arrives at the cut of `last` in a state the envelope
    // admits, or rests before it (job mutex held).
    bool IsBlendReachable(PathMotionJob& last, const VelocityEnvelope& envelope, double cut);
    void LimitBlendOnActiveJob(PathMotionJob& active, double& dPrev);
    HRESULT ResumePathAfterHalt(const PathItem& item, RtSharedPtr<PathSegmentCore>& path, double& distance);
    // The new start envelope of the ring job at the index walked back
    // through the blended jobs before it (job mutex held).
    void PropagateEnvelopeBack(uint64_t ringIndex);
    // Every planned job Aborted, the ring emptied (job mutex held).
    void DropPlannedJobs();
    // The jerk cap of a halt's stop from the active job (job mutex held).
    double StopJerkCap(PathMotionJob& active, double t, double deceleration, double jerk, double factor);
    // The junction checks start over at the next evaluation (the ring's
    // positions no longer hold the jobs they were taken for).
    void RequestJunctionReset();
    // The junction into the ring job at the index is checked again.
    void RequestReblend(uint64_t ringIndex);
    void TrimRingAfterJob(IPathJob* job);
    uint16_t SegmentKindOf(const PathItem& item, const BlendItem* blend) const;

    JunctionCheckSet junctionChecks_;
    VelocityEnvelope junctionEnvelope_;
    uint8_t resetJunctions_ = 0;
    uint8_t junctionsDirty_ = 0;
    RtSpinLock junctionFlagLock_{};
    RtInlineVector<uint64_t, 5> reblendPositions_;
    uint8_t reblendPending_ = 0;
    RtSpinLock reblendLock_{};
    RtSharedPtr<IPathGeometry> restPath_;
    double restLength_ = 0;
    double haltDistance_ = 0;
    StateSet blendStateSet_;
    PositionSet blendStartPositions_;
    CMotionState blendStartState_;
    CMotionState blendEndState_;
};
