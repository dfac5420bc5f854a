// The result segment between two ends in a frame, turned along a direction
// the caller knew before the ends. Inline: the pose is worked out where the
// pair's ends are at hand, before the allocation and the segment's own
// fields, and written straight into it.
#pragma once

#include <cfloat>
#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"

// Rz(azimuth) * Ry(-elevation) from the direction's own ratios, the common
// path of RotationAlongDirection: no angle round trip. False (r untouched)
// on the z axis or off the finite range, where the angles decide.
[[gnu::always_inline]] inline bool AlongByRatios(const Vec3& v, RotationMatrix& r) {
    const double rr = v.x * v.x + v.y * v.y, nn = rr + v.z * v.z;
    if (!(rr > 0.0 && std::isfinite(nn) && nn > 1e-300)) return false;
    const double rho = std::sqrt(rr), n = std::sqrt(nn);
    const double ca = v.x / rho, sa = v.y / rho, ce = rho / n, se = v.z / n;
    r(0, 0) = ca * ce, r(0, 1) = -sa, r(0, 2) = -ca * se;
    r(1, 0) = sa * ce, r(1, 1) = ca, r(1, 2) = -sa * se;
    r(2, 0) = se, r(2, 1) = 0.0, r(2, 2) = ce;
    return true;
}

// MakeSharedResultSegment(start, end, frame) inline, for a hot caller: the
// block and the segment's other fields in one call, the pose written into
// it; RotationAlongDirection's common path inline (the rare directions take
// the call, whose ratios fail the same way), the product by lanes.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> MakeSharedResultSegmentInline(const Vec3& start, const Vec3& end,
                                                                                    const Frame3x4& frame) {
    const Vec3 d = end - start;
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isinf(length)) return {};
    RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
    RotationMatrix r;
    if (!AlongByRatios(d, r)) [[unlikely]]
        r = RotationAlongDirection(d);
    PreComposeFramesByLanes(frame, r, 0.5 * start + 0.5 * end, block->Object()->localPose);
    RtSharedPtr<CSegment3D> segment;
    segment.Reset(block->Object(), block);
    return segment;
}

// MakeSharedResultSegment(length, pose) after PreMultiplyFrame(pose, frame):
// the product in lanes (PreComposeFrames' numbers) written straight into
// the block, for a length that is a value.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> MakeSharedResultSegmentPosed(double length, const Frame3x4& pose,
                                                                                  const Frame3x4& frame) {
    RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
    PreComposeFramesByLanes(frame, pose.R, pose.t, block->Object()->localPose);
    RtSharedPtr<CSegment3D> segment;
    segment.Reset(block->Object(), block);
    return segment;
}

namespace result_segment_3d_detail {

// The segment of the given length at t, with rotation r; the block's call
// first, r read after it.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> PosedSegment(double length, const RotationMatrix& r, const Vec3& t) {
    RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
    Frame3x4& pose = block->Object()->localPose;
    pose.R = r;
    pose.t = t;
    RtSharedPtr<CSegment3D> segment;
    segment.Reset(block->Object(), block);
    return segment;
}

// The same turned along w by its angles (the rare directions), or with R
// for a zero aa (|a|^2: a caller's ends known apart may still pass one).
[[gnu::noinline]] inline RtSharedPtr<CSegment3D> SegmentAlong(double length, const Vec3& w, double aa,
                                                              const RotationMatrix& R, const Vec3& t) {
    const RotationMatrix r = aa == 0.0 ? R : RotationAlongDirection(w);
    return PosedSegment(length, r, t);
}

}  // namespace result_segment_3d_detail

// How the caller knows its ends: apart or meeting as the direction says
// (a zero one for ends that meet), known apart, or known to meet. Ends
// known apart whose aa is zero after all (a radius set below zero) take the
// rare directions' way, which keeps frame's rotation for them as well.
enum class EndsKnown { kByDirection, kApart, kMeeting };

// MakeSharedResultSegment(start, end, frame) between the ends' images,
// without the product of frame and the direction's own rotation: `along`, a
// vector from start towards end known apart from them, turned into frame
// (zero for ends that meet: the segment keeps frame's rotation), with its
// squared length aa and n = 1 / sqrt(aa) as the caller found them. Within
// rounding of that form. A caller that knows whether its ends meet says so
// (kEnds), which leaves the other kind out.
//
// The rotation is RotationAlongDirection of w = frame.R along, its x axis R
// times along's unit direction: the ends stay the images of points along
// apart however far R strays from a rotation. The roots and divisions run
// beside the caller's own (along is known early). What needs frame's
// rotation is worked out while it is at hand, before the block's call
// (which keeps no register of them): the translation and w, so that few
// numbers live across it; w's root and division come after the call, which
// they then overlap (measured: sooner, they held up the sphere-plane result).
template <EndsKnown kEnds = EndsKnown::kByDirection>
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> MakeSharedResultSegment(const Vec3& start, const Vec3& end,
                                                                              const Vec3& along, double aa, double n,
                                                                              const Frame3x4& frame) {
    namespace detail = result_segment_3d_detail;
    const Vec3 d = end - start;
    // No hypot, as in SetEndpoints: an end at DBL_MAX is no result.
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isinf(length)) return {};
    const Vec3 t = Rotate(frame.R, 0.5 * start + 0.5 * end) + frame.t;
    if constexpr (kEnds == EndsKnown::kMeeting) {
        return detail::PosedSegment(length, frame.R, t);
    } else {
        if (kEnds == EndsKnown::kByDirection && aa == 0.0) return detail::PosedSegment(length, frame.R, t);
        const Vec3 w = Rotate(frame.R, along);
        const double rr = w.x * w.x + w.y * w.y;
        // rr + aa finite: both above 1e-300, their sum is neither NaN nor
        // below zero.
        if (!(rr > 1e-300 && aa > 1e-300 && rr + aa <= DBL_MAX)) [[unlikely]]
            return detail::SegmentAlong(length, w, aa, frame.R, t);
        RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
        const double rho = std::sqrt(rr), k = 1.0 / rho;
        const double ca = w.x * k, sa = w.y * k, ce = rho * n, se = w.z * n;
        Frame3x4& pose = block->Object()->localPose;
        RotationMatrix& r = pose.R;
        r(0, 0) = ca * ce, r(0, 1) = -sa, r(0, 2) = -ca * se;
        r(1, 0) = sa * ce, r(1, 1) = ca, r(1, 2) = -sa * se;
        r(2, 0) = se, r(2, 1) = 0.0, r(2, 2) = ce;
        pose.t = t;
        RtSharedPtr<CSegment3D> segment;
        segment.Reset(block->Object(), block);
        return segment;
    }
}
