/*
 * Plays queued, time-stamped setpoints as a continuous motion and ends it with a planned stop.
 * Samples pass from PushSetpointSample through a ring to Update, which joins neighbouring samples
 * by quintic segments, evaluates them into current_, and changes over to stop profiles once the
 * end time is reached. Stop requests, including those raised by a frame error or by the monitors,
 * are parked under requestLock_ and picked up by Update. Start clears the ring and the pending
 * request, so it must come before the samples of a run and must not overlap a push or an Update.
 */
#include "planar/motion/free/setpoint_stream.h"

#include <algorithm>
#include <cmath>

#include "planar/environment/parts/coordinate_system.h"
#include "planar/motion/free/free_move_types.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

CommandRef TakeStatus(LockedStatus& s) { return TakeStatusRef(s.ref, s.lock); }

// The new status goes to `state`; the one it replaces is Aborted.
void ReplaceStatus(LockedStatus& s, CommandRef status, int32_t state) {
    // The new status gets its state before it is published, and the old one is finished after the
    // lock is released, so the lock covers just the exchange.
    status.SetState(state, 0);
    CommandRef old;
    {
        RtSpinLockGuard guard(s.lock);
        old = std::move(s.ref);
        s.ref = std::move(status);
    }
    old.SetState(kCommandAborted, 0);
}

bool SampleFinite(const SetpointSample& s) {
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i)
        if (!std::isfinite(s.positions[i]) || !std::isfinite(s.velocities[i]) || !std::isfinite(s.accelerations[i]))
            return false;
    return true;
}

// x, y and frame id of the state through the part's active position.
bool ConvertStateToFrame(const IFloorPart& part, SetpointSample& s, uint32_t frameId) {
    // A state already in the target frame passes even when the part has no active position.
    // Otherwise only x, y and the frame id change, and a failed conversion leaves s as it was.
    if (s.frameId == frameId) return true;
    RtSharedPtr<CoordinateSystem> cs = part.ActivePosition();
    if (!cs) return false;
    PlanarPosition p{s.positions[0], s.positions[1], s.frameId};
    if (!ChangeStateFrame(*cs, p, frameId)) return false;
    s.positions[0] = p.x;
    s.positions[1] = p.y;
    s.frameId = p.frameId;
    return true;
}

// Subtracting as integers first keeps the nanoseconds: a time near 1.7e18 converted to double by
// itself would be rounded to steps of 256.
double Seconds(int64_t a, int64_t b) { return double(a - b) / 1e9; }

}  // namespace

// The coefficients are first found for time normalised to 0..1, then divided by powers of T to
// take seconds. c[5] is the remainder that makes the sum at the end p1. From rest at 0 to rest at
// 1 in T = 2 gives 10, -15 and 6, which become 1.25, -0.9375 and 0.1875. T must not be 0;
// InterpolateSamples passes only positive spans.
void MakeQuinticSegment(double p0, double v0, double a0, double p1, double v1, double a1, double T, double c[6]) {
    const double T2 = T * T;
    c[0] = p0;
    c[1] = T * v0;
    c[2] = T2 * a0 / 2.0;
    c[3] = 10.0 * (p1 - p0) - 6.0 * T * v0 - 4.0 * T * v1 - 1.5 * T2 * a0 + 0.5 * T2 * a1;
    c[4] = -15.0 * (p1 - p0) + 8.0 * T * v0 + 7.0 * T * v1 + 1.5 * T2 * a0 - T2 * a1;
    c[5] = p1 - (c[0] + c[1] + c[2] + c[3] + c[4]);
    double scale = 1.0;
    for (int k = 1; k < 6; ++k) {
        scale *= T;
        c[k] /= scale;
    }
}

SetpointStream::SetpointStream() {
    InitializeSpinLock(startStatus_.lock);
    InitializeSpinLock(stopStatus_.lock);
    InitializeSpinLock(stopRequest_.status.lock);
    InitializeSpinLock(requestLock_);
    for (Monitor& m : monitors_) InitializeSpinLock(m.lock);
    firstSampleTime_ = kStreamOpenEnd;
    endTime_ = kStreamOpenEnd;
    stopStart_ = kStreamOpenEnd;
    for (SevenPhaseProfile& p : stopProfiles_) {
        const PhaseBuffer b = p.BeginWrite();
        b.Reset({0.0, 0.0, 0.0});
        p.Commit();
    }
}

