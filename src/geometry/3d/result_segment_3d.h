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
// Worked out before the segment's allocation, as the four numbers the
// rotation is made of where it can (Write), else as a whole rotation to copy:
// R itself for a zero a (the segment keeps R), `general` for the rest.
struct Turn {
    double ca, sa, ce, se;
    const RotationMatrix* whole;    // null: made of the four
    RotationMatrix general;

    [[gnu::always_inline]] void Write(RotationMatrix& r) const {
        if (whole) {
            r = *whole;
            return;
        }
        r(0, 0) = ca * ce, r(0, 1) = -sa, r(0, 2) = -ca * se;
        r(1, 0) = sa * ce, r(1, 1) = ca, r(1, 2) = -sa * se;
        r(2, 0) = se, r(2, 1) = 0.0, r(2, 2) = ce;
    }
};

[[gnu::always_inline]] inline void TurnAlong(const RotationMatrix& R, const Vec3& a, double aa, double n, Turn& turn) {
    if (aa == 0.0) {
        turn.whole = &R;
        return;
    }
    const Vec3 w = Rotate(R, a);
    const double rr = w.x * w.x + w.y * w.y;
    if (!(rr > 1e-300 && aa > 1e-300) || !std::isfinite(rr + aa)) [[unlikely]] {
        turn.general = RotationAlongDirection(w);
        turn.whole = &turn.general;
        return;
    }
    const double rho = std::sqrt(rr), k = 1.0 / rho;
    turn.ca = w.x * k, turn.sa = w.y * k, turn.ce = rho * n, turn.se = w.z * n;
    turn.whole = nullptr;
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
    // The pose's numbers while frame's rotation is at hand: the block's call
    // (which keeps no register of them) then carries the fewest across.
    const Vec3 t = Rotate(frame.R, 0.5 * start + 0.5 * end) + frame.t;
    result_segment_3d_detail::Turn turn;
    result_segment_3d_detail::TurnAlong(frame.R, along, aa, n, turn);
    RtInPlaceRefCountBlock<CSegment3D>* block = CSegment3D::NewUnposed(length);
    Frame3x4& pose = block->Object()->localPose;
    turn.Write(pose.R);
    pose.t = t;
    RtSharedPtr<CSegment3D> segment;
    segment.Reset(block->Object(), block);
    return segment;
}
