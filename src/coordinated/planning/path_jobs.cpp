/*
 * Implements how planned jobs are sampled, held, re-planned and stopped. Sample in the base class
 * clamps the time, marks the end and calls the job's own Evaluate and GetInfo. A standstill job
 * keeps a position set and a motion state that describe the same place, so a change to one is
 * carried into the other. A path-motion job changes its plan first and then publishes the
 * resulting trajectory; sampling reads only what was published, which is why a failed re-plan
 * leaves the running motion as it was.
 */
#include "coordinated/planning/path_jobs.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "runtime/util/no_value.h"

#include "coordinated/group/state_set.h"
#include "motion/states/state_conversion.h"
#include "coordinated/segments/path_segment_core.h"

// ---- Common ---------------------------------------------------------------------------------

JobSample IPathJob::Sample(double time, CMotionState& state, int order) {
    JobSample s;
    const double d = GetDuration();
    // Reaching the duration exactly already counts as the end. The clamped time is returned in the
    // sample, so the caller can work out how much of its cycle is left for the next job.
    if (time >= d) {
        time = d;
        s.ended = true;
        SetStatusState(status_, kCommandDone, 0);
    }
    const HRESULT r = Evaluate(time, state, order);
    if (r < 0) {
        s.error = r;
        return s;
    }
    s.valid = true;
    s.time = time;
    s.info = GetInfo(time);
    return s;
}

void IPathJob::Abort(int32_t errorId) {
    if (errorId != 0)
        CompleteStatus(status_, errorId);
    else
        SetStatusState(status_, kCommandAborted, 0);
}

void IPathJob::AdoptStatus(StatusRef ref) {
    if (status_.status && ref.status) {
        // The held state is copied across before status_ is overwritten below, as it can be read
        // only through the old reference.
        const StatusSlot* held = status_.status->GetStatusSlot(status_.slot);
        if (held) ref.status->SetState(LoadState(*held), LoadErrorId(*held), ref.slot);
    } else if (ref.status) {
        const StatusSlot* slot = ref.status->GetStatusSlot(ref.slot);
        // Only a status still at Init moves to Ready; one that has gone further, for example to
        // Aborted, is not set back.
        if (slot && LoadState(*slot) == kCommandInit) ref.status->SetState(kCommandReady, 0, ref.slot);
    }
    status_ = std::move(ref);
}

void IPathJob::AttachCommandStatus(StatusRef ref) {
    // The old command must be told before its reference is replaced, otherwise it would never
    // learn that another took over its job.
    SetStatusState(status_, kCommandAborted, 0);
    status_ = std::move(ref);
    SetStatusState(status_, kCommandActive, 0);
}

// ---- Standing jobs ---------------------------------------------------------------------------

StandstillJob::StandstillJob(const PositionSet& positions, uint32_t id, StatusRef status, double duration)
    : IPathJob(id), duration_(duration), positions_(positions) {
    AdoptStatus(std::move(status));
    SyncMotionStateFromPositionSet();
}

HRESULT StandstillJob::SyncMotionStateFromPositionSet() {
    // A set without a chart view (no valid end before it) holds nothing to
    // adopt: the job keeps an empty motion state.
    if (positions_.entryCount == 0) return S_OK_;
    // At construction the motion state has no chart, so the set's first entry supplies one. Later
    // calls keep the present chart as long as the set has an entry for it, and switch to the first
    // entry otherwise.
    const PositionSetEntry* entry = FindPositionSetEntry(positions_, motion_.descriptor.chart.Get());
    if (!motion_.descriptor.chart || !entry) {
        StateDescriptor d;
        d.chart = positions_.entries[0].chart;
        d.additionalAxisCount = uint32_t(positions_.additionalCount);
        SetStateDescriptor(motion_, d);
        entry = &positions_.entries[0];
    }
    const uint64_t n = motion_.position.Count();
    const uint64_t extra = motion_.descriptor.additionalAxisCount;
    for (uint64_t i = 0; i < entry->valueCount && i < n; ++i) motion_.position[i] = entry->values[i];
    // Additional axes occupy the tail of the position vector: with 8 values and 2 additional axes
    // they go to indices 6 and 7. The n >= extra test keeps the unsigned subtraction from
    // wrapping.
    for (uint64_t i = 0; i < extra && i < positions_.additionalCount && n >= extra; ++i)
        motion_.position[n - extra + i] = positions_.additionalValues[i];
    // The coordinates were written directly, so the frame has to be brought into line with them
    // before anyone samples this job.
    return UpdateFrameStateFromCoordinates(motion_, 3);
}

HRESULT StandstillJob::HoldPositions(const PositionSet& positions) {
    AssignPositionSet(positions_, positions);
    return SyncMotionStateFromPositionSet();
}

