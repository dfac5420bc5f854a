// The group's superposition planner (selector 1). At a corner the next path
// job starts before the active one ends and runs superposed on its tail: the
// setpoint is the active job's state plus the blend job's displacement from
// its own start. Over the blend the blend job moves along its path with a
// one-dimensional progress advanced every cycle, so that the sum keeps the
// path speed and each axis within its maximum dynamics; once the progress
// reaches its blend-in, or the active job ends, the blend job takes a time
// plan of its own for the rest of its path. The sum is continuous because a
// job starts where the one before it ends.
#pragma once

#include <cmath>
#include <cstdint>

#include "coordinated/planning/blend_progress_steps.h"
#include "coordinated/planning/blend_sample_check.h"
#include "coordinated/planning/path_planner_base.h"
#include "profiles/envelope/velocity_envelope.h"
#include "runtime/containers/rt_vector.h"

// Magnitudes the halt's stop during a blend keeps to: speed, acceleration
// and jerk as vectors over the first three coordinates (the smaller of the
// two moves' boxes).
struct SuperposedLimits {
    double velocity = 0;
    double acceleration = 0;
    double jerk = 0;
};

// What the superposed motion keeps to over a blend: the path speed (the
// first three coordinates as a vector) within the active move's speed
// limit, and every coordinate within the axes' maximum dynamics.
struct BlendAxisLimits {
    double speed = 0;
    double velocity[MotionJet::kCoordinates] = {}, acceleration[MotionJet::kCoordinates] = {},
           jerk[MotionJet::kCoordinates] = {};
};

void JetOfMotionState(const CMotionState& state, MotionJet& out);

class SuperpositionPathPlanner final : public PathPlannerBase {
public:
    explicit SuperpositionPathPlanner(McLogger* logger);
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
    // A blend's progress is integrated as it runs: the preview stops where a
    // blend begins, and reads no job that blends in.
    bool PreviewState(double time, CMotionState& state) override;

    bool IsBlendActive() const { return bool(blendJob_) && lastEvaluatedTime_ >= blendStartTime_; }
    double BlendStartTime() const { return blendStartTime_; }
    RtSharedPtr<PathMotionJob> BlendJob();
    RtSharedPtr<IPathJob> ActiveJob() { return GetActiveOrIdleJob(); }

protected:
    bool PreviewKnowsJob(IPathJob& job, bool active) override;

public:

    const BlendProgress& Progress() const { return progress_; }
    bool BlendHandedOver() const { return blendHandedOver_ != 0; }
    const BlendAxisLimits& BlendBounds() const { return axisLimits_; }
    // A curved blend path's displacement and derivatives by length at x from
    // its table (false outside it or for a straight path).
    bool TableAt(double x, double* q, double* d1, double* d2, double* d3,
                 uint32_t count = MotionJet::kCoordinates) const;
    // Cycles the progress could look ahead (the blend starts no earlier).
    static constexpr uint32_t kHorizonSteps = 512;
    // What a superposed sample must keep where the active job is at a1 (a0
    // the sample a cycle before). The look-ahead's samples keep theirs from
    // cycle to cycle, so that a check ahead computes the superposed side
    // only.
    using SampleBounds = BlendSampleBounds;
    static constexpr uint32_t kTableTerms = blend_sample_check::kTableTerms;
    static constexpr uint32_t TableIndex(uint32_t cell, uint32_t i) { return blend_sample_check::TableIndex(cell, i); }
    // s1 (s0 a cycle before) within bounds taken beforehand: what the table
    // step answers for the sample it writes.
    static bool WithinBounds(const MotionJet& s1, const MotionJet& s0, const SampleBounds& b, double cycle);

    // The blend job's own plan from a progress, not handed over: a window of
    // its path from the progress position and a time law from the progress
    // (a move to rest at its end; for a halt a stop, its window never empty
    // while the progress is short of the end).
    HRESULT PlanBlendRest(PathMotionJob& blend, const BlendProgress& from, bool forHalt,
                          RtSharedPtr<IPathGeometry>& view, RtSharedPtr<IMotionLaw>& timeLaw);

