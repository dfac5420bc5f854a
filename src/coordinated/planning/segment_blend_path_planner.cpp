/*
 * Turns queued path moves into a ring of jobs, joins neighbouring moves with blend segments and
 * runs the resulting motion over time. AppendPathJob cuts the end of the previous job and the
 * start of the new path and puts a blend job between them. The cyclic Evaluate reconciles the
 * velocity envelopes at the junctions, switches jobs when their time is over, evaluates the
 * current one and prepares a follower. Both sides share the job ring and the active job under
 * jobMutex_; junction requests cross over through flags under spin locks. Local job time is global
 * time less timeBase_.
 */
#include "coordinated/planning/segment_blend_path_planner.h"

#include <algorithm>
#include <cmath>

#include "coordinated/segments/n_coordinate_segment.h"
#include "motion/paths/derived_paths.h"
#include "motion/segments/state_segments.h"
#include "runtime/util/no_value.h"

namespace {

// The kind is compared before the cast, so an empty pointer, a blocker or a standstill job gives
// null. Callers take null as "the motion rests here" and hand over a zero state.
PathMotionJob* AsPath(const RtSharedPtr<IPathJob>& job) {
    return job && job->GetKind() == kJobPathMotion ? static_cast<PathMotionJob*>(job.Get()) : nullptr;
}

// A halt's braking carried into the next job ends where it leaves a job this
// slow and this little braked.
bool IsCarriedStopOver(const MotionState1D& exit) {
    // StopJerkCap and Halt share this test, so the probe and the real stop end their walk through
    // the ring by the same rule.
    return std::fabs(exit.velocity) < 1e-6 && std::fabs(exit.acceleration) < 0.1;
}

}  // namespace

// ---- Junction checks ----------------------------------------------------------------------------

void JunctionCheckSet::Add(uint64_t position) {
    // Pending positions stay sorted by their offset from the ring's head, so pending[0] is the
    // junction nearest the running job. The search ends at the first offset not below the new one;
    // a duplicate can sit there and nowhere else.
    const uint64_t p = position % modulus;
    const uint64_t o = Offset(p);
    uint64_t i = 0;
    while (i < pending.Count() && Offset(pending[i]) < o) ++i;
    if (i < pending.Count() && pending[i] == p) return;
    // Grows the vector by one, then moves the larger entries up from the back so that none is
    // overwritten before it is copied.
    pending.PushBack(p);
    for (uint64_t k = pending.Count() - 1; k > i; --k) pending[k] = pending[k - 1];
    pending[i] = p;
}

void JunctionCheckSet::Restrict(uint64_t start, uint64_t count) {
    // Offsets count from `first`, so it has to move before any offset below is taken. Entries that
    // left the ring at its head then wrap to large offsets and fall out with the tests against
    // `count`.
    first = start % modulus;
    uint64_t n = 0;
    for (uint64_t i = 0; i < pending.Count(); ++i)
        if (Offset(pending[i]) < count) pending[n++] = pending[i];
    pending.Truncate(n);
    n = 0;
    for (uint64_t i = 0; i < reconciled.Count(); ++i) {
        Range r = reconciled[i];
        // With modulus 10, a head moved from 3 to 5 and a range 3 to 7, the offsets are 8 and 2:
        // the start has left, and the range becomes 5 to 7. If the ring holds two jobs, its end is
        // then cut to (5 + 2 - 1) % 10 = 6.
        uint64_t lo = Offset(r.lo), hi = Offset(r.hi);
        // A range whose start left the ring wraps past its end.
        if (lo > hi) lo = 0, r.lo = first;
        // With an empty ring this drops every range, so `count - 1` below is not reached with a
        // count of zero.
        if (lo >= count) continue;
        if (hi >= count) r.hi = (first + count - 1) % modulus;
        reconciled[n++] = r;
    }
    reconciled.Truncate(n);
}

bool JunctionCheckSet::IsReconciled(uint64_t position) const {
    const uint64_t o = Offset(position);
    for (const Range& r : reconciled)
        if (Offset(r.lo) <= o && o <= Offset(r.hi)) return true;
    return false;
}

// Marks a junction as handled and passes the check on to the one before it, since a changed
// profile there alters what its own predecessor may end with. The walk towards the head ends at
// offset 0, or at a junction that was reconciled earlier and did not change now.
void JunctionCheckSet::Done(uint64_t position, bool changed) {
    const uint64_t p = position % modulus;
    const uint64_t o = Offset(p);
    const bool before = IsReconciled(p);
    if (!before) {
        // Joined to the ranges it touches.
        Range merged{p, p};
        uint64_t n = 0;
        // With first 2, ranges 2 to 3 and 5 to 5 and position 4 done, the first range ends right
        // before it and the second starts right after it. Both are taken out and 2 to 5 is added
        // in their place.
        for (uint64_t i = 0; i < reconciled.Count(); ++i) {
            const Range r = reconciled[i];
            if (Offset(r.hi) + 1 == o) {
                merged.lo = r.lo;
            } else if (Offset(r.lo) == o + 1) {
                merged.hi = r.hi;
            } else {
                reconciled[n++] = r;
            }
        }
        reconciled.Truncate(n);
        reconciled.PushBack(merged);
    }
    uint64_t n = 0;
    for (uint64_t i = 0; i < pending.Count(); ++i)
        if (pending[i] != p) pending[n++] = pending[i];
    pending.Truncate(n);
    // Adding `modulus - 1` steps one position back without an unsigned underflow at position 0.
    if (o != 0 && !(before && !changed)) Add((p + modulus - 1) % modulus);
}

// ---- Construction -------------------------------------------------------------------------------

SegmentBlendPathPlanner::SegmentBlendPathPlanner(McLogger* logger) : PathPlannerBase(logger) {
    InitializeSpinLock(junctionFlagLock_);
    InitializeSpinLock(reblendLock_);
}

SegmentBlendPathPlanner::~SegmentBlendPathPlanner() {
    DeleteSpinLock(reblendLock_);
    DeleteSpinLock(junctionFlagLock_);
}

// Leaves a request instead of clearing the check set here: the set itself is changed in
// FinalizeJunctions, which runs in the cyclic evaluation and uses it without a lock. Code that
// removes jobs from the ring has to call this, as the stored positions and ranges would otherwise
// describe other jobs.
void SegmentBlendPathPlanner::RequestJunctionReset() {
    RtSpinLockGuard guard(junctionFlagLock_);
    resetJunctions_ = junctionsDirty_ = 1;
}

