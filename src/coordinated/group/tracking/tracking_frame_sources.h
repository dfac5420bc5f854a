// Where a tracked frame is at a time: a conveyor belt driven by one master
// axis, or a point driven by up to three master axes. Each source answers the
// frame state of the moving frame (its pose with the linear velocity and
// acceleration of its motion) for the frame-tracking generator.
#pragma once

#include <cstdint>

#include "kinematics/base/kin_interfaces.h"
#include "math/frames/geometry_types.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/containers/rt_shared_ptr.h"

// The source has no axis or point source, or no master at all.
inline constexpr HRESULT kHrTrackingNoSource = Hr(0x9811071Au);
// The tracked axis is missing or can no longer be followed.
inline constexpr HRESULT kHrTrackingAxisLost = Hr(0x98118169u);
// The axis-reference state in which an axis can no longer be followed.
inline constexpr uint16_t kTrackingAxisStateLost = 4;

// One sample of a master axis; `code` holds the reason when not valid.
struct AxisPositionSample {
    uint8_t valid;
    HRESULT code;
    double velocity;
    double acceleration;
    double position;
};

// The position source of a master axis.
class AxisPositionSource {
public:
    virtual ~AxisPositionSource() = default;
    // mode is 0; aux is two words the caller zeroes.
    virtual void SampleAxis(AxisPositionSample& out, int64_t time, uint32_t mode, uint64_t aux[2]) = 0;
};

// The reference of a followed axis; its state tells whether it can still be
// followed.
class TrackingAxisReference {
public:
    virtual ~TrackingAxisReference() = default;
    virtual uint16_t GetAxisState() = 0;
};

// Operations in slot order: 0 destructor, 1 Sample, 2 IsComplete.
class TrackingFrameSource {
public:
    virtual ~TrackingFrameSource() = default;
    // The frame state at the time: rotation and origin, then the twists.
    virtual HRESULT Sample(int64_t time, FrameState& out) = 0;
    virtual bool IsComplete() = 0;
};

// A point from the masters' positions (jerks are always 0).
struct PointSample {
    uint8_t valid;
    HRESULT code;
    Vec3 position;
    Vec3 velocity;
    Vec3 acceleration;
    Vec3 jerk;
};

// The tracked frame object is asked once for its pose and released; null
// leaves the base frame at the identity.
class ConveyorFrameSource final : public TrackingFrameSource {
public:
    // Takes over one reference of `trackedObject`.
    ConveyorFrameSource(RtSharedPtr<AxisPositionSource> axisSource, RtSharedPtr<TrackingAxisReference> axisRef,
                        const Frame3x4& initialPose, double referencePosition, Subscription link,
                        IKinObstacleGeometry* trackedObject);

    HRESULT Sample(int64_t time, FrameState& out) override;
    bool IsComplete() override { return false; }

    const FrameState& BaseFrame() const { return m_baseFrame; }

private:
    FrameState m_baseFrame;
    RtSharedPtr<AxisPositionSource> m_axisSource;
    RtSharedPtr<TrackingAxisReference> m_axisRef;
    Frame3x4 m_initialPose;
    double m_referencePosition;
    Subscription m_link;
};

class AxesPointSource {
public:
    AxesPointSource(RtSharedPtr<AxisPositionSource> x, RtSharedPtr<AxisPositionSource> y,
                    RtSharedPtr<AxisPositionSource> z, RtSharedPtr<TrackingAxisReference> reference);
    virtual ~AxesPointSource() = default;

    void Sample(PointSample& out, int64_t time);
    bool IsComplete() const { return false; }
    const RtSharedPtr<TrackingAxisReference>& GetReference() const { return reference_; }

private:
    RtSharedPtr<AxisPositionSource> x_;
    RtSharedPtr<AxisPositionSource> y_;
    RtSharedPtr<AxisPositionSource> z_;
    RtSharedPtr<TrackingAxisReference> reference_;
};

inline constexpr uint32_t kMaxPointMasters = 3;

// A frame that stands, always complete: the new coordinate transform a
// tracking group moves to.
class ConstantFrameSource final : public TrackingFrameSource {
public:
    explicit ConstantFrameSource(const Frame3x4& frame) : m_state{frame, {}, {}, {}} {}
    HRESULT Sample(int64_t, FrameState& out) override {
        out = m_state;
        return S_OK_;
    }
    bool IsComplete() override { return true; }

private:
    FrameState m_state;
};

class PointFrameSource final : public TrackingFrameSource {
public:
    // The links to the masters (at most three, empty ones allowed) are moved
    // in; takes over one reference of `trackedObject`.
    PointFrameSource(RtSharedPtr<AxesPointSource> pointSource, RtSharedPtr<TrackingAxisReference> axisRef,
                     const Frame3x4& initialPose, const Vec3& referencePoint, Subscription* links, uint32_t linkCount,
                     IKinObstacleGeometry* trackedObject);

    HRESULT Sample(int64_t time, FrameState& out) override;
    bool IsComplete() override { return false; }

    const FrameState& BaseFrame() const { return m_baseFrame; }

private:
    FrameState m_baseFrame;
    RtSharedPtr<AxesPointSource> m_pointSource;
    RtSharedPtr<TrackingAxisReference> m_axisRef;
    Frame3x4 m_initialPose;
    Vec3 m_referencePoint;
    // Fixed room for the masters: the cycle never grows it.
    Subscription m_links[kMaxPointMasters];
};