HRESULT StandstillJob::Begin(const CMotionState& state) {
    // Written as a negated equality so that NaN is refused too. There is no tolerance: a velocity
    // of 1e-15 fails, so the preceding job must end in exact zeros.
    for (uint64_t i = 0; i < state.velocity.Count(); ++i)
        if (!(state.velocity[i] == 0.0)) return kHrJobFailed;
    for (uint64_t i = 0; i < state.acceleration.Count(); ++i)
        if (!(state.acceleration[i] == 0.0)) return kHrJobFailed;
    // A state without a chart has nothing to hold: the job keeps its own.
    if (!state.descriptor.chart) return S_OK_;
    motion_ = state;
    // The update writes positions_ and also takes the earlier set as an argument, hence the
    // separate copy.
    PositionSet before(positions_);
    return UpdatePositionSetFromMotionState(positions_, motion_, before);
}

bool StandstillJob::GetEndState(PositionSet& out) {
    AssignPositionSet(out, positions_);
    return true;
}

HRESULT StandstillJob::Evaluate(double, CMotionState& state, int order) {
    // The descriptor is set before copying because the copy takes its lengths from the target's
    // vectors.
    SetStateDescriptor(state, motion_.descriptor);
    auto copy = [](AxisValueVector& to, const AxisValueVector& from) {
        for (uint64_t i = 0; i < to.Count() && i < from.Count(); ++i) to[i] = from[i];
        // Surplus target values are zeroed so that nothing from the previous job's sample remains
        // in them.
        for (uint64_t i = from.Count(); i < to.Count(); ++i) to[i] = 0.0;
    };
    copy(state.position, motion_.position);
    // Derivatives above the requested order are not written; the caller must not read them as part
    // of this sample.
    if (order >= 1) copy(state.velocity, motion_.velocity);
    if (order >= 2) copy(state.acceleration, motion_.acceleration);
    if (order >= 3) copy(state.jerk, motion_.jerk);
    state.frame.pose = motion_.frame.pose;
    if (order >= 1) state.frame.vel = motion_.frame.vel;
    if (order >= 2) state.frame.acc = motion_.frame.acc;
    if (order >= 3) state.frame.jerk = motion_.frame.jerk;
    return S_OK_;
}

HRESULT StandstillJob::TruncateAt(double time) {
    // A job can only be shortened, never extended: with a duration of 5, a time of 5 is accepted,
    // 5.1 and 0 are not. The negated form also refuses NaN.
    if (!(time > 0.0 && time <= duration_)) return kHrJobBadTime;
    duration_ = time;
    return S_OK_;
}

JobInfo StandstillJob::GetInfo(double elapsed) {
    JobInfo info;
    info.standing = 1;
    info.id = id_;
    // While the duration is the largest double, subtracting an ordinary elapsed time does not
    // change it, so an unreleased blocker shows no countdown.
    info.remainingTime = duration_ - elapsed;
    return info;
}

HRESULT StandstillJob::ShiftBy(const double offset[3]) {
    if (!motion_.descriptor.chart) return kHrJobNoChart;
    motion_.frame.pose.t.x += offset[0];
    motion_.frame.pose.t.y += offset[1];
    motion_.frame.pose.t.z += offset[2];
    const McsChartType type = motion_.descriptor.chart->GetChartType();
    const uint64_t n = motion_.position.Count();
    // For these chart types the leading coordinates take the offset directly, two or three of
    // them. Any other type, or a vector too short, has its coordinates computed from the shifted
    // frame instead.
    if ((type == 0x0200 || type == 0x0302) && n >= 2) {
        motion_.position[0] += offset[0];
        motion_.position[1] += offset[1];
    } else if ((type == 0x0300 || type == 0x0400 || type == 0x0401) && n >= 3) {
        for (int i = 0; i < 3; ++i) motion_.position[i] += offset[i];
    } else {
        HRESULT r = S_OK_;
        // The positions held so far are passed as the seed, so the computation starts from where
        // the job stands.
        PositionSet seed(positions_);
        ComputeCoordinatesFromFrameState(motion_.descriptor.chart.Get(), r, motion_.frame, motion_.position.Data(),
                                         nullptr, nullptr, nullptr, &seed, 0);
        if (r < 0) return r;
    }
    PositionSet before(positions_);
    return UpdatePositionSetFromMotionState(positions_, motion_, before);
}

RtSharedPtr<StandstillJob> MakeIdleJob(FixedBlockPool* pool, const PositionSet& positions) {
    return MakePooledShared<StandstillJob>(pool, positions, 0u, StatusRef{}, kLargestDuration);
}

// ---- Path motion -----------------------------------------------------------------------------

