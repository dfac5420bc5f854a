// The result segment between two ends in a frame, turned along a direction
// the caller knew before the ends. Inline: the pose is worked out where the
// pair's ends are at hand, after the allocation and the segment's own
// fields, and written straight into it.
#pragma once

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"

namespace result_segment_3d_detail {

// RotationAlongDirection of R a, x axis R times a's unit direction: the ends
// stay the images of points a apart however far R strays from a rotation.
// The roots and divisions run beside the caller's own (a is known early);
// aa = |a|^2 and n = 1 / |a| come from the caller, who normalised a already.
// A zero a keeps R. The rotation goes into r.
[[gnu::always_inline]] inline void TurnedAlong(const RotationMatrix& R, const Vec3& a, double aa, double n,
                                               RotationMatrix& r) {
    if (aa == 0.0) {
        r = R;
        return;
    }
    const Vec3 w = Rotate(R, a);
    const double rr = w.x * w.x + w.y * w.y;
    if (!(rr > 1e-300 && aa > 1e-300) || !std::isfinite(rr + aa)) [[unlikely]] {
        r = RotationAlongDirection(w);
        return;
    }
    const double rho = std::sqrt(rr), k = 1.0 / rho;
    const double ca = w.x * k, sa = w.y * k, ce = rho * n, se = w.z * n;
    r(0, 0) = ca * ce, r(0, 1) = -sa, r(0, 2) = -ca * se;
    r(1, 0) = sa * ce, r(1, 1) = ca, r(1, 2) = -sa * se;
    r(2, 0) = se, r(2, 1) = 0.0, r(2, 2) = ce;
}

}  // namespace result_segment_3d_detail

// MakeSharedResultSegment(start, end, frame) between the ends' images,
// without the product of frame and the direction's own rotation: `along`, a
// vector from start towards end known apart from them, turned into frame
// (zero for ends that meet: the segment keeps frame's rotation), with its
// squared length aa and n = 1 / sqrt(aa) as the caller found them. Within
// rounding of that form.
[[gnu::always_inline]] inline RtSharedPtr<CSegment3D> MakeSharedResultSegment(const Vec3& start, const Vec3& end,
                                                                              const Vec3& along, double aa, double n,
                                                                              const Frame3x4& frame) {
    const Vec3 d = end - start;
    // No hypot, as in SetEndpoints: an end at DBL_MAX is no result.
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (std::isinf(length)) return {};
    // The block and the segment's other fields first (a call): nothing of
    // the pose lives across it.
    RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
    Frame3x4 pose;
    pose.t = Rotate(frame.R, 0.5 * start + 0.5 * end) + frame.t;
    result_segment_3d_detail::TurnedAlong(frame.R, along, aa, n, pose.R);
    block->Object()->localPose = pose;
    RtSharedPtr<CSegment3D> segment;
    segment.Reset(block->Object(), block);
    return segment;
}
