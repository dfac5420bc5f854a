// Intermediate result segments of the pair searches as plain numbers: what
// a CSegment3D would hold, worked out by the steps the entity takes, in the
// same order, so a chain of them ends in the entity chain's bits. The one
// segment is built at the end.
#pragma once

#include <cfloat>
#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"

namespace segment_state {

// CSegment3D(start, end) before its pose: the ends it is built from and its
// length. The pose SetEndpoints would give it comes from PoseOf, only where
// a step needs it.
struct Ends {
    Vec3 start, end;
    double length;
};

inline Ends EndsOf(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    // No hypot: an end at DBL_MAX must overflow to an infinite length.
    return {start, end, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

// MakeNoResultSegment3D's segment.
constexpr Ends kNoResult{{0.0, 0.0, 0.0}, {DBL_MAX, 0.0, 0.0}, HUGE_VAL};

// `Along` gives RotationAlongDirection's bits (a caller may pass a faster
// way to them).
using AlongFunction = RotationMatrix (*)(const Vec3&);

template <AlongFunction Along = RotationAlongDirection>
[[gnu::always_inline]] inline Frame3x4 PoseOf(const Ends& e) {
    return Frame3x4{Along(e.end - e.start), 0.5 * e.start + 0.5 * e.end};
}

// CSegment3D(start, end) posed at once, or CSegment3D(length, pose).
struct Posed {
    Frame3x4 pose;
    double length;
};

template <AlongFunction Along = RotationAlongDirection>
[[gnu::always_inline]] inline Posed PosedOf(const Vec3& start, const Vec3& end) {
    const Vec3 d = end - start;
    return {Frame3x4{Along(d), 0.5 * start + 0.5 * end}, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)};
}

// The ends a root segment gives back: from its global pose, the identity
// times its local pose.
inline void EndsOfPose(double length, const Frame3x4& pose, Vec3& start, Vec3& end) {
    Frame3x4 g = kIdentityFrame;
    PostMultiplyFrame(g, pose);
    start = {-length / 2.0, 0.0, 0.0};
    end = {length / 2.0, 0.0, 0.0};
    TransformPoint(g, start);
    TransformPoint(g, end);
}

inline Vec3 EndOfPose(double length, const Frame3x4& pose) {
    Frame3x4 g = kIdentityFrame;
    PostMultiplyFrame(g, pose);
    Vec3 end{length / 2.0, 0.0, 0.0};
    TransformPoint(g, end);
    return end;
}

// MirroredDistanceResult's last steps: moved by P, then reversed.
inline Ends MovedReversed(double length, Frame3x4 pose, const Frame3x4& P) {
    PreMultiplyFrame(pose, P);
    Vec3 a, b;
    EndsOfPose(length, pose, a, b);
    return EndsOf(b, a);
}

inline Ends MovedReversed(const Posed& s, const Frame3x4& P) { return MovedReversed(s.length, s.pose, P); }

template <AlongFunction Along = RotationAlongDirection>
Ends MovedReversed(const Ends& e, const Frame3x4& P) {
    return MovedReversed(e.length, PoseOf<Along>(e), P);
}

// SegmentSegmentDistanceResult of root segments of lengths La (posed by P)
// and Lb; the cases of a point or parallel pieces by the entity routine.
inline Posed SegmentSegment(double La, double Lb, const Frame3x4& P) {
    const Vec3 x = Column(P.R, 0);
    const Vec3 n{0.0, x.z, -x.y};
    if (std::fabs(La) <= 1e-12 || std::fabs(Lb) <= 1e-12 || Dot(n, n) <= 1e-12) {
        const CSegment3D a(La, kIdentityFrame), b(Lb, kIdentityFrame);
        const CSegment3D r = SegmentSegmentDistanceResult(a, b, P);
        return {r.localPose, r.length};
    }
    Vec3 onA, onB;
    SegmentSegmentPoints3D(La, Lb, P, onA, onB);
    return PosedOf(onA, onB);
}

}  // namespace segment_state