void SegmentBlendPathPlanner::RequestReblend(uint64_t index) {
    // The index is turned into a ring position, which still names the same slot after the head has
    // moved on by the time the request is taken. The lower bound of 1 avoids a division by zero
    // for a ring without slots.
    const uint64_t position = (jobRing_.Head() + index) % std::max<uint64_t>(jobRing_.Size(), 1);
    RtSpinLockGuard guard(reblendLock_);
    reblendPositions_.PushBack(position);
    reblendPending_ = 1;
}

// ---- Planner interface --------------------------------------------------------------------------

void SegmentBlendPathPlanner::AbortAll(int32_t errorId, const PositionSet& standstill) {
    // Commands go in the order queued, planned, active. The idle job then holds the given
    // standstill, and the kept rest point is dropped so that a later move does not resume from a
    // halt that no longer counts.
    queue_.AbortAll(errorId);
    AbortPlannedJobs(errorId);
    RequestJunctionReset();
    const RtSharedPtr<IPathJob> active = TakeActiveJob();
    if (active) active->Abort(errorId);
    if (idleJob_) idleJob_->HoldPositions(standstill);
    restPath_.Reset();
}

bool SegmentBlendPathPlanner::ResetTimeBaseIfIdle() {
    // The time base may go back to zero only while the idle job is current; under a running job
    // its local time would jump.
    if (GetActiveOrIdleJob().Get() != static_cast<IPathJob*>(idleJob_.Get())) return false;
    timeBase_ = lastEvaluatedTime_ = 0;
    return true;
}

JobInfo SegmentBlendPathPlanner::GetActiveJobInfo() {
    const RtSharedPtr<IPathJob> active = ActiveJobCopy();
    return active ? active->GetInfo(lastEvaluatedTime_ - timeBase_) : IdleJobInfo();
}

void SegmentBlendPathPlanner::GetJobInfoList(JobInfoList& out, uint32_t maxCount) {
    // The record limit bounds the planned jobs, whatever the caller asks for. They are listed with
    // elapsed time 0 and flag 0, the active one with its local time and flag 1.
    const uint64_t limit = std::min<uint64_t>(maxCount, kMaxJobRecords);
    out.count = 0;
    auto put = [&](IPathJob& job, double elapsed, uint8_t flag) { PutJobRecord(out, job, elapsed, flag); };
    const RtSharedPtr<IPathJob> active = ActiveJobCopy();
    // The active job's record even with maxCount 0.
    if (active) put(*active, lastEvaluatedTime_ - timeBase_, 1);
    MutexHandleGuard guard(jobMutex_);
    for (uint64_t i = 0; i < jobRing_.Count() && out.count < limit; ++i) put(*jobRing_.At(i), 0.0, 0);
}

HRESULT SegmentBlendPathPlanner::ResetPlanning() {
    // The execution task empties the checks at its next evaluation.
    RequestJunctionReset();
    // Accepts the same segment kinds that BuildBlendJob can build, so a wrong setting shows here
    // and not at the first corner.
    switch (settings_.segmentKind) {
    case 256:
    case 258:
    case 259:
        return S_OK_;
    case 257:
        return kHrSegmentKindUnsupported;
    default:
        return kHrSegmentKindInvalid;
    }
}

// A segment kind of 0 means that the command leaves the choice to the group, and the group's
// setting is written into the item. SegmentKindOf falls back in the same way, with the blend
// item's kind taking precedence over the move's.
void SegmentBlendPathPlanner::PrepareCommand(const RtSharedPtr<IPathItem>& item) {
    if (item->GetKind() == kPathItemMove) {
        auto& move = static_cast<PathItem&>(*item);
        if (move.segmentKind == 0) move.segmentKind = settings_.segmentKind;
    } else if (item->GetKind() == kPathItemBlend) {
        auto& blend = static_cast<BlendItem&>(*item);
        if (blend.segmentKind == 0) blend.segmentKind = settings_.segmentKind;
    }
}

uint16_t SegmentBlendPathPlanner::SegmentKindOf(const PathItem& item, const BlendItem* blend) const {
    const uint16_t k = blend ? blend->segmentKind : item.segmentKind;
    return k ? k : settings_.segmentKind;
}

HRESULT SegmentBlendPathPlanner::ShiftAllJobs(const double offset[3]) {
    MutexHandleGuard guard(jobMutex_);
    HRESULT r = GetActiveOrIdleJob()->ShiftBy(offset);
    for (uint64_t i = 0; r >= 0 && i < jobRing_.Count(); ++i) r = jobRing_.At(i)->ShiftBy(offset);
    return r;
}

// Returns a counted reference taken under the mutex, so the job outlives the call even if the ring
// drops it meanwhile; past the end it is empty.
RtSharedPtr<IPathJob> SegmentBlendPathPlanner::PlannedJob(uint64_t i) {
    MutexHandleGuard guard(jobMutex_);
    return i < jobRing_.Count() ? jobRing_.At(i) : RtSharedPtr<IPathJob>();
}

// ---- Evaluation ---------------------------------------------------------------------------------

HRESULT SegmentBlendPathPlanner::Evaluate(CMotionState& state, double time, int order) {
    // Runs before the mutex is taken, because it takes and releases the mutex itself in short
    // stretches. Replans it asks for on the active job are carried out by AdvanceActiveJob in this
    // same call.
    FinalizeJunctions();
    MutexHandleGuard guard(jobMutex_);
    HRESULT r = AdvanceActiveJob(time);
    if (r >= 0) r = GetActiveOrIdleJob()->Evaluate(time - timeBase_, state, order);
    // Kept from running backwards: replans, halts and look-aheads start from this time and must
    // not fall behind a state already given out.
    lastEvaluatedTime_ = std::fmax(lastEvaluatedTime_, time);
    if (r >= 0) r = PrepareNextJobs();
    return r;
}