SetpointStream::~SetpointStream() {
    for (Monitor& m : monitors_) DeleteSpinLock(m.lock);
    DeleteSpinLock(requestLock_);
    DeleteSpinLock(stopRequest_.status.lock);
    DeleteSpinLock(stopStatus_.lock);
    DeleteSpinLock(startStatus_.lock);
}

uint32_t SetpointStream::Start(int64_t now, const double positions[kSetpointCoordinates],
                               const LimitBox boxes[kSetpointCoordinates], bool relative,
                               RtSharedPtr<IFloorPart> part) {
    if (now < 0) return kErrStreamBadTime;
    if (part) {
        // The start point is tested in the part's own frame before any member changes, so a
        // refusal leaves the previous state intact.
        const uint32_t code = part->TestPoint({positions[0], positions[1], part->ObjectId()});
        if (code != 0) return code;
    }
    for (SetpointSample& s : ring_) s = SetpointSample{};
    read_.store(0, std::memory_order_relaxed);
    write_.store(0, std::memory_order_release);
    overflowCount_.store(0, std::memory_order_relaxed);
    underrunCount_ = 0;
    violationCount_ = 0;
    lastTime_ = now;
    current_ = SetpointSample{};
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) current_.positions[i] = positions[i];
    current_.time = now;
    current_.frameId = part ? part->ObjectId() : 0;
    // part_ and current_.frameId must be set before HoldSample, whose frame check reads both.
    part_ = std::move(part);
    HoldSample(current_);

    firstSampleTime_ = kStreamOpenEnd;
    endTime_ = kStreamOpenEnd;
    stopStart_ = kStreamOpenEnd;
    stopDuration_ = 0.0;
    endReached_ = 0;
    relativeMode_ = relative ? 1 : 0;
    endAborted_ = 0;
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) limitBoxes_[i] = boxes[i];
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
        Monitor& m = monitors_[i];
        RtSpinLockGuard guard(m.lock);
        m.check.Restart();
        m.check.tolerances = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
        m.check.limits = boxes[i];
        m.checked = 0;
        m.lastCheckTime = 0;
    }
    CommandRef dropped;
    {
        RtSpinLockGuard guard(requestLock_);
        stopRequest_.pending = 0;
        dropped = TakeStatus(stopRequest_.status);
    }
    dropped.SetState(kCommandAborted, 0);
    TakeStatus(startStatus_).SetState(kCommandAborted, 0);
    TakeStatus(stopStatus_).SetState(kCommandAborted, 0);
    return 0;
}

void SetpointStream::BeginAt(int64_t startTime, CommandRef status) {
    // Update sets the status active in the cycle whose span from lastTime_ to now contains this
    // time, so a start time before lastTime_ would leave it in its initial state.
    firstSampleTime_ = startTime;
    current_.time = startTime;
    HoldSample(current_);
    ReplaceStatus(startStatus_, std::move(status), kCommandInit);
}

bool SetpointStream::PushSetpointSample(const SetpointSample& sample) {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    const uint32_t r = read_.load(std::memory_order_acquire);
    // One slot stays empty so that equal indices can only mean an empty ring: a ring of 8 takes 7
    // samples and refuses the next, which is counted and not stored.
    if ((kSetpointRingSize + w - r) % kSetpointRingSize + 1 >= kSetpointRingSize) {
        overflowCount_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ring_[w] = sample;
    // The release store comes after the copy, so a reader that sees the new index also sees the
    // whole sample.
    write_.store((w + 1) % kSetpointRingSize, std::memory_order_release);
    return true;
}

bool SetpointStream::FrontTime(int64_t& time) const {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    time = ring_[r].time;
    return true;
}

bool SetpointStream::PopFront(SetpointSample& out) {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    out = ring_[r];
    read_.store((r + 1) % kSetpointRingSize, std::memory_order_release);
    return true;
}

void SetpointStream::DropInvalidFront() {
    for (;;) {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire) || SampleFinite(ring_[r])) return;
        read_.store((r + 1) % kSetpointRingSize, std::memory_order_release);
        ++underrunCount_;
    }
}