PathMotionJob::PathMotionJob(uint32_t id, StatusRef status, FixedBlockPool* pool) : IPathJob(id), plan_(pool) {
    InitializeSpinLock(lock_);
    AdoptStatus(std::move(status));
}

void PathMotionJob::Publish() {
    // The new handle is fetched before locking, which keeps the locked part down to the swap. A
    // reader still working on the former trajectory keeps it alive through its own handle.
    RtSharedPtr<PathTrajectory> next = plan_.Trajectory();
    RtSpinLockGuard guard(lock_);
    trajectory_ = std::move(next);
}

// Returns a counted handle. A method that needs several values should take it once and use that
// copy, since a Publish between two calls could pair the law of one trajectory with the path of
// another.
RtSharedPtr<PathTrajectory> PathMotionJob::Trajectory() {
    RtSpinLockGuard guard(lock_);
    return trajectory_;
}

HRESULT PathMotionJob::PlanFromRest(RtSharedPtr<IPathGeometry> path, PathLimitPair&& limits, uint32_t maxSegments) {
    const HRESULT r = plan_.Plan(std::move(path), std::move(limits), maxSegments);
    if (r < 0) return r;
    // Planning can return success without a usable plan; that is turned into an error here, and
    // nothing is published.
    if (!plan_.IsPlanned()) return kHrPathNotPlanned;
    Publish();
    return S_OK_;
}

// The given state is not checked: the entry state was fixed when the trajectory was planned, and
// UpdateBlendIn is what adapts it beforehand.
HRESULT PathMotionJob::Begin(const CMotionState&) {
    SetStatusState(status_, kCommandActive, 0);
    return S_OK_;
}

bool PathMotionJob::GetEndState(PositionSet& out) {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    if (!t || !t->Path()) return false;
    HRESULT r = S_OK_;
    // Evaluated into a local set so that the caller's set stays unchanged when the evaluation
    // fails.
    PositionSet set;
    EvaluatePositionSetAtPathLength(*t->Path(), r, t->Path()->GetPathLength(), set);
    if (r < 0) return false;
    AssignPositionSet(out, set);
    return true;
}

HRESULT PathMotionJob::Evaluate(double time, CMotionState& state, int order) {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    if (!t || !t->TimeLaw() || !t->EvaluateAtTime(time, state, order)) return kHrJobFailed;
    // At the end a velocity of 4e-11 becomes 0, while 2e-10 stays and would make a following
    // StandstillJob::Begin fail. A true exit velocity into a blend is far larger and passes
    // through unchanged.
    if (time >= t->TimeLaw()->GetDuration()) {
        auto settle = [](AxisValueVector& v) {
            for (uint64_t i = 0; i < v.Count(); ++i)
                if (std::fabs(v[i]) <= kRestResidue) v[i] = 0.0;
        };
        if (order >= 1) settle(state.velocity);
        if (order >= 2) settle(state.acceleration);
    }
    return S_OK_;
}

double PathMotionJob::GetDuration() {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    // Without a published law the duration is 0, which also makes TruncateAt refuse every time.
    return t && t->TimeLaw() ? t->TimeLaw()->GetDuration() : 0.0;
}

double PathMotionJob::GetPathLength() {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    return t && t->Path() ? t->Path()->GetLinearLength() : 0.0;
}

HRESULT PathMotionJob::TruncateAt(double time) {
    if (!(time > 0.0 && time <= GetDuration())) return kHrJobBadTime;
    const HRESULT r = plan_.TruncateAtTime(time);
    if (r < 0) return r;
    Publish();
    return S_OK_;
}

JobInfo PathMotionJob::GetInfo(double elapsed) {
    JobInfo info;
    info.blend = isBlendJob;
    info.id = id_;
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    if (!t || !t->TimeLaw() || !t->Path()) return info;
    info.remainingTime = t->TimeLaw()->GetDuration() - elapsed;
    const double total = t->Path()->GetLinearLength();
    // At the start the full length is taken as it is, without asking the time law.
    info.remainingLength = elapsed == 0.0 ? total : total - t->LinearLengthAtTime(elapsed);
    return info;
}

HRESULT PathMotionJob::ShiftBy(const double offset[3]) {
    // The lock is held through the shift so that Publish cannot exchange the trajectory meanwhile.
    RtSpinLockGuard guard(lock_);
    if (trajectory_) trajectory_->AddTranslation(offset, plan_.Pool());
    return S_OK_;
}

HRESULT PathMotionJob::PlanStop(double time, bool& atRest, double deceleration, double jerk, double factor,
                                double jerkCap) {
    const HRESULT r = plan_.PlanStopFromTime(time, atRest, deceleration, jerk, factor, jerkCap);
    if (r < 0) return r;
    // From here on NeedsBlendInUpdate answers false, so a later blend-in update cannot overwrite
    // the stop. The flag is set and the stop published whether or not the motion comes to rest;
    // the caller has to look at atRest.
    stopPlanned = 1;
    Publish();
    return S_OK_;
}