    // The progress advanced by dt inside bounds taken from the active job's
    // dynamic limits with the blend path superposed (now and at the active
    // job's coming turning times): towards the speed bound, braking where
    // the blend job could no longer stop on its path or would reach its
    // blend-in before the active job ends; coasting while no bound forms.
    HRESULT AdvanceBlendProgress(double dt, PathMotionJob& blend, IPathJob& active, const CMotionState& activeState,
                                 double activeLocalTime);
    // That step's next progress without taking it (handOver: the step would
    // give the blend job its own plan instead).
    HRESULT ProposeBlendProgress(double dt, PathMotionJob& blend, IPathJob& active, const CMotionState& activeState,
                                 double activeLocalTime, BlendProgress& next, bool& handOver);
    ProgressBounds BlendLimitsAhead(double dt, PathMotionJob& blend, IPathJob& active, const CMotionState& activeState,
                                    double activeLocalTime);
    // The bounds after dt with the jerk, for the blend path at the predicted
    // progress superposed on the active state (NaN where no limit speaks).
    void BlendLimitsAt(ProgressBounds& out, double dt, double jerk, const CMotionState& activeState, IPathJob& active,
                       PathMotionJob& blend);

    // Cycles whose bounded step was taken, and those where the check refused
    // it and the searched step ran; blend jobs given their own plan (a
    // halt's included), those whose progress had reached its blend-in then,
    // and of these the ones handed over while the active job still ran.
    struct ProgressStepCounts {
        uint64_t bounded = 0;
        uint64_t searched = 0;
        uint64_t finished = 0;
        uint64_t atBlendIn = 0;
        uint64_t overlapping = 0;
    };
    const ProgressStepCounts& StepCounts() const { return stepCounts_; }

    // min(0.999 * length, x); the flag set when the result is above 0.
    static void SetBlendIn(PathMotionJob& job, double x);
    static void SetBlendOut(PathMotionJob& job, double x);

private:
    HRESULT AdvanceJobs(double time);
    bool ActivateNextJob(double t);
    // The oldest ring job (the job mutex held).
    bool ActivateFromRing(double t);
    void AdmitBlendJob();
    // When the blend job starts: it reaches its blend-in as the active job
    // ends, never before the active job's blend-out window opens.
    void PlanBlendTiming();
    HRESULT EvaluateSuperposed(CMotionState& state, double time, int order);
    // The handed-over blend job on its own time, superposed on the active
    // sample.
    HRESULT EvaluateHandedOverBlend(PathMotionJob& blend, const MotionJet& active, double time, MotionJet& out);

    // ---- the blend progress ----
    // Advances the progress by dt (FD spacing `cycle`) so that the superposed
    // motion, now and on the fallback to the active job's end, stays within
    // the limits: the bounded step when that check passes it, else the
    // largest checked jerk.
    HRESULT AdvanceGuardedProgress(double dt, double cycle, PathMotionJob& blend, IPathJob& active,
                                   const CMotionState& activeState, double activeLocalTime);
    // The active job's samples up to its end in the horizon ring; false while
    // the progress rests and the samples do not reach that end yet.
    bool PrepareHorizon(double cycle, IPathJob& active, const MotionJet& active1, double activeLocalTime,
                        uint32_t& horizon);
    // The largest jerk the check passes (bisection from the fallback's).
    BlendProgress SearchedStep(PathMotionJob& blend, double dt, double cycle, const MotionJet& active1,
                               uint32_t horizon);
    // The rest of the blend path as the blend job's own plan from `at` on
    // (for a halt: a stop from the progress).
    HRESULT FinishBlend(PathMotionJob* blend, bool forHalt, double at);
    // The blend job from the progress holding its acceleration to the end of
    // its path (a stop while it decelerates).
    HRESULT PlanBlendOnward(PathMotionJob& blend, RtSharedPtr<IPathGeometry>& view, RtSharedPtr<IMotionLaw>& timeLaw);
    // The superposed sample of the active sample and the progress.
    // Ahead (the look-ahead's samples) a curved blend path is read from its
    // table, else evaluated.
    bool Superpose(PathMotionJob& blend, const MotionJet& active, const BlendProgress& p, MotionJet& out,
                   bool ahead = false);
    // Adds the blend path's state, its position taken from the blend's
    // start, to the jet's coordinates.
    void AddBlendState(const CMotionState& blend, MotionJet& sum) const;
    // Superpose ahead, writing the active sample's coordinates only.
    bool SuperposeAhead(PathMotionJob& blend, const MotionJet& active, const BlendProgress& p, MotionJet& out);