// Without a part only frame 0 is accepted. A failure also finishes the start status with the frame
// code, so callers need only pass on the false.
bool SetpointStream::ValidInFrame(const SetpointSample& s, SetpointSample& converted) {
    converted = s;
    const bool ok = part_ ? ConvertStateToFrame(*part_, converted, current_.frameId)
                          : (s.frameId == 0 && current_.frameId == 0);
    if (!ok) AbortStartStatus(kErrStreamFrame);
    return ok;
}

// The held segment keeps velocity and acceleration, so it extrapolates rather than stands still:
// position 1, velocity 2 and acceleration 4 give position 2.5 and velocity 4 after 0.5 s.
bool SetpointStream::HoldSample(const SetpointSample& s) {
    SetpointSample check;
    if (!ValidInFrame(s, check)) return false;
    segmentOrigin_ = s.time;
    segmentFrame_ = s.frameId;
    holding_ = 1;
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
        double* c = segments_[i];
        c[0] = s.positions[i];
        c[1] = s.velocities[i];
        c[2] = s.accelerations[i] / 2.0;
        c[3] = c[4] = c[5] = 0.0;
    }
    return true;
}

bool SetpointStream::InterpolateSamples(const SetpointSample& a, const SetpointSample& b) {
    SetpointSample check;
    if (!ValidInFrame(a, check) || !ValidInFrame(b, check)) return false;
    SetpointSample from = a;
    // Both ends must share a frame before their positions are subtracted; the segment then runs in
    // the frame of b.
    if (a.frameId != b.frameId && !(part_ && ConvertStateToFrame(*part_, from, b.frameId))) {
        AbortStartStatus(kErrStreamFrame);
        return false;
    }
    const double T = Seconds(b.time, a.time);
    if (!(T > 0.0)) return HoldSample(from);
    segmentOrigin_ = a.time;
    segmentFrame_ = b.frameId;
    holding_ = 0;
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i)
        MakeQuinticSegment(from.positions[i], from.velocities[i], from.accelerations[i], b.positions[i],
                           b.velocities[i], b.accelerations[i], T, segments_[i]);
    return true;
}

// A sample with a non-finite value counts as missing: it is dropped with an
// underrun and never enters a segment.
bool SetpointStream::ConsumeSamples(int64_t t) {
    DropInvalidFront();
    int64_t front = 0;
    if (!FrontTime(front)) return true;
    // The next sample is not due yet. A running quintic already leads to it and is kept; a held
    // state is bridged from current_, the last evaluated setpoint, to that sample.
    if (front >= t) {
        if (!holding_) return true;
        const SetpointSample& next = ring_[read_.load(std::memory_order_relaxed)];
        return InterpolateSamples(current_, next);
    }
    SetpointSample last{};
    bool haveLast = false;
    SetpointSample s;
    // Late samples are skipped up to the newest one due. With samples at 10, 20 and 30 ms, t = 25
    // takes out two and joins 20 to 30, leaving 30 queued; t = 35 takes out all three, holds the
    // last and counts an underrun.
    while (FrontTime(front) && front <= t && PopFront(s)) {
        if (SampleFinite(s)) {
            last = s;
            haveLast = true;
        } else {
            ++underrunCount_;
        }
        DropInvalidFront();
    }
    if (!haveLast) return true;
    if (FrontTime(front)) return InterpolateSamples(last, ring_[read_.load(std::memory_order_relaxed)]);
    ++underrunCount_;
    return HoldSample(last);
}

// Within Update this still judges the previous cycle, because lastTime_ advances only near its
// end.
bool SetpointStream::StopCompleted() const {
    return stopDuration_ <= Seconds(lastTime_, stopStart_);
}

void SetpointStream::EvaluateSegment(int64_t t) {
    if (!(StopCompleted() && Seconds(t, stopStart_) != stopDuration_)) {
        const double tau = Seconds(t, segmentOrigin_);
        for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
            const double* c = segments_[i];
            current_.positions[i] = ((((c[5] * tau + c[4]) * tau + c[3]) * tau + c[2]) * tau + c[1]) * tau + c[0];
            current_.velocities[i] =
                (((5.0 * c[5] * tau + 4.0 * c[4]) * tau + 3.0 * c[3]) * tau + 2.0 * c[2]) * tau + c[1];
            current_.accelerations[i] = ((20.0 * c[5] * tau + 12.0 * c[4]) * tau + 6.0 * c[3]) * tau + 2.0 * c[2];
        }
    }
    current_.frameId = segmentFrame_;
    current_.time = t;
    TrackPartFrame();
}