void SegmentBlendPathPlanner::FinalizeJunctions() {
    JunctionCheckSet& checks = junctionChecks_;
    // The flag is looked at without the lock, so a cycle without requests takes no spin lock. It
    // is cleared under the lock together with the reset it announces.
    if (junctionsDirty_) {
        bool reset = false;
        {
            RtSpinLockGuard guard(junctionFlagLock_);
            junctionsDirty_ = 0;
            reset = resetJunctions_ != 0;
            resetJunctions_ = 0;
        }
        if (reset) checks.Clear();
    }
    if (reblendPending_) {
        // The requests are swapped out under the spin lock and sorted in after it is released,
        // which keeps the lock short for the requesting task.
        RtInlineVector<uint64_t, 5> taken;
        {
            RtSpinLockGuard guard(reblendLock_);
            reblendPending_ = 0;
            taken.Swap(reblendPositions_);
        }
        for (uint64_t p : taken) checks.Add(p);
    }
    uint64_t count = 0;
    {
        MutexHandleGuard guard(jobMutex_);
        // Size, head and count are read under one lock so that they fit together; the modulus is
        // set first because Restrict computes with it.
        checks.modulus = std::max<uint64_t>(jobRing_.Size(), 1);
        count = jobRing_.Count();
        checks.Restrict(jobRing_.Head(), count);
    }
    // The newest junction once nothing more is queued (a queued move may
    // still blend with the newest job), else the one before it.
    if (checks.pending.Empty() && count > 0) {
        const bool queued = queue_.Count() > 0;
        if (!queued || count > 1) {
            // With first 6, count 3 and modulus 8, an empty queue gives (6 + 3 - 1) % 8 = 0, the
            // newest job. With a command queued it is (6 + 3 - 2) % 8 = 7, the job before it.
            const uint64_t p = (checks.first + count - (queued ? 2 : 1)) % checks.modulus;
            if (!checks.IsReconciled(p)) checks.Add(p);
        }
    }
    // At most two junctions are handled per cycle, which bounds its computing time; the rest stay
    // pending for the next one. The mutex is taken anew for each.
    for (int k = 0; k < 2 && !checks.pending.Empty(); ++k) {
        const uint64_t c = checks.pending[0];
        MutexHandleGuard guard(jobMutex_);
        const uint64_t i = checks.Offset(c);
        // The ring may have shrunk since the set was restricted, as the mutex was free in between.
        // The position is then ticked off without a profile being touched.
        if (i >= jobRing_.Count()) {
            checks.Done(c, false);
            continue;
        }
        IPathJob* job = jobRing_.At(i).Get();
        IPathJob* previous = i == 0 ? activeJob_.Get() : jobRing_.At(i - 1).Get();
        checks.Done(c, JoinJunctionProfiles(previous, job));
    }
}

// Gives the start envelope of `job` to `previous` as the envelope at its end. True means that the
// envelopes of `previous` changed, which makes it due for a replan and lets JunctionCheckSet::Done
// go on to the junction before it.
bool SegmentBlendPathPlanner::JoinJunctionProfiles(IPathJob* previous, IPathJob* job) {
    PathMotionJob* p = previous && previous->GetKind() == kJobPathMotion ? static_cast<PathMotionJob*>(previous) : nullptr;
    PathMotionJob* j = job && job->GetKind() == kJobPathMotion ? static_cast<PathMotionJob*>(job) : nullptr;
    // A planned stop keeps its rest point.
    if (!p || !j || !j->hasBlendIn || !p->hasBlendOut || p->stopPlanned) return false;
    // The envelope kept in the planner: the cycle allocates nothing unless
    // the junction changed.
    junctionEnvelope_ = j->Plan().StartEnvelope();
    PathDynamicsPlanner& plan = p->Plan();
    const uint64_t n = plan.SegmentCount();
    if (n > 0 && plan.EnvelopeCount() >= n && EnvelopeEquals(plan.Envelope(n - 1), junctionEnvelope_)) return false;
    plan.BuildEnvelopes(junctionEnvelope_);
    if (!plan.EnvelopesChanged()) return false;
    p->replanPending = 1;
    return true;
}

// Replans the active job if its envelopes changed, then moves on through the ring until a job
// reaches beyond `t`. Several short jobs may pass in one call. Without a further job the active
// one becomes empty and the idle job serves.
HRESULT SegmentBlendPathPlanner::AdvanceActiveJob(double t) {
    if (!activeJob_) ActivateNextJob(lastEvaluatedTime_);
    for (;;) {
        const RtSharedPtr<IPathJob> a = activeJob_;
        if (!a) return S_OK_;
        if (PathMotionJob* p = AsPath(a); p && p->replanPending) {
            p->replanPending = 0;
            // The replan starts at the last state given out, not at `t`, so the new law continues
            // the motion without a step. The maximum covers a job activated after that time, which
            // then starts at its local time 0.
            const double f = std::fmax(lastEvaluatedTime_, timeBase_) - timeBase_;
            if (f < p->GetDuration()) {
                const HRESULT r = p->Plan().ReplanFromTime(f);
                if (r >= 0 && p->Plan().IsPlanned()) {
                    p->replanned = 1;
                    p->Publish();
                } else if (r != kHrPathPastAxes) {
                    // A stop the axes' check refuses keeps the running law.
                    bool atRest = false;
                    const HRESULT s = p->PlanStop(f, atRest, kNoValueMarker, kNoValueMarker, 1.0);
                    if ((s < 0 && s != kHrPathPastAxes) || (s >= 0 && atRest)) return kHrJobFailed;
                }
            }
        }
        // Read after the replan, which may have changed the duration. With time base 1.0, duration
        // 0.5 and t = 1.501 the next job starts at 1.5 and is evaluated at local time 0.001, so
        // the overshoot of the cycle is not lost.
        const double d = a->GetDuration();
        if (d > t - timeBase_) return S_OK_;
        ActivateNextJob(timeBase_ + d);
    }
}

