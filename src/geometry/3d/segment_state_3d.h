// Intermediate result segments of the pair searches as plain numbers: what
// a CSegment3D would hold, worked out by the steps the entity takes, in the
// same order, so a chain of them ends in the entity chain's bits. The one
// segment is built at the end.
#pragma once

#include <cfloat>
#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_lanes.h"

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

// MakeNoResultSegment3D's segment (its pose too, where a step moves it).
constexpr Ends kNoResult{{0.0, 0.0, 0.0}, {DBL_MAX, 0.0, 0.0}, HUGE_VAL};

// RotationAlongDirection(d), bit for bit. Along an axis (the other
// components +0, the length's square a normal number) and straight up or
// down (its angle path) the rotation does not depend on the length: those
// come from a table.
inline RotationMatrix AlongDirection(const Vec3& d) {
    static const RotationMatrix kAxis[4] = {RotationAlongDirection({1.0, 0.0, 0.0}),
                                            RotationAlongDirection({-1.0, 0.0, 0.0}),
                                            RotationAlongDirection({0.0, 1.0, 0.0}),
                                            RotationAlongDirection({0.0, -1.0, 0.0})};
    static const RotationMatrix kUp = RotationAlongDirection({0.0, 0.0, 1.0}),
                                kDown = RotationAlongDirection({0.0, 0.0, -1.0});
    const auto plusZero = [](double v) { return v == 0.0 && !std::signbit(v); };
    const auto normal = [](double v) { return std::fabs(v) > 1e-150 && std::fabs(v) < 1e150; };
    if (plusZero(d.z)) {
        if (plusZero(d.y) && normal(d.x)) return kAxis[d.x > 0.0 ? 0 : 1];
        if (plusZero(d.x) && normal(d.y)) return kAxis[d.y > 0.0 ? 2 : 3];
    } else if (plusZero(d.x) && plusZero(d.y) && (d.z > 0.0 || d.z < 0.0)) {
        // A -0 (no direction at all) takes the identity of the angle path.
        return d.z > 0.0 ? kUp : kDown;
    }
    return RotationAlongDirection(d);
}

// The rotation of a pose: RotationAlongDirection or AlongDirection, the same
// bits; the table pays where directions mostly lie along an axis (a box's
// or a rectangle's own edges), the plain one elsewhere.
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

// How far c lies from the segment of this pose and length (the edge
// searches' bounds).
inline double DistanceFrom(const Frame3x4& pose, double length, const Vec3& c) {
    const Vec3 x = Column(pose.R, 0), m = pose.t;
    const double h = length / 2.0;
    const double u = PlainMin(PlainMax(Dot(c - m, x), -h), h);
    const Vec3 g = c - (m + u * x);
    return std::sqrt(Dot(g, g));
}

// The ends a root segment gives back: from its global pose, the identity
// times its local pose.
[[gnu::noinline]] inline void EndsOfPoseInFull(double length, const Frame3x4& pose, Vec3& start, Vec3& end) {
    // PostMultiplyFrame's sums inline: the identity's unit factors fold.
    Frame3x4 g;
    ComposeFrames(kIdentityFrame, pose, g);
    start = {-length / 2.0, 0.0, 0.0};
    end = {length / 2.0, 0.0, 0.0};
    TransformPoint(g, start);
    TransformPoint(g, end);
}

// The same ends from the pose's own numbers where that cannot differ: a
// rotation within the drift tolerance (asked by the caller) is finite and
// unrepaired, and the identity product differs from it, and from t, only in
// the signs of zeros; those terms only reach an end that comes out zero (or
// not finite, where NaNs might meet), and such ends take the full steps.
// The ends in lanes, their six tests as masks behind one branch: the flat
// pairs' ends often hold a zero, which six branches would each guess.
inline void EndsOfPoseWithinTolerance(double length, const Frame3x4& pose, Vec3& start, Vec3& end) {
    namespace fl = frame_lanes_detail;
    const double u = -length / 2.0, w = length / 2.0;
    const fl::Lanes3 x = fl::Load3(pose.R.m), t = fl::Load3(&pose.t.x);
    const __m128d U = _mm_set1_pd(u), W = _mm_set1_pd(w);
    const fl::Lanes3 a = fl::Add({_mm_mul_pd(x.xy, U), _mm_mul_sd(x.z, U)}, t),
                     b = fl::Add({_mm_mul_pd(x.xy, W), _mm_mul_sd(x.z, W)}, t);
    // 0 < |v| <= DBL_MAX, false for a NaN; the z lanes side by side.
    const __m128d sign = _mm_set1_pd(-0.0), zero = _mm_setzero_pd(), top = _mm_set1_pd(DBL_MAX);
    const auto plain = [&](__m128d v) {
        const __m128d m = _mm_andnot_pd(sign, v);
        return _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(m, zero), _mm_cmple_pd(m, top)));
    };
    if ((plain(a.xy) & plain(b.xy) & plain(_mm_unpacklo_pd(a.z, b.z))) == 3) {
        fl::Store3(a, &start.x);
        fl::Store3(b, &end.x);
        return;
    }
    EndsOfPoseInFull(length, pose, start, end);
}

inline void EndsOfPose(double length, const Frame3x4& pose, Vec3& start, Vec3& end) {
    if (RotationDrift(pose.R) <= kDeterminantDriftTolerance)
        EndsOfPoseWithinTolerance(length, pose, start, end);
    else
        EndsOfPoseInFull(length, pose, start, end);
}

inline Vec3 EndOfPose(double length, const Frame3x4& pose) {
    Frame3x4 g;
    ComposeFrames(kIdentityFrame, pose, g);
    Vec3 end{length / 2.0, 0.0, 0.0};
    TransformPoint(g, end);
    return end;
}

// MirroredDistanceResult's last steps: moved by P, then reversed.
inline Ends MovedReversed(double length, const Frame3x4& pose, const Frame3x4& P) {
    // PreMultiplyFrame's product inline: another operand order changes only
    // which NaN comes out, and a NaN met reaches the drift or the sum of t.
    // A product within the drift tolerance needs no repair.
    Frame3x4 moved;
    PreComposeFramesUnrepairedByLanes(P, pose.R, pose.t, moved);
    Vec3 a, b;
    if (RotationDrift(moved.R) <= kDeterminantDriftTolerance && !std::isnan(moved.t.x + moved.t.y + moved.t.z)) {
        EndsOfPoseWithinTolerance(length, moved, a, b);
    } else {
        moved = pose;
        PreMultiplyFrame(moved, P);
        EndsOfPose(length, moved, a, b);
    }
    return EndsOf(b, a);
}

inline Ends MovedReversed(const Posed& s, const Frame3x4& P) { return MovedReversed(s.length, s.pose, P); }

inline Ends MovedReversed(const Ends& e, const Frame3x4& P) { return MovedReversed(e.length, PoseOf(e), P); }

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