void SetpointStream::PlanStopProfiles() {
    segmentFrame_ = current_.frameId;
    double longest = 0.0;
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
        const MotionState1D start{current_.velocities[i], current_.accelerations[i], current_.positions[i]};
        SevenPhaseProfile plan;
        bool ok = false;
        // In relative mode the stop is a move to rest at position 0; otherwise the coordinate
        // brakes from its present state.
        if (relativeMode_) {
            ok = PlanPointToPointMove(plan.BeginWrite(), start, {0.0, 0.0, 0.0}, limitBoxes_[i]);
            if (ok) plan.Commit();
        } else {
            ok = PlanStopIntoProfile(start, limitBoxes_[i], plan);
        }
        // A stop that cannot be planned holds the coordinate where it is.
        if (!ok) {
            const PhaseBuffer b = plan.BeginWrite();
            b.Reset({0.0, 0.0, current_.positions[i]});
            plan.Commit();
        }
        stopProfiles_[i] = plan;
        // The slowest coordinate sets the duration. With stops of 0.2 s and 0.5 s the first rests
        // at its end position for the last 0.3 s.
        longest = std::max(longest, stopProfiles_[i].GetEndTime());
    }
    stopStart_ = endTime_;
    stopDuration_ = longest;
}

void SetpointStream::EvaluateStopProfiles(int64_t t) {
    if (StopCompleted() && Seconds(t, stopStart_) != stopDuration_) {
        for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
            current_.velocities[i] = 0.0;
            current_.accelerations[i] = 0.0;
        }
    } else {
        const double tau = Seconds(t, endTime_);
        for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
            const SevenPhaseProfile& p = stopProfiles_[i];
            double x = 0, v = 0, a = 0, j = 0;
            if (tau >= p.GetEndTime() || !p.EvaluateAtTime(tau, x, v, a, j)) {
                x = p.GetEndPosition();
                v = a = 0.0;
            }
            current_.positions[i] = x;
            current_.velocities[i] = v;
            current_.accelerations[i] = a;
        }
    }
    current_.frameId = segmentFrame_;
    current_.time = t;
    TrackPartFrame();
}

// Keeps part_ in step with the setpoint: when the current frame belongs to a connected part, that
// part takes over. The first conversion works on a copy and serves as a check; its failure
// finishes the stop status.
void SetpointStream::TrackPartFrame() {
    if (!part_) return;
    SetpointSample copy = current_;
    if (!ConvertStateToFrame(*part_, copy, part_->ObjectId())) {
        AbortStopStatus(kErrStreamFrame);
        return;
    }
    if (part_->ObjectId() == current_.frameId) return;
    RtSharedPtr<CoordinateSystem> cs = part_->ActivePosition();
    if (!cs) return;
    RtSharedPtr<IFloorPart> next = FindConnectedPartById(*cs, current_.frameId);
    if (next) part_ = std::move(next);
}

// A nonzero code finishes the status as Done carrying that code; only code 0 reports Aborted.
void SetpointStream::AbortStartStatus(uint32_t code) { ReportFreeMoveCode(TakeStatus(startStatus_), code); }
void SetpointStream::AbortStopStatus(uint32_t code) { ReportFreeMoveCode(TakeStatus(stopStatus_), code); }

void SetpointStream::PostStopRequest(int64_t time, uint8_t abort, CommandRef status) {
    // The latest request wins and aborts the status of the one still waiting. The order is
    // requestLock_ first, then the status lock, as in Start and Update.
    RtSpinLockGuard guard(requestLock_);
    stopRequest_.pending = 1;
    stopRequest_.time = time;
    stopRequest_.abort = abort;
    CommandRef old;
    {
        RtSpinLockGuard statusGuard(stopRequest_.status.lock);
        old = std::move(stopRequest_.status.ref);
        stopRequest_.status.ref = std::move(status);
    }
    old.SetState(kCommandAborted, 0);
}

void SetpointStream::RequestSetpointStreamStop(int64_t time, CommandRef status) {
    PostStopRequest(time < lastTime_ ? 0 : time, 0, std::move(status));
}

void SetpointStream::AbortSetpointStream(CommandRef status) { PostStopRequest(0, 1, std::move(status)); }