HRESULT PathMotionJob::PlanStopFrom(const MotionState1D& state, bool& atRest, double deceleration, double jerk,
                                    double factor, double jerkCap) {
    const HRESULT r = plan_.PlanStopFromState(state, atRest, deceleration, jerk, factor, jerkCap);
    if (r < 0) return r;
    stopPlanned = 1;
    Publish();
    return S_OK_;
}

void PathMotionJob::TakePlannedStop() {
    stopPlanned = 1;
    // The stop replaces the law that led into the next job, so the blend-out and any re-plan still
    // due no longer apply.
    hasBlendOut = replanPending = 0;
    Publish();
}

void PathMotionJob::DropPlannedStop() {
    const RtSharedPtr<PathTrajectory> published = Trajectory();
    // The same trajectory on both sides means the plan holds nothing unpublished. Otherwise only
    // the plan is reset; sampling has been on the published trajectory all along, so no Publish
    // follows.
    if (!published || !published->Path() || published.Get() == plan_.Trajectory().Get()) return;
    // A stop that does not rest in the job changes its law alone.
    plan_.ReplacePath(published->Path(), published->TimeLaw());
}

MotionState1D PathMotionJob::ExitState() {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    // A job without a law answers with zeros, which a caller cannot tell from a job that truly
    // ends at rest.
    if (!t || !t->TimeLaw()) return {0, 0, 0};
    return t->TimeLaw()->GetEndState();
}

MotionState1D PathMotionJob::EntryState() {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    if (!t || !t->TimeLaw()) return {0, 0, 0};
    return t->TimeLaw()->GetStartState();
}

bool PathMotionJob::PathIsLinearMetric() {
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    return t && t->Path() && MetricOfLengthKind(*t->Path(), t->Path()->GetLengthMetricKind()) == 0;
}

bool PathMotionJob::NeedsBlendInUpdate(const MotionState1D& target) {
    // The planned stop is tested first so that it outranks even a pending re-plan.
    if (!hasBlendIn || stopPlanned) return false;
    if (replanPending) return true;
    if (hasBlendOut && replanned) return true;
    const MotionState1D entry = EntryState();
    return !IsNearlyEqual(entry.velocity, target.velocity, 1e-12, 1e-12) ||
           !IsNearlyEqual(entry.acceleration, target.acceleration, 1e-12, 1e-12);
}

bool PathMotionJob::WasRefusedFrom(const MotionState1D& target) const {
    // Compared exactly, without tolerance: this detects a repeat of the very same attempt, and a
    // state that differs in the last bit deserves a new one.
    return refusedEntry_ && refused_.velocity == target.velocity && refused_.acceleration == target.acceleration;
}

HRESULT PathMotionJob::UpdateBlendIn(const MotionState1D& target, bool activating) {
    if (!NeedsBlendInUpdate(target)) return S_OK_;
    const RtSharedPtr<PathTrajectory> t = Trajectory();
    if (!t) return kHrJobFailed;
    // Velocity and acceleration are the target's; the third value starts at 0 and is not carried
    // over.
    const MotionState1D from{target.velocity, target.acceleration, 0.0};
    // Planned along the published path, so the geometry stays and the law is found anew.
    const HRESULT r = plan_.PlanFromState(from, t->Path());
    if (r >= 0 && plan_.IsPlanned()) {
        replanPending = replanned = refusedEntry_ = 0;
        Publish();
        return S_OK_;
    }
    bool atRest = false;
    // Ahead of its activation the state is one of a law still to be
    // replanned: the job keeps its law rather than stop for it.
    const HRESULT s = r == kHrPathPastAxes && !activating
                          ? r
                          : plan_.PlanStopFromState(from, atRest, kNoValueMarker, kNoValueMarker, 1.0);
    // Reached when the stop was skipped and also when it was refused itself. Nothing is published
    // and the re-plan flags stay set, so a later call tries again; the stored state lets
    // WasRefusedFrom recognise a repeat.
    if (s == kHrPathPastAxes) {
        refusedEntry_ = 1;
        refused_ = from;
        return kHrPathPastAxes;
    }
    // Cleared before the result is tested, so a stop that failed does not leave a re-plan pending.
    replanPending = replanned = refusedEntry_ = 0;
    if (s < 0) return kHrJobFailed;
    Publish();
    // The stop is published in both cases. If it rests inside the job, the path's end is not
    // reached, and the error tells the caller not to count on the jobs that were to follow.
    return atRest ? kHrJobFailed : S_OK_;
}