// Makes the next ring job active, starting at time `t`. The idle job is first set to the end
// positions of the previous one, so that it can hold there if the ring is empty or the hand-over
// fails.
bool SegmentBlendPathPlanner::ActivateNextJob(double t) {
    const RtSharedPtr<IPathJob> previous = activeJob_;
    MotionState1D hand{0, 0, 0};
    if (previous) {
        PositionSet end;
        if (previous->GetEndState(end)) idleJob_->HoldPositions(end);
        if (PathMotionJob* p = AsPath(previous)) hand = p->ExitState();
    }
    RtSharedPtr<IPathJob> next;
    if (!jobRing_.Empty()) next = jobRing_.Pop();
    if (PathMotionJob* p = AsPath(next)) {
        // The job gets the actual exit state of its predecessor. If it cannot take it, nothing
        // behind it has a valid start any more: queue, ring and previous job are aborted with the
        // same error, and the idle job takes over.
        const HRESULT e = p->UpdateBlendIn(hand, true);
        if (e < 0) {
            RequestJunctionReset();
            CompleteStatus(next->Status(), e);
            queue_.AbortAll(e);
            while (!jobRing_.Empty()) jobRing_.Pop()->Abort(e);
            if (previous) previous->Abort(e);
            SetActiveJob({});
            return false;
        }
    }
    if (next) SetStatusState(next->Status(), kCommandActive, 0);
    if (previous) SetStatusState(previous->Status(), kCommandDone, 0);
    SetActiveJob(next);
    timeBase_ = t;
    return bool(next);
}

// Follows the exit states through the ring and updates the first job whose entry no longer fits.
// One update per call bounds the cycle's work; the jobs behind it follow in later cycles, once its
// new exit state is known.
HRESULT SegmentBlendPathPlanner::PrepareNextJobs() {
    MotionState1D hand{0, 0, 0};
    if (PathMotionJob* p = AsPath(activeJob_)) hand = p->ExitState();
    for (uint64_t i = 0; i < jobRing_.Count() && i < kMaxJobRecords; ++i) {
        PathMotionJob* j = AsPath(jobRing_.At(i));
        if (!j) {
            hand = {0, 0, 0};
            continue;
        }
        // A hand-over the axes' check refuses here is from a law that is
        // still to be replanned: the job keeps its law until it is asked
        // again from a new state, or at its activation.
        if (j->NeedsBlendInUpdate(hand) && !j->WasRefusedFrom(hand)) {
            const HRESULT r = j->UpdateBlendIn(hand);
            // The minimum turns positive success codes into S_OK_ and lets failures through. A
            // refusal by the axes' check is no failure of the cycle.
            return r == kHrPathPastAxes ? S_OK_ : std::min<HRESULT>(r, S_OK_);
        }
        hand = j->ExitState();
    }
    return S_OK_;
}

// ---- Halt ---------------------------------------------------------------------------------------

void SegmentBlendPathPlanner::DropPlannedJobs() {
    if (!jobRing_.Empty()) RequestJunctionReset();
    while (!jobRing_.Empty()) jobRing_.Pop()->Abort(0);
}

void SegmentBlendPathPlanner::TrimRingAfterJob(IPathJob* job) {
    if (job == activeJob_.Get()) {
        DropPlannedJobs();
        return;
    }
    // Turns the ring once around in place: with A, B, C, D and `job` = B, A and B are popped and
    // pushed again, C and D are aborted. The count is taken beforehand because it changes on the
    // way. Ring positions shift by this, hence the junction reset.
    const uint64_t n = jobRing_.Count();
    RequestJunctionReset();
    bool found = false;
    for (uint64_t i = 0; i < n; ++i) {
        RtSharedPtr<IPathJob> j = jobRing_.Pop();
        if (found) {
            j->Abort(0);
            continue;
        }
        found = j.Get() == job;
        jobRing_.PushOrDrop(std::move(j));
    }
}

// The jerk cap of a stop from the active job's local time that carries on
// into the jobs after it. Each job's stop is planned within its own boxes, so
// it may reach a job whose box cannot bring it to rest (a blend turning the
// path towards an axis). The cap is lowered to the tightest such bound until
// a probe with it finds no job needing more, at most six probes. The stop
// planned with it is verified where every law is, by the axes' check in the
// path planner, which refuses it (and with it the halt, the motion running
// on) where its widening would pass the axes.
double SegmentBlendPathPlanner::StopJerkCap(PathMotionJob& active, double t, double deceleration, double jerk,
                                            double factor) {
    // If the first pass finds 800 in the active job and 500 in the one after it, the cap becomes
    // 500 and is probed again, since a gentler stop runs further and may reach other jobs. The
    // negated comparisons also end the loop on a NaN.
    double cap = kUncappedStopJerk;
    for (int pass = 0; pass < kStopJerkCapPasses; ++pass) {
        StopProbe p = active.Plan().ProbeStopFromTime(t, deceleration, jerk, factor, cap);
        double exceeded = p.exceededJerk;
        for (uint64_t k = 0; !p.stopped && k < jobRing_.Count(); ++k) {
            PathMotionJob* j = AsPath(jobRing_.At(k));
            if (!j || IsCarriedStopOver(p.exit)) break;
            p = j->Plan().ProbeStopFromState(p.exit, deceleration, jerk, factor, cap);
            exceeded = std::fmin(exceeded, p.exceededJerk);
        }
        if (!(exceeded < cap) || !(exceeded > 0)) break;
        cap = exceeded;
    }
    return cap;
}