void SetpointStream::MonitorSetpoints(int64_t now) {
    bool pass = true;
    for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
        Monitor& m = monitors_[i];
        RtSpinLockGuard guard(m.lock);
        const double dt = m.checked ? Seconds(now, m.lastCheckTime) : 0.0;
        if (!m.check.CheckStep({current_.velocities[i], current_.accelerations[i], current_.positions[i]}, dt))
            pass = false;
        m.checked = 1;
        m.lastCheckTime = now;
    }
    if (pass) {
        violationCount_ = 0;
        return;
    }
    // Only consecutive failures add up, as a passing cycle clears the count: with a maximum of 3
    // the fourth in a row aborts. The start status is finished first, so that it carries the
    // violation code instead of a plain Aborted.
    if (++violationCount_ > maxViolations_) {
        AbortStartStatus(kErrStreamViolations);
        PostStopRequest(0, 1, CommandRef());
    }
}

void SetpointStream::Update(int64_t now) {
    if (now < 0 || now < lastTime_) return;
    const int64_t previous = lastTime_;
    if (lastTime_ <= firstSampleTime_ && firstSampleTime_ <= now) {
        RtSpinLockGuard guard(startStatus_.lock);
        startStatus_.ref.SetState(kCommandActive, 0);
    }
    if (now <= endTime_ && !endReached_ && !ConsumeSamples(now)) {
        HoldSample(current_);
        AbortSetpointStream(CommandRef());
    }
    {
        CommandRef replaced, finished;
        {
            RtSpinLockGuard guard(requestLock_);
            if (stopRequest_.pending) {
                stopRequest_.pending = 0;
                CommandRef status = TakeStatus(stopRequest_.status);
                if (!endReached_) {
                    // A request can bring the end forward but not delay it, nor place it before
                    // the last cycle: end 500, request 300 and lastTime_ 320 give 320. The time 0
                    // of an abort therefore means at once.
                    endTime_ = std::max(std::min(endTime_, stopRequest_.time), lastTime_);
                    endAborted_ = stopRequest_.abort;
                } else if (StopCompleted()) {
                    // The stream has already stopped: nothing is left to wait for.
                    finished = std::move(status);
                }
                if (status) {
                    status.SetState(kCommandInit, 0);
                    RtSpinLockGuard statusGuard(stopStatus_.lock);
                    replaced = std::move(stopStatus_.ref);
                    stopStatus_.ref = std::move(status);
                }
            }
        }
        replaced.SetState(kCommandAborted, 0);
        finished.SetState(kCommandDone, 0);
    }
    if (!endReached_ && endTime_ <= now) {
        endReached_ = 1;
        CommandRef start = TakeStatus(startStatus_);
        start.SetState(endAborted_ ? kCommandAborted : kCommandDone, 0);
        {
            RtSpinLockGuard guard(stopStatus_.lock);
            stopStatus_.ref.SetState(kCommandActive, 0);
        }
        // Outside the lock: a frame error at the end finishes the stop
        // status, which takes that lock itself.
        if (ConsumeSamples(endTime_)) EvaluateSegment(endTime_);
        // The plan starts from current_, which the step above brought to endTime_ rather than now.
        // With cycles at 10 and 12 ms and the end at 11, the stop is already sampled 1 ms in.
        PlanStopProfiles();
    }
    if (now < endTime_) {
        EvaluateSegment(now);
    } else {
        EvaluateStopProfiles(now);
    }
    // True in the cycle that crosses the end of the stop, for example from 0.499 s to 0.501 s of a
    // 0.5 s stop. It needs the old lastTime_, so that is updated afterwards.
    if (Seconds(lastTime_, stopStart_) <= stopDuration_ && stopDuration_ - Seconds(now, stopStart_) <= 0.0) {
        TakeStatus(stopStatus_).SetState(kCommandDone, 0);
        for (uint32_t i = 0; i < kSetpointCoordinates; ++i) {
            current_.velocities[i] = 0.0;
            current_.accelerations[i] = 0.0;
        }
    }
    lastTime_ = now;
    // Stop profiles are not monitored, and a repeated call with the same time is left out because
    // its time step would be 0.
    if (now < endTime_ && now > previous && maxViolations_ != kMonitoringOff) MonitorSetpoints(now);
}