    // A halt during a running blend: one stop along the superposed path of
    // both jobs from the superposed state, as a job of its own.
    HRESULT HaltRunningBlend(const StatusRef& status, PathMotionJob& active, const RtSharedPtr<PathMotionJob>& blend,
                             double t, double deceleration, double jerk, double factor);
    // A stop at rest on the path that keeps the bounds (null when none
    // does; atRest: the last stop at rest found).
    RtSharedPtr<PathMotionJob> TryPlanStopOnPath(const RtSharedPtr<IPathGeometry>& path, const PathLimitPair& limits,
                                                 uint32_t id, const StatusRef& status, const MotionState1D& start,
                                                 double deceleration, double jerk, double factor,
                                                 RtSharedPtr<PathMotionJob>& atRest);

    // The velocity's second difference over the last two samples and s1
    // within the jerk bound (or what the active job alone does there).
    bool SecondDifferenceWithin(const MotionJet& s1, const MotionJet& a1, double cycle) const;
    void KeepEmitted(const MotionJet& sum, const MotionJet& alone, double time);
    bool WithinLimits(const MotionJet& s1, const MotionJet* s0, const MotionJet& a1, const MotionJet* a0,
                      double spacing) const;
    // The fallback's jerk from p: acceleration to zero within the blend
    // limits, else held; false when neither keeps the limits.
    bool FallbackStep(PathMotionJob& blend, const BlendProgress& p, double dt, const MotionJet& active,
                      const MotionJet* prev, const MotionJet* prevActive, BlendProgress& next, MotionJet& out,
                      bool ahead = false);
    void BoundsOfSample(const MotionJet& a1, const MotionJet& a0, double cycle, SampleBounds& out) const;
    // FallbackStep on the look-ahead (a curved path from its table).
    // (k: 1 / dt; the box: the blend-in and the blend job's own box with
    // their slack, as FallbackStep tests them).
    struct FallbackBox {
        double blendIn = 0, vmax = 0, amax = 0, amin = 0;
    };
    FallbackBox FallbackBoxOf(const PathMotionJob& blend) const;
    bool FallbackStepAhead(PathMotionJob& blend, const FallbackBox& box, const BlendProgress& p, double dt, double k,
                           const MotionJet& active, const MotionJet& prev, const SampleBounds& bounds,
                           BlendProgress& next, MotionJet& out);
    // SuperposeAhead from the table and WithinBounds in one pass (1 within,
    // 0 not, -1 off the table).
    int TableStepWithinBounds(const BlendProgress& p, const MotionJet& active, const MotionJet& prev,
                              const SampleBounds& b, double k, MotionJet& out) const;
    bool AcceptsStep(PathMotionJob& blend, double jerk, double dt, double cycle, const MotionJet& active1,
                     uint32_t horizon);
    // The progress p after this cycle keeps the limits, now and on its
    // fallback up to the active job's end.
    bool AcceptsState(PathMotionJob& blend, BlendProgress p, double cycle, const MotionJet& active1,
                      uint32_t horizon);
    bool CheckState(PathMotionJob& blend, BlendProgress p, double cycle, const MotionJet& active1, uint32_t horizon);
    // A progress at its blend-in hands over: the blend job's own plan from
    // p, superposed on the active job's coming samples, keeps the limits.
    bool CheckHandOver(PathMotionJob& blend, const BlendProgress& p, double cycle, const MotionJet& active1,
                       uint32_t horizon);
    // The limits of the sum from both jobs' dynamic limits, per coordinate,
    // and the path speed of the active job's box.
    void TakeAxisLimits(PathMotionJob& active, PathMotionJob& blend, const LimitBox& activeBox);
    double StopDistance(const BlendProgress& p) const;
    double CoastBound(const double* x1, const double* x0, double scale, uint32_t n) const;
    const MotionJet& HorizonAt(uint32_t m) const { return horizon_[(horizonStart_ + m) % kHorizonSteps]; }
    const SampleBounds& HorizonBoundsAt(uint32_t m) const {
        return horizonBounds_[(horizonStart_ + m) % kHorizonSteps];
    }
    bool ProgressMoved() const {
        return progress_.velocity != 0 || progress_.acceleration != 0 || progress_.position != 0;
    }
    // A blend job whose progress has left its start, not handed over yet.
    bool BlendBegun() const { return blendJob_ && ProgressMoved() && !blendHandedOver_; }
    void AdmitBlendLimits(PathMotionJob& active, PathMotionJob& blend);