// The stop at the active job's local time; while the motion does not rest,
// the braking continues into the following path jobs. The rest point is kept
// (the end of the last braked path, where its stop law ends) with the linear
// distance to it, for a move that resumes from there.
HRESULT SegmentBlendPathPlanner::Halt(const StatusRef& status, double deceleration, double jerk, double factor) {
    // Held to the end, so the evaluation sees either the old motion or the complete stop across
    // the jobs.
    MutexHandleGuard guard(jobMutex_);
    const double t = std::fmax(lastEvaluatedTime_ - timeBase_, 0.0);
    const RtSharedPtr<IPathJob> a = activeJob_;
    if (!a) {
        DropPlannedJobs();
        restPath_.Reset();
        SetStatusState(status, kCommandDone, 0);
        return S_OK_;
    }
    PathMotionJob* last = AsPath(a);
    if (!last) {
        DropPlannedJobs();
        restPath_.Reset();
        auto* standing = static_cast<StandstillJob*>(a.Get());
        // A standstill job ends where it is now, at its elapsed time, and the halt's status is
        // attached to it. At local time 0 its duration simply becomes zero.
        const HRESULT r = t > 0 ? standing->TruncateAt(t) : (standing->SetDuration(0.0), S_OK_);
        if (r < 0) {
            CompleteStatus(status, r);
            return r;
        }
        if (status.status) a->AttachCommandStatus(status);
        return S_OK_;
    }
    uint64_t handled = 0;
    // The new deceleration and jerk are not applied to a stop under way. The new status goes to
    // the last job of the stop, and haltDistance_ keeps the value of the earlier halt.
    if (last->stopPlanned) {
        // A stop is planned already (an earlier halt): its rest point stays.
        while (handled < jobRing_.Count()) {
            PathMotionJob* j = AsPath(jobRing_.At(handled));
            if (!j || !j->stopPlanned) break;
            last = j;
            ++handled;
        }
    } else {
        const double cap = StopJerkCap(*last, t, deceleration, jerk, factor);
        bool atRest = false;
        // The stops are planned into the plans first and taken only when
        // every job the braking runs through takes its own: one the axes'
        // check refuses leaves every job as it was, the motion running on.
        PathMotionJob* const active = last;
        HRESULT r = active->Plan().PlanStopFromTime(t, atRest, deceleration, jerk, factor, cap);
        if (r < 0) return r;
        while (!atRest && handled < jobRing_.Count()) {
            PathMotionJob* j = AsPath(jobRing_.At(handled));
            if (!j) break;
            // Read from the plan, as the stop is not taken into the job yet. Velocity and
            // acceleration pass over to the next job; the position restarts at 0, because each
            // path counts from its own start.
            const MotionState1D exit = last->Plan().Trajectory()->TimeLaw()->GetEndState();
            if (IsCarriedStopOver(exit)) break;
            r = j->Plan().PlanStopFromState({exit.velocity, exit.acceleration, 0.0}, atRest, deceleration, jerk,
                                            factor, cap);
            if (r < 0) {
                // Undoes the active job and the `handled` jobs whose stops were planned. The
                // refusing job itself is not counted among them.
                active->DropPlannedStop();
                for (uint64_t k = 0; k < handled; ++k) AsPath(jobRing_.At(k))->DropPlannedStop();
                return r;
            }
            last = j;
            ++handled;
        }
        active->TakePlannedStop();
        const RtSharedPtr<PathTrajectory> path = active->Trajectory();
        // The way from the halt's start to the rest point: an active path of 100 with 70 covered
        // leaves 30, and a further braked job of 12 makes it 42. ResumePathAfterHalt hands this on
        // as the distance available for blending.
        haltDistance_ = active->GetPathLength() - std::fmax(path->LinearLengthAtTime(t), 0.0);
        active->AttachCommandStatus(StatusRef{});
        for (uint64_t k = 0; k < handled; ++k) {
            PathMotionJob* j = AsPath(jobRing_.At(k));
            j->TakePlannedStop();
            j->AttachCommandStatus(StatusRef{});
            haltDistance_ += j->GetPathLength();
        }
    }
    const RtSharedPtr<PathTrajectory> rest = last->Trajectory();
    restPath_ = rest ? rest->Path() : RtSharedPtr<IPathGeometry>();
    restLength_ = restPath_ ? restPath_->GetPathLength() : 0.0;
    // The status goes to the job in which the motion comes to rest, while the jobs braked through
    // before it got an empty one. Jobs behind it are then dropped.
    if (status.status) last->AttachCommandStatus(status);
    TrimRingAfterJob(last);
    return S_OK_;
}

// ---- Blending -----------------------------------------------------------------------------------

void SegmentBlendPathPlanner::LimitBlendOnActiveJob(PathMotionJob& active, double& dPrev) {
    // The cut has to lie ahead of the motion by two preparation cycles, as the running job moves
    // on while the corner is built. If the law ends before that time, the distance is 0 and
    // CornerDistances refuses the blend.
    const double b = lastEvaluatedTime_ - timeBase_ + 2.0 * settings_.preparationCycleTime;
    const RtSharedPtr<PathTrajectory> t = active.Trajectory();
    if (!t || !t->TimeLaw() || b > t->TimeLaw()->GetDuration()) {
        dPrev = 0;
        return;
    }
    const double length = t->Path()->GetLinearLength();
    double r = length - t->LinearLengthAtTime(b);
    // A remainder near zero is reduced further, so one below 1e-7 falls under the smallest
    // distance CornerDistances admits.
    if (r < 1e-6) r = 0.1 * r;
    dPrev = std::fmin(r, dPrev);
}

// Can the motion arrive at the cut, `cut` of linear length before the end of
// `last`'s path, in a state the envelope admits? The state at the look-ahead
// time is braked within each job's boxes to the cut: a job before it that
// comes to rest at its end means `last` starts from rest.
bool SegmentBlendPathPlanner::IsBlendReachable(PathMotionJob& last, const VelocityEnvelope& envelope, double cut) {
    // A job without an envelope at its end counts as ending at rest.
    auto endsAtRest = [](PathMotionJob& j) {
        const PathDynamicsPlanner& p = j.Plan();
        const uint64_t n = p.SegmentCount();
        return n == 0 || p.EnvelopeCount() < n || p.Envelope(n - 1).IsAtRest();
    };
    auto atRest = [](const MotionState1D& x) {
        return std::fabs(x.velocity) <= 1e-12 && std::fabs(x.acceleration) <= 1e-12;
    };
    // The path length of the cut, or of the whole path.
    auto lengthTo = [&](PathMotionJob& j, bool toCut) {
        const RtSharedPtr<PathTrajectory> t = j.Trajectory();
        if (!t || !t->Path()) return -1.0;
        IPathGeometry& path = *t->Path();
        return toCut ? path.LinearToPathLength(path.GetLinearLength() - cut) : path.GetPathLength();
    };
    // Looks for `last` in the ring. A job on the way that is no path or ends at rest settles the
    // question at once. If `last` is not found, lastIndex stays at the count, which is valid only
    // when it is the active job.
    uint64_t lastIndex = jobRing_.Count();
    for (uint64_t k = 0; k < jobRing_.Count(); ++k) {
        if (jobRing_.At(k).Get() == static_cast<IPathJob*>(&last)) {
            lastIndex = k;
            break;
        }
        PathMotionJob* j = AsPath(jobRing_.At(k));
        if (!j || endsAtRest(*j)) return true;
    }
    PathMotionJob* q = AsPath(GetActiveOrIdleJob());
    if (!q) return true;
    const bool qIsLast = q == &last;
    if (!qIsLast && (endsAtRest(*q) || lastIndex == jobRing_.Count())) return true;
    const RtSharedPtr<PathTrajectory> t = q->Trajectory();
    if (!t || !t->TimeLaw() || !t->Path()) return false;
    const IMotionLaw& law = *t->TimeLaw();
    const double c = lengthTo(*q, qIsLast);
    // Written negated so that a NaN is refused like the -1 of a missing path.
    if (!(c >= 0.0)) return false;
    const double b = lastEvaluatedTime_ - timeBase_ + settings_.preparationCycleTime;
    // A running job that ends before the look-ahead time hands on its end state; otherwise its
    // state at that time is braked to its end, or to the cut if it is `last`.
    MotionState1D x = law.GetEndState();
    double jerk = 0.0;
    // The running job ends before the look-ahead: its cut is passed.
    if (qIsLast && !(b < law.GetDuration())) return false;
    if (b < law.GetDuration()) {
        if (!law.EvaluateAtTime(std::fmax(b, 0.0), x.position, x.velocity, x.acceleration, jerk)) return false;
        // The running motion is past the cut already.
        if (qIsLast && x.position > c) return false;
        x = q->Plan().PropagateState(x, c);
    }
    if (atRest(x)) return true;
    for (uint64_t k = 0; !qIsLast && k <= lastIndex; ++k) {
        // The dereference relies on the search above, which returned early for any job before
        // `last` that is not a path job; `last` itself is one.
        PathMotionJob& j = *AsPath(jobRing_.At(k));
        const bool isLast = k == lastIndex;
        const double h = lengthTo(j, isLast);
        if (!(h >= 0.0)) return false;
        x = j.Plan().PropagateState({x.velocity, x.acceleration, 0.0}, h);
        if (atRest(x)) return true;
    }
    return envelope.ContainsState(EnvelopeState{x.velocity, x.acceleration}, 1e-10, 1e-10);
}

