/*
 * Turns the positions of one to three master axes into the pose, velocity and acceleration of a
 * moving frame. Both frame sources read the tracked object's pose once, at construction. Each
 * successful Sample adds the masters' travel since the reference to the initial pose and
 * multiplies that onto the stored base. An error returns before the output is written, so a caller
 * may use the frame only after S_OK_.
 */
#include "coordinated/group/tracking/tracking_frame_sources.h"

#include <utility>

#include "math/frames/frame_state.h"

namespace {
namespace frame_sources_detail {

// Consumes the caller's reference: Release runs whether or not the pose could be read, so the
// pointer must not be used afterwards.
void ReadBaseFrame(FrameState& base, IKinObstacleGeometry* object) {
    IdentityFrameState(base);
    if (!object) return;
    Frame3x4 pose = base.pose;
    // A failed answer keeps the identity: a torn pose would offset the path.
    if (object->GetGlobalPose(&pose) >= 0) base.pose = pose;
    object->Release();
}

// A missing reference counts as lost, so a frame source built without one never yields a frame.
bool AxisLost(const RtSharedPtr<TrackingAxisReference>& ref) {
    return !ref || ref->GetAxisState() == kTrackingAxisStateLost;
}

// base * F, with F the moved initial pose carrying a linear velocity and
// acceleration only.
void ComposeMovedPose(FrameState& out, const FrameState& base, const Frame3x4& pose, const Vec3& velocity,
                      const Vec3& acceleration) {
    FrameState f{};
    f.pose = pose;
    f.vel.v = velocity;
    f.acc.v = acceleration;
    // The product is formed in place, so out must hold the base before the moved pose is
    // multiplied on.
    out = base;
    PostMultiplyFrameState(out, f);
}

}  // namespace frame_sources_detail
}  // namespace

ConveyorFrameSource::ConveyorFrameSource(RtSharedPtr<AxisPositionSource> axisSource,
                                         RtSharedPtr<TrackingAxisReference> axisRef, const Frame3x4& initialPose,
                                         double referencePosition, Subscription link,
                                         IKinObstacleGeometry* trackedObject)
    : m_baseFrame{},
      m_axisSource(std::move(axisSource)),
      m_axisRef(std::move(axisRef)),
      m_initialPose(initialPose),
      m_referencePosition(referencePosition),
      m_link(std::move(link)) {
    frame_sources_detail::ReadBaseFrame(m_baseFrame, trackedObject);
}

HRESULT ConveyorFrameSource::Sample(int64_t time, FrameState& out) {
    if (!m_axisSource) return kHrTrackingNoSource;
    if (frame_sources_detail::AxisLost(m_axisRef)) return kHrTrackingAxisLost;
    AxisPositionSample s{};
    uint64_t aux[2] = {0, 0};
    m_axisSource->SampleAxis(s, time, 0, aux);
    if (!s.valid) return s.code;
    Frame3x4 pose = m_initialPose;
    // The travel goes along the x axis of the base frame, whatever the initial rotation. With an
    // initial x of 100, a reference of 250 and a position of 262.5 the frame stands at x = 112.5.
    pose.t.x += s.position - m_referencePosition;
    frame_sources_detail::ComposeMovedPose(out, m_baseFrame, pose, {s.velocity, 0, 0}, {s.acceleration, 0, 0});
    return S_OK_;
}

AxesPointSource::AxesPointSource(RtSharedPtr<AxisPositionSource> x, RtSharedPtr<AxisPositionSource> y,
                                 RtSharedPtr<AxisPositionSource> z, RtSharedPtr<TrackingAxisReference> reference)
    : x_(std::move(x)), y_(std::move(y)), z_(std::move(z)), reference_(std::move(reference)) {}

// A coordinate without an axis stays at 0, but with no axis at all the sample fails. The axis
// reference is not consulted here; PointFrameSource tests the one it holds before calling.
void AxesPointSource::Sample(PointSample& out, int64_t time) {
    out = PointSample{};
    if (!x_ && !y_ && !z_) {
        out.code = kHrTrackingNoSource;
        return;
    }
    AxisPositionSource* sources[3] = {x_.Get(), y_.Get(), z_.Get()};
    // Indexing from x to reach y and z relies on Vec3 keeping them as consecutive doubles.
    double* p = &out.position.x;
    double* v = &out.velocity.x;
    double* a = &out.acceleration.x;
    for (int i = 0; i < 3; ++i) {
        if (!sources[i]) continue;
        AxisPositionSample s{};
        uint64_t aux[2] = {0, 0};
        sources[i]->SampleAxis(s, time, 0, aux);
        if (!s.valid) {
            // Coordinates already read are wiped: if y fails after x was read, x goes back to 0
            // and valid stays 0.
            out = PointSample{};
            out.code = s.code;
            return;
        }
        p[i] = s.position;
        v[i] = s.velocity;
        a[i] = s.acceleration;
    }
    out.valid = 1;
}

PointFrameSource::PointFrameSource(RtSharedPtr<AxesPointSource> pointSource, RtSharedPtr<TrackingAxisReference> axisRef,
                                   const Frame3x4& initialPose, const Vec3& referencePoint, Subscription* links,
                                   uint32_t linkCount, IKinObstacleGeometry* trackedObject)
    : m_baseFrame{},
      m_pointSource(std::move(pointSource)),
      m_axisRef(std::move(axisRef)),
      m_initialPose(initialPose),
      m_referencePoint(referencePoint) {
    // Links past the third stay with the caller, and a null array takes none.
    for (uint32_t i = 0; links && i < linkCount && i < kMaxPointMasters; ++i) m_links[i] = std::move(links[i]);
    frame_sources_detail::ReadBaseFrame(m_baseFrame, trackedObject);
}

HRESULT PointFrameSource::Sample(int64_t time, FrameState& out) {
    if (!m_pointSource) return kHrTrackingNoSource;
    if (frame_sources_detail::AxisLost(m_axisRef)) return kHrTrackingAxisLost;
    PointSample s{};
    m_pointSource->Sample(s, time);
    if (!s.valid) return s.code;
    Frame3x4 pose = m_initialPose;
    // Only the difference counts: for reference (10, 20, 0) and point (13, 20, 5) the origin
    // shifts by (3, 0, 5).
    pose.t.x += s.position.x - m_referencePoint.x;
    pose.t.y += s.position.y - m_referencePoint.y;
    pose.t.z += s.position.z - m_referencePoint.z;
    frame_sources_detail::ComposeMovedPose(out, m_baseFrame, pose, s.velocity, s.acceleration);
    return S_OK_;
}
