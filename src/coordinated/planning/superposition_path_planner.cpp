#include "coordinated/planning/superposition_path_planner.h"

#include <algorithm>
#include <cmath>

#include "coordinated/segments/path_segment_core.h"
#include "coordinated/segments/superposed_segment.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

PathMotionJob* AsPathMotion(const RtSharedPtr<IPathJob>& job) {
    return job && job->GetKind() == kJobPathMotion ? static_cast<PathMotionJob*>(job.Get()) : nullptr;
}

// The local time at which the job has covered path length s (its time law
// is monotonic in path length, so bisection is exact to the last bit).
double TimeAtLength(PathMotionJob& job, double s) {
    const double total = job.GetPathLength();
    double lo = 0, hi = job.GetDuration();
    if (s <= 0) return 0;
    if (s >= total) return hi;
    for (int i = 0; i < 200 && hi - lo > 1e-13 * std::fmax(1.0, hi); ++i) {
        const double mid = 0.5 * (lo + hi);
        if (total - job.GetInfo(mid).remainingLength < s)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

}  // namespace

SuperpositionPathPlanner::SuperpositionPathPlanner(McLogger* logger) : PathPlannerBase(logger) {
    // The look-ahead room, once, so that the cycle allocates nothing.
    horizon_.Resize(kHorizonSteps);
    coastBound_.Resize(kHorizonSteps);
    horizonBounds_.Resize(kHorizonSteps);
    table_.Resize((kTableNodes - 1) * MotionJet::kCoordinates * kTableTerms);
}

SuperpositionPathPlanner::~SuperpositionPathPlanner() {
    evalMutex_.Destroy();
    blendJob_.Reset();
    DeleteSpinLock(blendJobLock_);
}

void SuperpositionPathPlanner::SetBlendIn(PathMotionJob& job, double x) {
    job.blendInLength = std::fmin(0.999 * job.GetPathLength(), x);
    job.hasBlendIn = job.blendInLength > 0;
}

void SuperpositionPathPlanner::SetBlendOut(PathMotionJob& job, double x) {
    job.blendOutLength = std::fmin(0.999 * job.GetPathLength(), x);
    job.hasBlendOut = job.blendOutLength > 0;
}

RtSharedPtr<PathMotionJob> SuperpositionPathPlanner::BlendJob() {
    RtSpinLockGuard guard(blendJobLock_);
    return blendJob_;
}

bool SuperpositionPathPlanner::PreviewState(double time, CMotionState& state) {
    const RtSharedPtr<PathMotionJob> b = BlendJob();
    const RtSharedPtr<IPathJob> job = ActiveJobCopy();
    PathMotionJob* active = AsPathMotion(job);
    if (!b && !(active && active->hasBlendOut)) return PathPlannerBase::PreviewState(time, state);
    // Before a blend begins the active job alone is the motion: a blend
    // admitted begins at its start time, one still to come no earlier than
    // where the active job enters its blend-out.
    if (!active || blendTimingPending_) return false;
    double begins = 0;
    if (b) {
        begins = blendStartTime_ - timeBase_;
    } else {
        const double length = active->GetPathLength(), duration = active->GetDuration();
        const double out = std::fmin(0.999 * length, active->blendOutLength);
        // Keyed by what the answer depends on (a pool block serves job after job).
        if (previewJob_ != active || previewBlendOut_ != out || previewLength_ != length ||
            previewDuration_ != duration) {
            previewJob_ = active;
            previewBlendOut_ = out;
            previewLength_ = length;
            previewDuration_ = duration;
            previewBegins_ = TimeAtLength(*active, length - out);
        }
        begins = previewBegins_;
    }
    const double local = time - timeBase_;
    if (!(local < begins) || local > active->GetDuration()) return false;
    return active->Evaluate(local, state, 3) >= 0;
}

bool SuperpositionPathPlanner::PreviewKnowsJob(IPathJob& job, bool active) {
    if (job.GetKind() != kJobPathMotion) return false;
    const PathMotionJob& p = static_cast<PathMotionJob&>(job);
    // The active job was entered already; a planned one may still be superposed.
    return !p.hasBlendOut && (active || !p.hasBlendIn);
}

// ---- Planning -----------------------------------------------------------------------------------

RtSharedPtr<IPathJob> SuperpositionPathPlanner::GetLastPlannedJob() {
    MutexHandleGuard guard(jobMutex_);
    if (!jobRing_.Empty()) return jobRing_.Back();
    if (RtSharedPtr<PathMotionJob> b = BlendJob()) return RtSharedPtr<IPathJob>(std::move(b));
    return GetActiveOrIdleJob();
}

HRESULT SuperpositionPathPlanner::AppendPathJob(const RtSharedPtr<PathItem>& item,
                                                const RtSharedPtr<PathSegmentCore>& segment,
                                                const RtSharedPtr<BlendItem>& blend) {
    RtSharedPtr<IPathJob> previous;
    {
        MutexHandleGuard guard(jobMutex_);
        const RtSharedPtr<PathMotionJob> b = BlendJob();
        if (!jobRing_.Empty())
            previous = jobRing_.Back();
        else
            previous = b ? RtSharedPtr<IPathJob>(b) : GetActiveOrIdleJob();
        if (previous && previous->GetKind() == kJobBlocker) {
            // Blend over the blockers with the path job before them.
            previous.Reset();
            for (uint64_t i = jobRing_.Count(); i-- > 0 && !previous;)
                if (jobRing_.At(i)->GetKind() != kJobBlocker) previous = jobRing_.At(i);
            if (!previous) {
                RtSpinLockGuard g(activeJobLock_);
                previous = b ? RtSharedPtr<IPathJob>(b) : activeJob_;
            }
            if (!previous || previous->GetKind() == kJobBlocker) previous = idleJob_;
        }
    }
    PathMotionJob* p = AsPathMotion(previous);
    if (!p) return PlanPathJobFromStandstill(item, segment, {});
    TransitionChoice choice;
    if (ValidatePathItem(*item, blend.Get(), &choice) < 0) return kHrTransitionParameters;
    const double blendOut = choice.p, blendIn = choice.q;
    if (blendOut <= 1e-12 || blendIn <= 1e-12) return PlanPathJobFromStandstill(item, segment, {});
    RtSharedPtr<PathMotionJob> job;
    if (const HRESULT r = PlanPathJob(item, RtSharedPtr<IPathGeometry>(segment), blend, job); r < 0) return r;
    if (!p->PathIsLinearMetric() || !job->PathIsLinearMetric()) return PlanPathJobFromStandstill(item, segment, {});
    const double length = p->GetPathLength();
    if (length < blendOut + p->blendInLength) {
        const bool blending = previous.Get() == static_cast<IPathJob*>(BlendJob().Get());
        // Only ever shorter (the floor of half the path would otherwise raise
        // a blend-in the timing shortened), and never below where a running
        // progress already is (it stays within its blend-in meanwhile).
        const double shorter = std::fmin(p->blendInLength, std::fmax(length - blendOut, 0.5 * length));
        SetBlendIn(*p, std::fmax(shorter, blending ? progress_.position : 0.0));
        if (blending) blendTimingPending_ = 1;
    }
    SetBlendOut(*p, blendOut);
    SetBlendIn(*job, blendIn);
    return PushJob(RtSharedPtr<IPathJob>(std::move(job)));
}

// ---- Evaluation ---------------------------------------------------------------------------------

HRESULT SuperpositionPathPlanner::Evaluate(CMotionState& state, double time, int order) {
    MutexHandleGuard guard(evalMutex_);
    HRESULT r = AdvanceJobs(time);
    if (r >= 0) r = EvaluateSuperposed(state, time, order);
    if (time > lastEvaluatedTime_) lastEvaluatedTime_ = time;
    return r;
}

HRESULT SuperpositionPathPlanner::AdvanceJobs(double time) {
    if (!activeJob_) ActivateNextJob(lastEvaluatedTime_);
    double end = -1e300;
    while (activeJob_) {
        const double remaining = activeJob_->GetDuration() - (time - timeBase_);
        if (remaining > 0) break;
        // A begun blend hands over at this cycle's sample, after the active
        // job's end state carried the progress to it.
        if (BlendBegun()) break;
        end = std::fmax(remaining + time, end);
        if (!ActivateNextJob(end)) break;
    }
    AdmitBlendJob();
    return S_OK_;
}

bool SuperpositionPathPlanner::ActivateNextJob(double t) {
    if (activeJob_) {
        PositionSet endState;
        if (activeJob_->GetEndState(endState)) idleJob_->HoldPositions(endState);
        timeBase_ = t;
        SetStatusState(activeJob_->Status(), kCommandDone, 0);
        SetActiveJob({});
    }
    MutexHandleGuard guard(jobMutex_);
    RtSharedPtr<PathMotionJob> b;
    {
        RtSpinLockGuard g(blendJobLock_);
        b = std::move(blendJob_);
    }
    if (b) {
        if (!blendHandedOver_ && ProgressMoved()) {
            if (const HRESULT r = FinishBlend(b.Get(), false, t); r < 0) {
                b->Abort(r);
                return ActivateFromRing(t);
            }
        } else if (!blendHandedOver_) {
            // Never begun: it runs its own plan from here.
            blendStartTime_ = t;
        }
        timeBase_ = blendStartTime_;
        SetStatusState(b->Status(), kCommandActive, 0);
        SetActiveJob(RtSharedPtr<IPathJob>(std::move(b)));
        return true;
    }
    return ActivateFromRing(t);
}

bool SuperpositionPathPlanner::ActivateFromRing(double t) {
    if (jobRing_.Empty()) return false;
    RtSharedPtr<IPathJob> next = jobRing_.Pop();
    SetStatusState(next->Status(), kCommandActive, 0);
    // Entered without a blend: nothing to blend in.
    if (PathMotionJob* p = AsPathMotion(next)) SetBlendIn(*p, 0);
    timeBase_ = t;
    SetActiveJob(std::move(next));
    return true;
}

void SuperpositionPathPlanner::AdmitBlendJob() {
    if (BlendJob()) return;
    MutexHandleGuard guard(jobMutex_);
    PathMotionJob* active = AsPathMotion(activeJob_);
    while (active && !jobRing_.Empty()) {
        const RtSharedPtr<IPathJob>& front = jobRing_.At(0);
        if (front->GetKind() == kJobBlocker && static_cast<BlockerJob&>(*front).Released()) {
            if (activeJob_->Status().status) {
                RtSharedPtr<ForwardingCommandStatus> f = MakeCombinedStatus();
                f->SetParent(0, activeJob_->Status());
                f->SetParent(1, front->Status());
                activeJob_->AdoptStatus(StatusRef{RtSharedPtr<CommandStatus>(f), 0});
            } else {
                activeJob_->AdoptStatus(front->Status());
            }
            jobRing_.Pop();
            continue;
        }
        PathMotionJob* p = AsPathMotion(front);
        if (!p || !p->hasBlendIn || !active->hasBlendOut) return;
        RtSharedPtr<IPathJob> popped = jobRing_.Pop();
        RtSharedPtr<PathMotionJob> b(popped, static_cast<PathMotionJob*>(popped.Get()));
        b->Evaluate(0.0, blendStartState_, 0);
        progress_ = {};
        blendHandedOver_ = 0;
        AdmitBlendLimits(*active, *b);
        {
            RtSpinLockGuard g(blendJobLock_);
            blendJob_ = std::move(b);
        }
        blendTimingPending_ = 1;
        return;
    }
}

void SuperpositionPathPlanner::PlanBlendTiming() {
    blendTimingPending_ = 0;
    PathMotionJob* active = AsPathMotion(activeJob_);
    const RtSharedPtr<PathMotionJob> b = BlendJob();
    if (!active || !b) return;
    // Once the progress has moved its timing stays.
    if (ProgressMoved()) return;
    const double ta = active->GetDuration();
    const double out = std::fmin(0.999 * active->GetPathLength(), active->blendOutLength);
    const double t1 = TimeAtLength(*active, active->GetPathLength() - out);
    const double t2 = TimeAtLength(*b, b->blendInLength);
    const double overlap = std::fmin(ta - lastEvaluatedTime_ + timeBase_, ta - t1);
    const double start = std::fmax(std::fmin(t2, overlap), 0.0);
    blendStartTime_ = timeBase_ + ta - start;
    // What the blend reaches in a shorter window is its blend-in.
    if (overlap < t2) SetBlendIn(*b, b->GetPathLength() - b->GetInfo(start).remainingLength);
    // What the progress may still carry past its blend-in.
    blendEnvelope_.Reset();
    blendEnvelope_.AppendSection(b->GetPathLength() - b->blendInLength, blendLimits_);
}

HRESULT SuperpositionPathPlanner::EvaluateSuperposed(CMotionState& state, double time, int order) {
    if (blendTimingPending_) PlanBlendTiming();
    const RtSharedPtr<IPathJob> active = GetActiveOrIdleJob();
    const RtSharedPtr<PathMotionJob> b = BlendJob();
    // Past its end (a begun blend hands over at this sample) the active job
    // rests at its end.
    const bool ended = b && time - timeBase_ >= active->GetDuration();
    HRESULT r = active->Evaluate(ended ? active->GetDuration() : time - timeBase_, state, std::max(order, 3));
    if (r < 0) return r;
    MotionJet alone, sum;
    JetOfMotionState(state, alone);
    if (!b || time < blendStartTime_) {
        KeepEmitted(alone, alone, time);
        return r;
    }
    SetStatusState(b->Status(), kCommandActive, 0);
    if (!blendHandedOver_) {
        const double dt = time - std::fmax(blendStartTime_, lastEvaluatedTime_);
        if (dt < 0) return r;
        if (ProgressMoved() && progress_.position >= b->blendInLength) {
            // At its blend-in the blend job goes on with its own plan from the
            // last sample, still superposed on the active job's tail (the
            // check verified that plan there when the progress reached the
            // blend-in; a blend-in shortened below the progress hands over
            // unchecked).
            if ((r = FinishBlend(b.Get(), false, lastEvaluatedTime_)) < 0) return r;
            if (!ended) ++stepCounts_.overlapping;
        } else {
            const double cycle = time - lastEvaluatedTime_;
            if ((r = AdvanceGuardedProgress(dt, cycle, *b, *active, state, time - timeBase_)) < 0) return r;
        }
    }
    if (blendHandedOver_) {
        if ((r = EvaluateHandedOverBlend(*b, alone, time, sum)) < 0) return r;
    } else if (!Superpose(*b, alone, progress_, sum)) {
        return kHrPathNotPlanned;
    }
    for (uint32_t i = 0; i < sum.count; ++i) {
        state.position[i] = sum.p[i];
        if (i < state.velocity.Count()) state.velocity[i] = sum.v[i];
        if (i < state.acceleration.Count()) state.acceleration[i] = sum.a[i];
        if (i < state.jerk.Count()) state.jerk[i] = sum.j[i];
    }
    KeepEmitted(sum, alone, time);
    r = UpdateFrameStateFromCoordinates(state, 3);
    if (ended && !blendHandedOver_ && r >= 0) {
        // The blend job goes on alone from this sample with a plan of its own.
        ActivateNextJob(time);
    }
    return r;
}

void SuperpositionPathPlanner::KeepEmitted(const MotionJet& sum, const MotionJet& alone, double time) {
    emittedSpacing_ = 0;
    if (haveEmitted_ && emitted_.count == sum.count && emittedActive_.count == sum.count && time > emittedTime_) {
        for (uint32_t i = 0; i < sum.count && i < MotionJet::kCoordinates; ++i) {
            emittedBefore_[i] = emitted_.v[i];
            emittedActiveBefore_[i] = emittedActive_.v[i];
        }
        emittedSpacing_ = time - emittedTime_;
    }
    emitted_ = sum;
    emittedActive_ = alone;
    emittedTime_ = time;
    haveEmitted_ = 1;
}

HRESULT SuperpositionPathPlanner::EvaluateHandedOverBlend(PathMotionJob& b, const MotionJet& alone, double time,
                                                          MotionJet& sum) {
    // The rest of the blend path from the hand-over, on the blend job's time.
    CMotionState& temp = scratch_;
    if (const HRESULT r = b.Evaluate(std::fmin(b.GetDuration(), time - blendStartTime_), temp, 3); r < 0) return r;
    sum = alone;
    AddBlendState(temp, sum);
    return S_OK_;
}

// ---- Planner interface --------------------------------------------------------------------------

void SuperpositionPathPlanner::AbortAll(int32_t errorId, const PositionSet& standstill) {
    queue_.AbortAll(errorId);
    AbortPlannedJobs(errorId);
    RtSharedPtr<PathMotionJob> b;
    {
        RtSpinLockGuard guard(blendJobLock_);
        b = std::move(blendJob_);
    }
    if (b) b->Abort(errorId);
    const RtSharedPtr<IPathJob> active = TakeActiveJob();
    if (active) active->Abort(errorId);
    if (idleJob_) idleJob_->HoldPositions(standstill);
}

bool SuperpositionPathPlanner::ResetTimeBaseIfIdle() {
    const RtSharedPtr<IPathJob> j = GetActiveOrIdleJob();
    if (j && j.Get() != static_cast<IPathJob*>(idleJob_.Get())) return false;
    timeBase_ = lastEvaluatedTime_ = blendStartTime_ = 0;
    return true;
}

JobInfo SuperpositionPathPlanner::GetActiveJobInfo() {
    const RtSharedPtr<IPathJob> active = ActiveJobCopy();
    if (!active) return IdleJobInfo();
    JobInfo info = active->GetInfo(lastEvaluatedTime_ - timeBase_);
    info.blend = IsBlendActive() ? 1 : 0;
    return info;
}

void SuperpositionPathPlanner::GetJobInfoList(JobInfoList& out, uint32_t maxCount) {
    const uint64_t limit = std::min<uint64_t>(maxCount, kMaxJobRecords);
    out.count = 0;
    auto put = [&](IPathJob& job, double elapsed, uint8_t flag) { PutJobRecord(out, job, elapsed, flag); };
    const RtSharedPtr<IPathJob> active = ActiveJobCopy();
    if (active) put(*active, lastEvaluatedTime_ - timeBase_, 1);
    if (const RtSharedPtr<PathMotionJob> b = BlendJob(); b && out.count < limit)
        put(*b, std::fmax(lastEvaluatedTime_ - blendStartTime_, 0.0), IsBlendActive() ? 1 : 0);
    MutexHandleGuard guard(jobMutex_);
    for (uint64_t i = 0; i < jobRing_.Count() && out.count < limit; ++i) put(*jobRing_.At(i), 0.0, 0);
}

HRESULT SuperpositionPathPlanner::ResetPlanning() {
    RtSpinLockGuard guard(blendJobLock_);
    blendJob_.Reset();
    blendStartTime_ = 0;
    return S_OK_;
}

// ---- Halt ---------------------------------------------------------------------------------------

HRESULT SuperpositionPathPlanner::Halt(const StatusRef& status, double deceleration, double jerk, double factor) {
    MutexHandleGuard guard(evalMutex_);
    const double t = lastEvaluatedTime_;
    AbortPlannedJobs(0);
    const RtSharedPtr<IPathJob> job = GetActiveOrIdleJob();
    if (job.Get() == static_cast<IPathJob*>(idleJob_.Get())) {
        SetStatusState(status, kCommandDone, 0);
        return S_OK_;
    }
    PathMotionJob* p = AsPathMotion(job);
    if (!p) {
        const HRESULT r = job->TruncateAt(t - timeBase_);
        if (r < 0) {
            CompleteStatus(status, r);
            return r;
        }
        job->AttachCommandStatus(status);
        return S_OK_;
    }
    RtSharedPtr<PathMotionJob> b = BlendJob();
    // A blend that moved, or runs on its own plan beside the active job's
    // tail, stops with it.
    if (b && (ProgressMoved() || blendHandedOver_))
        return HaltRunningBlend(status, *p, b, t, deceleration, jerk, factor);
    if (b) {
        RtSpinLockGuard g(blendJobLock_);
        blendJob_.Reset();
        SetStatusState(b->Status(), kCommandAborted, 0);
        b.Reset();
    }
    bool atRest = false;
    p->hasBlendOut = p->replanPending = 0;
    p->stopPlanned = 1;
    const HRESULT r = p->PlanStop(t - timeBase_, atRest, deceleration, jerk, factor);
    job->AttachCommandStatus(status);
    return r < 0 ? r : S_OK_;
}

HRESULT SuperpositionPathPlanner::HaltRunningBlend(const StatusRef& status, PathMotionJob& active,
                                                   const RtSharedPtr<PathMotionJob>& blend, double t,
                                                   double deceleration, double jerk, double factor) {
    // The path both jobs would trace from here: the active job on its plan,
    // the blend job holding its acceleration on the rest of its path. (Its
    // stop would end the path where the sum rests at the blend's own limits,
    // too short for a gentler halt; any jerk of its own would bend the path
    // with a jerk the stop then has on top of its braking.)
    // A blend handed over at its blend-in goes on with its own plan.
    const RtSharedPtr<PathTrajectory> a = active.Trajectory();
    RtSharedPtr<IPathGeometry> view;
    RtSharedPtr<IMotionLaw> law;
    double blendTime = 0;
    const bool ownPlan = blendHandedOver_ != 0;
    HRESULT built = kHrPathNotPlanned;
    if (!ownPlan) {
        built = PlanBlendOnward(*blend, view, law);
    } else if (const RtSharedPtr<PathTrajectory> own = blend->Trajectory(); own && own->Path() && own->TimeLaw()) {
        view = own->Path();
        law = own->TimeLaw();
        blendTime = std::clamp(t - blendStartTime_, 0.0, law->GetDuration());
        built = S_OK_;
    }
    if (built >= 0 && !(a && a->Path() && a->TimeLaw())) built = kHrPathNotPlanned;
    RtSharedPtr<PathMotionJob> stop;
    if (built >= 0 && haveEmitted_) {
        // The superposed state the last cycle emitted: speed and tangential
        // acceleration along that path.
        double vv = 0, av = 0, aa = 0;
        for (uint32_t i = 0; i < 3 && i < emitted_.count; ++i) {
            vv += emitted_.v[i] * emitted_.v[i];
            av += emitted_.a[i] * emitted_.v[i];
            aa += emitted_.a[i] * emitted_.a[i];
        }
        const double speed = std::sqrt(vv);
        const MotionState1D start{speed, speed > 0 ? av / speed : std::sqrt(aa), 0.0};
        double reference[MotionJet::kCoordinates] = {};
        for (uint64_t i = 0; i < blendStartState_.position.Count() && i < MotionJet::kCoordinates; ++i)
            reference[i] = blendStartState_.position[i];
        double s = 0, v = 0, acc = 0, j = 0;
        PositionSet seed;
        HRESULT seeded = kHrPathNotPlanned;
        if (a->TimeLaw()->EvaluateAtTime(t - timeBase_, s, v, acc, j))
            EvaluatePositionSetAtPathLength(*a->Path(), seeded = S_OK_, s, seed);
        // The whole sum ends where both rest, where it has no tangent; a
        // shorter piece of it is tabled more closely. The shortest on which
        // the stop fits is taken.
        RtSharedPtr<PathMotionJob> anyStop;
        const double whole =
            std::fmax(a->TimeLaw()->GetDuration() - (t - timeBase_), law->GetDuration() - blendTime);
        for (const double part : {0.125, 0.25, 0.5, 1 - 1e-6}) {
            RtSharedPtr<PathSegmentCore> path = MakePooledShared<PathSegmentCore>(&segmentPool_);
            HRESULT r = seeded;
            if (r >= 0)
                BuildSuperpositionSegment(r, *path, a->Path(), view, a->TimeLaw(), law, t - timeBase_, blendTime,
                                          reference, whole * part);
            if (r >= 0 && !path->IsReady()) r = kHrPathNotPlanned;
            // Chart seeds along the path from the active job's point (the
            // rest point's position set is read from them).
            if (r >= 0) path->BuildPositionTable(r, seed, MakePooledShared<PositionTable>(&geometryPool_));
            if (r < 0) continue;
            const RtSharedPtr<IPathGeometry> geometry(path);
            const uint32_t id = active.GetId();
            stop = TryPlanStopOnPath(geometry, active.Plan().Limits(), id, status, start, deceleration, jerk, factor,
                                     anyStop);
            if (!stop)
                stop = TryPlanStopOnPath(geometry, blend->Plan().Limits(), id, status, start, deceleration, jerk,
                                         factor, anyStop);
            if (!stop) {
                PathLimitPair maximum;
                maximum.outer = blend->Plan().Limits().outer;
                maximum.UpdateFlags();
                stop = TryPlanStopOnPath(geometry, maximum, id, status, start, deceleration, jerk, factor, anyStop);
            }
            // A longer piece only helps a stop that did not come to rest.
            if (stop || anyStop) break;
        }
        // None keeps the bounds: the gentlest stop at rest within the axes'
        // maxima. None within them either: the halt is refused, and the
        // blend runs on within them.
        if (!stop) stop = std::move(anyStop);
        if (!stop && seeded >= 0) {
            CompleteStatus(status, kHrPathNotPlanned);
            return kHrPathNotPlanned;
        }
    }
    if (stop && active.TruncateAt(t - timeBase_) >= 0) {
        // Neither job moves after the stop begins: the active job ends at the
        // halt, the blend job is dropped (never cut: it has not begun on a
        // plan of its own).
        active.hasBlendOut = active.replanPending = 0;
        active.AttachCommandStatus({});
        {
            RtSpinLockGuard g(blendJobLock_);
            blendJob_.Reset();
        }
        SetStatusState(blend->Status(), kCommandAborted, 0);
        const HRESULT r = PushJob(RtSharedPtr<IPathJob>(std::move(stop)));
        if (r < 0) return r;
        SetStatusState(status, kCommandActive, 0);
        return S_OK_;
    }
    // Only the blend job stops, on a plan of its own from the progress; the
    // active job runs out its tail.
    if (const HRESULT r = FinishBlend(blend.Get(), true, t); r < 0) {
        CompleteStatus(status, r);
        return r;
    }
    if (ownPlan) {
        // Handed over before: its own plan is cut to a stop.
        bool atRest = false;
        if (const HRESULT r = blend->PlanStop(blendTime, atRest, deceleration, jerk, factor); r < 0) {
            CompleteStatus(status, r);
            return r;
        }
    }
    blend->hasBlendOut = blend->replanPending = 0;
    blend->stopPlanned = 1;
    blend->AttachCommandStatus(status);
    return S_OK_;
}

HRESULT SuperpositionPathPlanner::PlanBlendOnward(PathMotionJob& b, RtSharedPtr<IPathGeometry>& view,
                                                  RtSharedPtr<IMotionLaw>& timeLaw) {
    const RtSharedPtr<PathTrajectory> t = b.Trajectory();
    if (!t || !t->Path()) return kHrPathNotPlanned;
    const double s = progress_.position, length = t->Path()->GetPathLength();
    if (!(s < length)) return kHrPathNotPlanned;
    const double v = std::fmax(progress_.velocity, 0.0), a = progress_.acceleration;
    const LimitBox& box = blendLimits_;
    RtSharedPtr<SevenPhaseLaw> law = MakeSevenPhasePiece(&limitPool_);
    const double rest = length - s;
    if (a >= 0 && (v > 0 || a > 0)) {
        // Its acceleration held to the end of its path: the sum's turning
        // changes no faster than the active job's own motion makes it.
        const double T = a > 0 ? (std::sqrt(v * v + 2 * a * rest) - v) / a : rest / v;
        PhaseBuffer p = law->profile.BeginWrite();
        p.Reset({v, a, 0.0});
        p.AppendPhase(T, 0.0, a, v + a * T, rest, false);
        law->profile.Commit();
    } else if (!PlanStopIntoProfile({v, a, 0.0}, box, law->profile)) {
        return kHrPathNotPlanned;
    }
    const double e = std::fmin(length, s + law->profile.GetEndPosition());
    if (!(e > s)) return kHrPathNotPlanned;
    view = MakePathWindow(&segmentPool_, RtSharedPtr<IPathGeometry>(t->Path()), 2, s, e);
    if (!view || !view->IsValid()) return kHrPathNotPlanned;
    timeLaw = RtSharedPtr<IMotionLaw>(std::move(law));
    return S_OK_;
}

namespace {

constexpr int kStopNarrowings = 6;

// How far a stop on the superposed path passes its bounds: the largest
// ratios of its acceleration and jerk to the bounds (the first three
// coordinates as vectors to the halt's, each coordinate to its axes'
// maxima, the first cycle's jerk from the state the last cycle emitted),
// and of each coordinate's speed to its axes' maximum; sampled densely.
struct StopExcess {
    double acceleration = 0, jerk = 0, velocity = 0, axes = 0;
};

double AxisRatio(double value, double limit) {
    return limit > 0 && std::isfinite(limit) ? std::fabs(value) / limit : 0.0;
}

StopExcess MeasureStop(PathMotionJob& job, double acceleration, double jerk, const BlendAxisLimits& axes,
                       const MotionJet& from, double cycle) {
    StopExcess e;
    const double duration = job.GetDuration();
    const int n = int(std::clamp(duration / 5e-4, 200.0, 2000.0));
    CMotionState state;
    auto measure = [&](const CMotionState& x, bool first) {
        double a2 = 0, j2 = 0;
        for (uint64_t i = 0; i < 3 && i < x.acceleration.Count() && i < x.jerk.Count(); ++i) {
            a2 += x.acceleration[i] * x.acceleration[i];
            j2 += x.jerk[i] * x.jerk[i];
        }
        e.acceleration = std::fmax(e.acceleration, std::sqrt(a2) / acceleration);
        e.jerk = std::fmax(e.jerk, std::sqrt(j2) / jerk);
        for (uint64_t i = 0; i < from.count && i < MotionJet::kCoordinates && i < x.jerk.Count(); ++i) {
            const double ra = AxisRatio(x.acceleration[i], axes.acceleration[i]);
            double rj = AxisRatio(x.jerk[i], axes.jerk[i]);
            if (first) rj = std::fmax(rj, AxisRatio((x.acceleration[i] - from.a[i]) / cycle, axes.jerk[i]));
            e.velocity = std::fmax(e.velocity, AxisRatio(x.velocity[i], axes.velocity[i]));
            e.acceleration = std::fmax(e.acceleration, ra);
            e.jerk = std::fmax(e.jerk, rj);
            e.axes = std::fmax(e.axes, std::fmax(ra, rj));
        }
    };
    for (int k = 0; k <= n; ++k)
        if (job.Evaluate(duration * k / n, state, 3) >= 0) measure(state, false);
    if (cycle > 0 && job.Evaluate(std::fmin(cycle, duration), state, 3) >= 0) measure(state, true);
    return e;
}

}  // namespace

RtSharedPtr<PathMotionJob> SuperpositionPathPlanner::TryPlanStopOnPath(const RtSharedPtr<IPathGeometry>& path,
                                                                      const PathLimitPair& limits, uint32_t id,
                                                                      const StatusRef& status,
                                                                      const MotionState1D& start, double deceleration,
                                                                      double jerk, double factor,
                                                                      RtSharedPtr<PathMotionJob>& atRest) {
    // The box bounds the motion along the path only; on a curved path the
    // turning adds to it. So the stop brakes within what the halt and both
    // moves allow, as vectors: its box is narrowed until the sum keeps them.
    const double keepA = std::fmax(combined_.acceleration, -deceleration);
    const double keepJ = std::fmax(combined_.jerk, jerk);
    if (!(keepA > 0 && keepJ > 0 && std::isfinite(keepA) && std::isfinite(keepJ))) return {};
    double fa = 1, fj = 1;
    for (int attempt = 0; attempt < kStopNarrowings; ++attempt) {
        PathLimitPair pair = CopyLimits(limits);
        RtSharedPtr<PathXYZDynLimit> box = MakePooledShared<PathXYZDynLimit>(&limitPool_);
        const double vmax = std::fmax(combined_.velocity, start.velocity);
        box->limits = {0.0, vmax, -fa * keepA, fa * keepA, -fj * keepJ, fj * keepJ};
        pair.SetMoveLimits(RtSharedPtr<DynLimit>(std::move(box)));
        RtSharedPtr<PathMotionJob> job = MakePooledShared<PathMotionJob>(&jobPool_, id, status, &limitPool_);
        if (job->PlanFromRest(path, std::move(pair), settings_.startPlannerOption) < 0) return {};
        bool rests = false;
        if (job->PlanStopFrom(start, rests, -fa * keepA, fj * keepJ, factor) < 0 || !rests) return {};
        const StopExcess e = MeasureStop(*job, keepA, keepJ, axisLimits_, emitted_, settings_.executionCycleTime);
        if (e.velocity > 1) return {};
        if (e.acceleration <= 1 && e.jerk <= 1) return job;
        // A stop past the halt's values but within the axes' maxima may
        // stand in when none keeps both; one past the axes' never.
        if (e.axes <= 1) atRest = std::move(job);
        if (e.acceleration > 1) fa /= e.acceleration * 1.01;
        if (e.jerk > 1) fj /= e.jerk * 1.01;
    }
    return {};
}