HRESULT SegmentBlendPathPlanner::BuildBlendJob(RtSharedPtr<PathMotionJob>& job, const CMotionState& start,
                                               const PositionSet& startSet, const CMotionState& end,
                                               PathLimitPair&& limits, double dPrev, double dNew, uint16_t kind,
                                               uint32_t id) {
    // The start state is converted to the descriptor of the end state, since the segment is built
    // from two states in the same coordinates.
    MakeStateSetFromPositionSet(blendStateSet_, startSet);
    HRESULT r = UpdateStateSetFromMotionStateAndPositions(blendStateSet_, start, startSet);
    if (r < 0) return r;
    CMotionState s;
    if ((r = StateSetToMotionState(blendStateSet_, s, end.descriptor)) < 0) return r;
    RtSharedPtr<PathSegmentCore> core = MakePooledShared<PathSegmentCore>(&segmentPool_);
    r = S_OK_;
    // The quintic and septic segments take the two corner distances; the N-coordinate one is built
    // from the end states alone.
    switch (kind) {
    case 256:
        BuildQuinticSegment(r, *core, s, end, 1.0, 1.0, dPrev, dNew);
        break;
    case 259:
        BuildSepticSegment(r, *core, s, end, 1.0, 1.0, dPrev, dNew);
        break;
    case 258:
        BuildNCoordinateSegment(r, *core, s, end);
        break;
    default:
        return kHrSegmentKindUnsupported;
    }
    if (r < 0) return r;
    r = S_OK_;
    core->BuildPositionTable(r, startSet, MakePooledShared<PositionTable>(&geometryPool_));
    if (r < 0) return r;
    // Created with an empty status; JoinCorner links it once the corner is accepted. A failed plan
    // resets `job`, so the caller does not get one without a law.
    job = MakePooledShared<PathMotionJob>(&jobPool_, id, StatusRef{}, &limitPool_);
    if ((r = job->PlanFromRest(RtSharedPtr<IPathGeometry>(core), std::move(limits), settings_.blendPlannerOption)) <
        0) {
        job.Reset();
        return r == kHrPathNotPlanned ? kHrPlannerEmptyItem : r;
    }
    job->isBlendJob = 1;
    return S_OK_;
}

HRESULT SegmentBlendPathPlanner::ResumePathAfterHalt(const PathItem& item, RtSharedPtr<PathSegmentCore>& path,
                                                     double& distance) {
    PositionSet empty;
    AssignPositionSet(blendStartPositions_, empty);
    HRESULT r = S_OK_;
    // The new path starts at the end of the path on which the halt rests, not at the present
    // position. `path` and `distance` are written only on success, so the caller can still plan
    // its original segment after a failure.
    EvaluatePositionSetAtPathLength(*restPath_, r, restLength_, blendStartPositions_);
    if (r < 0) return r;
    RtSharedPtr<PathSegmentCore> core = MakePooledShared<PathSegmentCore>(&segmentPool_);
    core->OfferLinearTable(MakePooledShared<ArcLengthTable>(&lengthTablePool_));
    r = BuildPathSegment(item, blendStartPositions_, options_, *core, MakePooledShared<PositionTable>(&geometryPool_),
                         logger_);
    if (r < 0) return r;
    path = std::move(core);
    distance = haltDistance_;
    return S_OK_;
}

// Carries a changed start envelope towards the active job, with the job mutex held. It ends at a
// junction without a blend, at a planned stop, or where the envelopes stay the same, since earlier
// jobs then see no difference.
void SegmentBlendPathPlanner::PropagateEnvelopeBack(uint64_t index) {
    for (;;) {
        PathMotionJob* j = AsPath(RtSharedPtr<IPathJob>(jobRing_.At(index)));
        if (!j || !j->hasBlendIn) return;
        PathMotionJob* p = index == 0 ? AsPath(activeJob_) : AsPath(jobRing_.At(index - 1));
        if (!p || !p->hasBlendOut || p->stopPlanned) return;
        VelocityEnvelope entry(j->Plan().StartEnvelope());
        p->Plan().BuildEnvelopes(entry);
        if (!p->Plan().EnvelopesChanged()) return;
        p->replanPending = 1;
        // Index 0 has the active job as its predecessor, so the walk is complete; going on would
        // also underflow the unsigned index.
        if (index == 0) return;
        --index;
    }
}

