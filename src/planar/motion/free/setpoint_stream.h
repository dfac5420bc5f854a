// External setpoints of a planar mover: timestamped samples of six
// coordinates (X, Y, Z, A, B, C) from outside, turned into one smooth setpoint
// per execution cycle. Between two samples a quintic Hermite curve per
// coordinate; without a further sample a constant-acceleration continuation
// from the last one; at the end a jerk-limited stop (or, relative, a return
// to 0). Samples carry the frame id of the part they are given in.
//
// One writer (the input stage) and one reader (Update) share the ring
// without a lock: the two indices are atomics. Stop requests and statuses
// have their own spin locks. Nothing allocates after construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "axis/monitors/step_monitor.h"
#include "planar/common/command_ref.h"
#include "planar/environment/environment_faces.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kSetpointRingSize = 20;
inline constexpr uint32_t kSetpointCoordinates = 6;
inline constexpr int64_t kStreamOpenEnd = INT64_MAX;
inline constexpr uint32_t kMonitoringOff = 0xFFFFFFFFu;

inline constexpr uint32_t kErrStreamFrame = 0x98118192u;
inline constexpr uint32_t kErrStreamBadTime = 0x98118148u;
inline constexpr uint32_t kErrStreamViolations = 0x98118140u;

struct SetpointSample {
    double positions[kSetpointCoordinates];
    double velocities[kSetpointCoordinates];
    double accelerations[kSetpointCoordinates];
    int64_t time;
    uint32_t frameId;
};

// A CommandRef with its own lock.
struct LockedStatus {
    CommandRef ref;
    RtSpinLock lock{};
};

class SetpointStream {
public:
    SetpointStream();
    ~SetpointStream();
    SetpointStream(const SetpointStream&) = delete;
    SetpointStream& operator=(const SetpointStream&) = delete;

    // 0, 0x98118148 for a negative time, or the part's code for a start
    // position outside it; a refused start changes nothing.
    uint32_t Start(int64_t now, const double positions[kSetpointCoordinates],
                   const LimitBox boxes[kSetpointCoordinates], bool relative, RtSharedPtr<IFloorPart> part);
    // The start command's second step: the stream's first sample time, and
    // its status (Init; a replaced one Aborted).
    void BeginAt(int64_t startTime, CommandRef status);

    // The input stage (one writer). False when the ring was full (counted).
    bool PushSetpointSample(const SetpointSample& sample);
    bool PushExternalSetpoint(const SetpointSample& sample) { return PushSetpointSample(sample); }

    void RequestSetpointStreamStop(int64_t time, CommandRef status);
    void AbortSetpointStream(CommandRef status);
    // The attached start and stop statuses finished with `code` (Aborted
    // for 0), as an error stop of the mover ends them.
    void AbortStatuses(uint32_t code) {
        AbortStartStatus(code);
        AbortStopStatus(code);
    }

    void Update(int64_t now);
    void Advance(int64_t now) { Update(now); }

    // Read by the mover in the execution task.
    const SetpointSample& Current() const { return current_; }
    int64_t FirstSampleTime() const { return firstSampleTime_; }
    int64_t LastTime() const { return lastTime_; }
    int64_t StopStart() const { return stopStart_; }
    double StopDuration() const { return stopDuration_; }
    int64_t EndTime() const { return endTime_; }
    uint32_t OverflowCount() const { return overflowCount_.load(std::memory_order_relaxed); }
    uint32_t UnderrunCount() const { return underrunCount_; }
    uint32_t ViolationCount() const { return violationCount_; }
    void SetMaxViolations(uint32_t n) { maxViolations_ = n; }
    bool Holding() const { return holding_ != 0; }
    // Segment coefficients C0..C5 of coordinate i, in seconds since the origin.
    const double* Segment(uint32_t i) const { return segments_[i]; }
    int64_t SegmentOrigin() const { return segmentOrigin_; }
    const RtSharedPtr<IFloorPart>& Part() const { return part_; }

private:
    bool PopFront(SetpointSample& out);
    bool FrontTime(int64_t& time) const;
    bool ValidInFrame(const SetpointSample& s, SetpointSample& converted);
    bool HoldSample(const SetpointSample& s);
    bool InterpolateSamples(const SetpointSample& a, const SetpointSample& b);
    bool ConsumeSamples(int64_t t);
    void DropInvalidFront();
    void EvaluateSegment(int64_t t);
    void PlanStopProfiles();
    void EvaluateStopProfiles(int64_t t);
    void TrackPartFrame();
    bool StopCompleted() const;
    void MonitorSetpoints(int64_t now);
    void PostStopRequest(int64_t time, uint8_t abort, CommandRef status);
    void AbortStartStatus(uint32_t code);
    void AbortStopStatus(uint32_t code);

    int64_t firstSampleTime_ = kStreamOpenEnd;
    int64_t lastTime_ = 0;
    int64_t segmentOrigin_ = 0;
    int64_t endTime_ = kStreamOpenEnd;
    int64_t stopStart_ = kStreamOpenEnd;
    double stopDuration_ = 0.0;
    uint8_t relativeMode_ = 0;
    uint8_t endAborted_ = 0;
    // The end has been taken (stop planned) since the last start.
    uint8_t endReached_ = 0;

    SetpointSample ring_[kSetpointRingSize] = {};
    std::atomic<uint32_t> read_{0};
    std::atomic<uint32_t> write_{0};

    SetpointSample current_ = {};
    RtSharedPtr<IFloorPart> part_;
    uint32_t segmentFrame_ = 0;
    double segments_[kSetpointCoordinates][6] = {};
    LimitBox limitBoxes_[kSetpointCoordinates] = {};
    SevenPhaseProfile stopProfiles_[kSetpointCoordinates];

    struct Monitor {
        LimitBoxMonitor check;
        int64_t lastCheckTime = 0;
        uint8_t checked = 0;
        RtSpinLock lock{};
    };
    Monitor monitors_[kSetpointCoordinates];

    std::atomic<uint32_t> overflowCount_{0};
    uint32_t underrunCount_ = 0;
    uint32_t violationCount_ = 0;
    uint32_t maxViolations_ = kMonitoringOff;
    uint8_t holding_ = 1;

    LockedStatus startStatus_;
    LockedStatus stopStatus_;

    struct StopRequest {
        uint8_t pending = 0;
        int64_t time = 0;
        uint8_t abort = 0;
        LockedStatus status;
    };
    StopRequest stopRequest_;
    RtSpinLock requestLock_{};
};

// The quintic from (p0, v0, a0) at 0 to (p1, v1, a1) at T > 0, coefficients
// in powers of seconds.
void MakeQuinticSegment(double p0, double v0, double a0, double p1, double v1, double a1, double T, double c[6]);