    RtSharedPtr<PathMotionJob> blendJob_;
    RtSpinLock blendJobLock_{};
    CMotionState blendStartState_;
    double blendStartTime_ = 0;
    uint8_t blendTimingPending_ = 0;
    uint8_t blendHandedOver_ = 0;
    BlendProgress progress_;
    LimitBox blendLimits_{};
    VelocityEnvelope blendEnvelope_;
    SuperposedLimits combined_;
    BlendAxisLimits axisLimits_;
    // The last emitted sample and the active job's own part of it, the
    // velocities of the sample before them and the spacing of the two
    // (0: none before).
    MotionJet emitted_, emittedActive_;
    uint8_t haveEmitted_ = 0;
    double emittedBefore_[MotionJet::kCoordinates] = {}, emittedActiveBefore_[MotionJet::kCoordinates] = {};
    double emittedTime_ = 0, emittedSpacing_ = 0;
    // The preview's cache: where the active job's blend-out begins.
    const PathMotionJob* previewJob_ = nullptr;
    double previewBlendOut_ = -1, previewLength_ = -1, previewDuration_ = -1, previewBegins_ = 0;
    // Per cycle: the active job's samples up to its end, and scratch states.
    RtVector<MotionJet> horizon_;
    uint32_t horizonStart_ = 0, horizonCount_ = 0;
    const PathTrajectory* horizonPlan_ = nullptr;
    double horizonCycle_ = 0, horizonTime_ = 0;
    // Each sample's bounds against the one before it (the first sample's
    // against the current state are taken per check), for this spacing.
    RtVector<SampleBounds> horizonBounds_;
    double horizonBoundsCycle_ = NAN;
    // A straight blend path: its direction, and per coming sample the
    // largest coasting speed from there on.
    uint8_t blendStraight_ = 0;
    double blendDirection_[MotionJet::kCoordinates] = {};
    RtVector<double> coastBound_;
    // A curved blend path up to its blend-in: displacement from the start and
    // its first two derivatives by length at equal steps, read between them
    // by quintic Hermite interpolation.
    // Per interval the quintic's terms (TableIndex; t the fraction of the
    // step, v0 by the step).
    static constexpr uint32_t kTableNodes = 129;
    RtVector<double> table_;
    uint32_t tableCount_ = 0;
    double tableStep_ = 0, tableEnd_ = 0, tableStep2_ = 0, tableStep3_ = 0;
    CMotionState scratch_, scratchActive_;
    ProgressStepCounts stepCounts_;
    // The last state AcceptsState answered in this cycle's step.
    struct {
        uint8_t valid = 0;
        BlendProgress state;
        uint8_t accepted = 0;
    } lastCheck_;
    MutexHandle evalMutex_{};
};