bool SegmentBlendPathPlanner::CornerDistances(PathMotionJob& previous, bool previousActive, double newLength,
                                              double p, double q, uint16_t kind, double& cut, double& start) {
    // At least a tenth of either path stays outside this corner, so the previous job and the rest
    // keep some length of their own.
    double dPrev = std::fmin(0.9 * previous.GetPathLength(), p);
    const double dNew = std::fmin(0.9 * newLength, q);
    if (previousActive) {
        MutexHandleGuard guard(jobMutex_);
        LimitBlendOnActiveJob(previous, dPrev);
    }
    // Keeps the two distances within a factor of 1.2, or equal for kind 258. Limits of 10 before
    // and 5 after the corner give cut 6 and start 5; limits of 2 and 5 give cut 2 and start 2.4.
    // For kind 258 the first pair gives 5 and 5.
    cut = kind == 258 ? std::fmin(dNew, dPrev) : std::fmin(1.2 * dNew, dPrev);
    const double limitNew = kind == 258 ? cut : 1.2 * cut;
    start = std::fmin(limitNew, dNew);
    return start >= 1e-8 && cut >= 1e-8;
}

HRESULT SegmentBlendPathPlanner::BuildCorner(PathMotionJob& previous, const RtSharedPtr<IPathGeometry>& path,
                                             const RtSharedPtr<PathItem>& item, const RtSharedPtr<BlendItem>& blend,
                                             double w, double blendPrev, double start, uint16_t kind,
                                             Corner& out) {
    PositionSet empty;
    AssignPositionSet(blendStartPositions_, empty);
    HRESULT e = S_OK_;
    {
        // The shortened law is kept in `out` and applied by JoinCorner, so a corner given up
        // before that leaves the ring as it is. The state and positions at the cut become the
        // start of the blend.
        MutexHandleGuard guard(jobMutex_);
        e = previous.Plan().TruncateBeforeEnd(w, out.cutLaw, blendStartState_, &blendStartPositions_);
    }
    if (e < 0) return e;
    // The rest is the new path from `start` to its end. Its first state, with derivatives up to
    // order 3, is the end state of the blend, which is what makes the two meet smoothly.
    RtSharedPtr<IPathGeometry> rest =
        MakePathWindow(&limitPool_, path, kWindowByLinearLength, start, path->GetLinearLength());
    if ((e = PlanPathJob(item, rest, {}, out.rest)) < 0) return e;
    SetStateDescriptor(blendEndState_, rest->GetStateDescriptor(0.0));
    EvaluateAtPathLength(*rest, e, 0.0, blendEndState_, 3);
    if (e < 0) return e;
    if ((e = UpdateFrameStateFromCoordinates(blendEndState_, 3)) < 0) return e;
    // A blend command brings its own limits and id; without one the blend runs under those of the
    // previous job.
    PathLimitPair limits = blend ? FillDynamicsRequest(blend->element, blend->combinedLimit, blend->maximumLimit,
                                                       &limitPool_)
                                 : CopyLimits(previous.Plan().Limits());
    const uint32_t id = blend ? blend->element.ElementId() : previous.GetId();
    // A blend that cannot be built is no error of the move: the separate code tells the caller to
    // do without it.
    if (BuildBlendJob(out.blend, blendStartState_, blendStartPositions_, blendEndState_, std::move(limits), blendPrev,
                      start, kind, id) < 0)
        return kCornerWithoutBlend;
    return S_OK_;
}

// Ring changes of a built corner (job mutex held): the previous job cut and
// bound to the envelope, the statuses linked, the junctions flagged.
HRESULT SegmentBlendPathPlanner::JoinCorner(PathMotionJob& previous, Corner& corner, const RtSharedPtr<BlendItem>& blend,
                                            double w, VelocityEnvelope& envelope) {
    // The step that can fail comes first, before any status or flag is changed.
    const HRESULT e = previous.Plan().ShortenPathEnd(w, corner.cutLaw);
    if (e < 0) return e;
    previous.Publish();
    PathMotionJob& b = *corner.blend;
    PathMotionJob& t = *corner.rest;
    if (blend)
        b.AdoptStatus(blend->status);
    else
        LinkBlendStatuses(previous, b, t);
    // Blend flags need a linear metric on both sides. Where one is missing, JoinJunctionProfiles
    // and PropagateEnvelopeBack do not carry envelopes across the junction.
    previous.hasBlendOut = b.hasBlendIn = previous.PathIsLinearMetric() && b.PathIsLinearMetric();
    b.hasBlendOut = t.hasBlendIn = b.PathIsLinearMetric() && t.PathIsLinearMetric();
    previous.Plan().BuildEnvelopes(envelope);
    previous.replanPending = 1;
    return S_OK_;
}

HRESULT SegmentBlendPathPlanner::AppendPathJob(const RtSharedPtr<PathItem>& item,
                                               const RtSharedPtr<PathSegmentCore>& segment,
                                               const RtSharedPtr<BlendItem>& blend) {
    RtSharedPtr<IPathJob> rj;
    bool ringEmpty = false;
    {
        // The predecessor is the newest planned job, or the active or idle one if the ring is
        // empty.
        MutexHandleGuard guard(jobMutex_);
        ringEmpty = jobRing_.Empty();
        rj = ringEmpty ? GetActiveOrIdleJob() : jobRing_.Back();
    }
    PathMotionJob* r = AsPath(rj);
    RtSharedPtr<PathSegmentCore> path = segment;
    // The way without a blend: the new path starts from standstill. It forgets the rest point, so
    // a later move cannot resume from it.
    auto plain = [&] {
        restPath_.Reset();
        return PlanPathJobFromStandstill(item, path, blend);
    };
    if (!r) return plain();
    double a = 0;
    if (item->IsAborting() && restPath_) {
        const HRESULT e = ResumePathAfterHalt(*item, path, a);
        restPath_.Reset();
        if (e < 0) return plain();
    }
    const bool resuming = a != 0;
    // Behind a halt the new move starts where the halt rests: a blend would
    // plan the stop away.
    if (r->stopPlanned && !resuming) return plain();

    TransitionChoice choice;
    if (ValidatePathItem(*item, blend.Get(), &choice) < 0) return kHrTransitionParameters;
    if (choice.transition == kTransitionNone) return plain();
    const uint16_t kind = SegmentKindOf(*item, blend.Get());
    double cut = 0, start = 0;
    // On resuming, the distance left by the halt takes the place of the item's own, and the limit
    // for a running job is not applied, since the look-ahead along its stop law does not matter
    // here.
    const double p = resuming ? a : choice.p;
    if (!CornerDistances(*r, ringEmpty && !resuming, path->GetLinearLength(), p, choice.q, kind, cut, start))
        return plain();
    if (resuming) cut = std::fmin(cut, a);

    // A resumed move cuts nothing off the halted path: its blend starts at the rest point, while
    // the halt distance still serves as the blend's size on that side.
    const double w = resuming ? 0.0 : cut;
    Corner corner;
    HRESULT e = BuildCorner(*r, RtSharedPtr<IPathGeometry>(path), item, blend, w, resuming ? a : cut, start, kind,
                            corner);
    if (e == kCornerWithoutBlend) return plain();
    if (e < 0) return e;

    // What the blend and the rest admit at the blend start: the rest's start
    // envelope as the blend's end, the blend's start envelope from it.
    VelocityEnvelope envelope(corner.rest->Plan().StartEnvelope());
    corner.blend->Plan().BuildEnvelopes(envelope);
    envelope = corner.blend->Plan().StartEnvelope();
    corner.blend->replanPending = 1;

    bool reachable = false;
    {
        MutexHandleGuard guard(jobMutex_);
        reachable = IsBlendReachable(*r, envelope, w);
    }
    if (!reachable) return plain();
    MutexHandleGuard guard(jobMutex_);
    // Room for both blend and rest is checked before JoinCorner shortens the previous job, which
    // could not be undone here.
    if (jobRing_.Size() < jobRing_.Count() + 2) return kHrRingFull;
    if ((e = JoinCorner(*r, corner, blend, w, envelope)) < 0) return e;
    // Has to come before the pushes, while the last index still names the shortened job. With an
    // empty ring that is the active job, which has no predecessor to inform.
    if (!ringEmpty) PropagateEnvelopeBack(jobRing_.Count() - 1);
    jobRing_.PushOrDrop(RtSharedPtr<IPathJob>(std::move(corner.blend)));
    return jobRing_.PushOrDrop(RtSharedPtr<IPathJob>(std::move(corner.rest))) ? S_OK_ : kHrRingFull;
}

