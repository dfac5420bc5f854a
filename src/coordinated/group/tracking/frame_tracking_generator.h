// The offset motion that makes a group's path follow a moving frame: every
// execution cycle the tracked frame is sampled, the target (frame origin plus
// the offset) compared with the commanded offset, and the commanded offset
// moved towards it along up to three orthogonal directions, each with a
// jerk-limited one-dimensional catch-up inside the limits in force. Vectors
// are x, y, z in the group's machine coordinates.
#pragma once

#include <cstdint>

#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "profiles/profile.h"
#include "runtime/commands/command_status.h"
#include "runtime/services/spin_lock.h"

// An offset mode other than 0 or 1.
inline constexpr HRESULT kHrTrackingOffsetMode = Hr(0x98118148u);
// The start without a jump cannot match the target's speed.
inline constexpr HRESULT kHrTrackingNoTransition = Hr(0x98118FE9u);

inline constexpr uint32_t kTrackingLimitsUnscaled = 1;
inline constexpr uint32_t kTrackingLimitsScaled = 2;
inline constexpr uint32_t kTrackingLimitsKeep = 3;

inline constexpr uint16_t kTrackingOffsetNoJump = 0;
inline constexpr uint16_t kTrackingOffsetFromReference = 1;

// A start (or end, without source) of tracking. The status belongs to the
// tracking controller; the generator does not read it.
struct TrackingStartRequest {
    RtSharedPtr<TrackingFrameSource> source;
    RtSharedPtr<CommandStatus> status;
    uint8_t directFollow = 0;
    uint32_t limitMode = kTrackingLimitsUnscaled;
    uint16_t offsetMode = kTrackingOffsetNoJump;
    LimitBox limits{};
    double tolerance = 0;
};

// The commanded offset motion of one update.
struct TrackingUpdate {
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    Vec3 jerk;
};

class FrameTrackingGenerator {
public:
    FrameTrackingGenerator();
    ~FrameTrackingGenerator();
    FrameTrackingGenerator(const FrameTrackingGenerator&) = delete;
    FrameTrackingGenerator& operator=(const FrameTrackingGenerator&) = delete;

    // Preparation task. `frame` gets the sampled rotation and the
    // translation -offset; referencePoint is where the tool stands.
    HRESULT StartTracking(int64_t time, const TrackingStartRequest& request, Frame3x4& frame,
                          const Vec3& referencePoint);
    // Execution task, every cycle.
    HRESULT UpdateTracking(int64_t time, TrackingUpdate& update, uint8_t& synchronised);
    // A non-finite scale keeps the previous one.
    void SetTimeScale(double scale);
    // The commanded position becomes 0; the same displacement leaves the
    // target and the offset. Answers the displacement.
    Vec3 Rebase();

    double TimeScale() const { return m_timeScale; }
    uint32_t LimitMode() const { return m_limitMode; }
    const LimitBox& Limits() const { return m_limits; }
    const LimitBox& ScaledLimits() const { return m_scaledLimits; }
    double SyncTolerance() const { return m_syncTolerance; }
    const Vec3& CommandedPosition() const { return m_commandedPosition; }
    const Vec3& TargetPosition() const { return m_targetPosition; }
    const Vec3& Offset() const { return m_offset; }
    uint32_t AxisCount() const { return m_axisCount; }
    bool Synchronised() const { return m_synchronised != 0; }
    double RemainingTime() const { return m_remainingTime; }
    double RemainingDistance() const { return m_remainingDistance; }
    TrackingFrameSource* Source() const { return m_source.Get(); }

private:
    struct FrameSample {
        RotationMatrix rotation;
        Vec3 origin;
        Vec3 velocity;
        Vec3 acceleration;
    };
    // One direction's new motion.
    struct AxisMotion {
        MotionState1D state;  // position along the direction since the last update
        double jerk;
        double remainingTime;
        double remainingDistance;
    };

    HRESULT StartLocked(int64_t time, const TrackingStartRequest& request, Frame3x4& frame,
                        const Vec3& referencePoint);
    HRESULT UpdateLocked(int64_t time, TrackingUpdate& update, uint8_t& synchronised);
    HRESULT SampleSource(int64_t time, FrameSample& out);
    HRESULT SampleTrackedFrame(int64_t time);
    HRESULT ComputeTrackingOffset(int64_t time, uint16_t offsetMode, Frame3x4& frame, const Vec3& referencePoint);
    void BuildTrackingBasis();
    void ApplyTrackingLimitMode();
    void StepTrackingAxes(int64_t time);
    LimitBox BoxFor(double vCmd, double aCmd) const;
    AxisMotion StepAxis(const Vec3& b, double dt, bool flag);
    AxisMotion Fallback(const MotionState1D& cmd, const MotionState1D& target, const LimitBox& box, double dt,
                        bool flag);
    bool CatchUpWithinTolerance(const MotionState1D& target, double tolerance, double dt);

    Vec3 m_targetPosition{};
    Vec3 m_targetVelocity{};
    Vec3 m_targetAcceleration{};
    Vec3 m_commandedPosition{};
    Vec3 m_commandedVelocity{};
    Vec3 m_commandedAcceleration{};
    Vec3 m_commandedJerk{};
    Vec3 m_offset{};
    Vec3 m_axes[3]{};
    uint32_t m_axisCount = 0;
    LimitBox m_limits{};
    LimitBox m_scaledLimits{};
    double m_timeScale = 1.0;
    uint32_t m_limitMode = kTrackingLimitsUnscaled;
    double m_syncTolerance = 0;
    uint8_t m_directFollow = 0;
    uint8_t m_holdSync = 0;
    uint8_t m_synchronised = 0;
    double m_remainingTime = 0;
    double m_remainingDistance = 0;
    RtSharedPtr<TrackingFrameSource> m_source;
    int64_t m_lastTime = 0;
    uint8_t m_firstCall = 1;
    RtSpinLock m_lock{};
    // The catch-up of the direction being stepped; inline, so the cycle
    // allocates nothing.
    SevenPhaseProfile m_catchUp;
};

// The limits of mode 2: mirrored for a negative scale d, then velocity,
// acceleration and jerk bounds times |d|, d^2 and |d|^3.
LimitBox ApplyTrackingLimitMode(const LimitBox& limits, uint32_t mode, double timeScale);