// Two path jobs across a blocker released while planned: the blocker gives
// way to a blend between them, unless a neighbour is a blocker too or the
// transition of the job after it asks for none.
void SegmentBlendPathPlanner::OnBlockerReleased(uint64_t position) {
    RtSharedPtr<IPathJob> before, after;
    uint64_t i = 0;
    {
        MutexHandleGuard guard(jobMutex_);
        const uint64_t base = jobRing_.Head() + jobRing_.Size();
        if (position < base || position - base >= jobRing_.Count()) return;
        i = position - base;
        if (jobRing_.At(i)->GetKind() != kJobBlocker) return;
        before = i == 0 ? activeJob_ : jobRing_.At(i - 1);
        after = i + 1 < jobRing_.Count() ? jobRing_.At(i + 1) : RtSharedPtr<IPathJob>();
        const bool blockerNear = (before && before->GetKind() == kJobBlocker) || (after && after->GetKind() == kJobBlocker);
        if (!after || blockerNear) {
            SetStatusState(jobRing_.At(i)->Status(), kCommandDone, 0);
            RequestJunctionReset();
            const uint64_t n = jobRing_.Count();
            // Turns the ring once around and leaves out the blocker, so the other jobs keep their
            // order. The junction reset is needed because their positions change.
            for (uint64_t k = 0; k < n; ++k) {
                RtSharedPtr<IPathJob> j = jobRing_.Pop();
                if (k != i) jobRing_.PushOrDrop(std::move(j));
            }
            return;
        }
    }
    PathMotionJob* p = AsPath(before);
    PathMotionJob* n = AsPath(after);
    if (!p || !n || !n->pathItem) return;
    const RtSharedPtr<BlendItem> blend = n->blendItem;
    TransitionChoice choice;
    // Both distances must be positive, as the blend needs room on either side of the corner.
    if (ValidatePathItem(*n->pathItem, blend.Get(), &choice) < 0 || !(choice.p > 0) || !(choice.q > 0)) return;
    const uint16_t kind = SegmentKindOf(*n->pathItem, blend.Get());
    const RtSharedPtr<PathTrajectory> nextPath = n->Trajectory();
    if (!nextPath) return;
    double cut = 0, start = 0;
    if (!CornerDistances(*p, before.Get() == activeJob_.Get(), nextPath->Path()->GetLinearLength(), choice.p,
                         choice.q, kind, cut, start))
        return;
    Corner corner;
    if (BuildCorner(*p, nextPath->Path(), n->pathItem, blend, cut, cut, start, kind, corner) != S_OK_) return;
    // The rest ends where the replaced job ended, so it takes over that job's end envelope, and
    // the jobs behind it still fit. From there the bounds are worked back through the rest and the
    // blend to the cut.
    VelocityEnvelope envelope(n->Plan().Envelope(n->Plan().SegmentCount() - 1));
    corner.rest->Plan().BuildEnvelopes(envelope);
    envelope = corner.rest->Plan().StartEnvelope();
    corner.blend->Plan().BuildEnvelopes(envelope);
    envelope = corner.blend->Plan().StartEnvelope();
    corner.blend->replanPending = corner.rest->replanPending = 1;
    // The junction behind the replaced job is unchanged; JoinCorner sets just the flags of the two
    // new junctions.
    corner.rest->hasBlendOut = n->hasBlendOut;
    MutexHandleGuard guard(jobMutex_);
    // The ring may have moved on while the corner was built.
    if (i >= jobRing_.Count() || jobRing_.At(i + 1).Get() != after.Get() || !IsBlendReachable(*p, envelope, cut))
        return;
    // The rest runs for the job it replaces: its status, split or not.
    corner.rest->AdoptStatus(after->Status());
    if (JoinCorner(*p, corner, blend, cut, envelope) < 0) return;
    // The blend takes the blocker's slot and the rest that of the old job, so the count and the
    // positions of later jobs stay the same and no reset is needed.
    jobRing_.At(i) = RtSharedPtr<IPathJob>(std::move(corner.blend));
    jobRing_.At(i + 1) = RtSharedPtr<IPathJob>(std::move(corner.rest));
    if (i > 0) {
        // The shortened job has a new start envelope, which its predecessors must learn of; its
        // junction is also queued for the cyclic check. With i = 0 it is the active job and there
        // is none before it.
        PropagateEnvelopeBack(i - 1);
        RequestReblend(i - 1);
    }
}
