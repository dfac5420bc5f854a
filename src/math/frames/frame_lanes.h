// Frame products in the machine's double lanes: x and y of a column in one
// register, z beside it. Each lane rounds as the scalar operation does, and
// every sum runs in frame_algebra.h's order, so the results are its own bit
// for bit (signed zeros and NaNs included). For the result paths, whose
// products the compiler otherwise spreads over scalar and packed steps.
#pragma once

#include <emmintrin.h>

#include "math/frames/frame_algebra.h"

namespace frame_lanes_detail {

// A column (or point): x, y in xy; z in the low lane of z.
struct Lanes3 {
    __m128d xy, z;
};

[[gnu::always_inline]] inline Lanes3 Load3(const double* p) { return {_mm_loadu_pd(p), _mm_load_sd(p + 2)}; }
[[gnu::always_inline]] inline void Store3(const Lanes3& v, double* p) {
    _mm_storeu_pd(p, v.xy);
    _mm_store_sd(p + 2, v.z);
}

// (c0 x + c1 y) + c2 z, Rotate's sums for columns c.
[[gnu::always_inline]] inline Lanes3 Combine(const Lanes3* c, double x, double y, double z) {
    const __m128d X = _mm_set1_pd(x), Y = _mm_set1_pd(y), Z = _mm_set1_pd(z);
    return {_mm_add_pd(_mm_add_pd(_mm_mul_pd(c[0].xy, X), _mm_mul_pd(c[1].xy, Y)), _mm_mul_pd(c[2].xy, Z)),
            _mm_add_sd(_mm_add_sd(_mm_mul_sd(c[0].z, X), _mm_mul_sd(c[1].z, Y)), _mm_mul_sd(c[2].z, Z))};
}

[[gnu::always_inline]] inline Lanes3 Add(const Lanes3& a, const Lanes3& b) {
    return {_mm_add_pd(a.xy, b.xy), _mm_add_sd(a.z, b.z)};
}

}  // namespace frame_lanes_detail

// out := other (r, t) as PreComposeFrames forms it, before its repair:
// Rotate(other.R, t) + other.t and MultiplyRotations(other.R, r).
[[gnu::always_inline]] inline void PreComposeFramesUnrepairedByLanes(const Frame3x4& other, const RotationMatrix& r,
                                                                     const Vec3& t, Frame3x4& out) {
    namespace fl = frame_lanes_detail;
    const fl::Lanes3 c[3] = {fl::Load3(other.R.m), fl::Load3(other.R.m + 3), fl::Load3(other.R.m + 6)};
    fl::Store3(fl::Add(fl::Combine(c, t.x, t.y, t.z), fl::Load3(&other.t.x)), &out.t.x);
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) fl::Store3(fl::Combine(c, r.m[3 * j], r.m[3 * j + 1], r.m[3 * j + 2]), out.R.m + 3 * j);
}

// PreComposeFrames(other, frame, out), frame given by its rotation r and
// translation t: out := other (r, t), repaired as it repairs.
[[gnu::always_inline]] inline void PreComposeFramesByLanes(const Frame3x4& other, const RotationMatrix& r,
                                                           const Vec3& t, Frame3x4& out) {
    PreComposeFramesUnrepairedByLanes(other, r, t, out);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}

// Rotate(F.R, p) + F.t.
[[gnu::always_inline]] inline Vec3 MovedByLanes(const Frame3x4& F, const Vec3& p) {
    namespace fl = frame_lanes_detail;
    const fl::Lanes3 c[3] = {fl::Load3(F.R.m), fl::Load3(F.R.m + 3), fl::Load3(F.R.m + 6)};
    Vec3 out;
    fl::Store3(fl::Add(fl::Combine(c, p.x, p.y, p.z), fl::Load3(&F.t.x)), &out.x);
    return out;
}

namespace frame_lanes_detail {

// The rows of r as lanes: RotateTransposed's sums are Combine's on them.
[[gnu::always_inline]] inline void Rows(const RotationMatrix& r, Lanes3* row) {
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) row[k] = {_mm_loadh_pd(_mm_load_sd(r.m + k), r.m + 3 + k), _mm_load_sd(r.m + 6 + k)};
}

[[gnu::always_inline]] inline Lanes3 Negated(const Lanes3& v) {
    const __m128d sign = _mm_set1_pd(-0.0);
    return {_mm_xor_pd(v.xy, sign), _mm_xor_pd(v.z, sign)};
}

// a^T b's rotation, MultiplyTransposed's sums, into out.
[[gnu::always_inline]] inline void RotationsTransposedTimes(const Lanes3* row, const RotationMatrix& b, RotationMatrix& out) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) Store3(Combine(row, b.m[3 * j], b.m[3 * j + 1], b.m[3 * j + 2]), out.m + 3 * j);
}

}  // namespace frame_lanes_detail

// PreComposeInverseFrames(a, b, out), b given by its rotation r and
// translation t: out := a^-1 (r, t), -u added last.
[[gnu::always_inline]] inline void PreComposeInverseFramesByLanes(const Frame3x4& a, const RotationMatrix& r,
                                                                  const Vec3& t, Frame3x4& out) {
    namespace fl = frame_lanes_detail;
    fl::Lanes3 row[3];
    fl::Rows(a.R, row);
    const fl::Lanes3 u = fl::Combine(row, a.t.x, a.t.y, a.t.z);
    fl::Store3(fl::Add(fl::Combine(row, t.x, t.y, t.z), fl::Negated(u)), &out.t.x);
    fl::RotationsTransposedTimes(row, r, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}
[[gnu::always_inline]] inline void PreComposeInverseFramesByLanes(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    PreComposeInverseFramesByLanes(a, b.R, b.t, out);
}

// ComposeInverseFrames(a, b, out): out := a^-1 b, -u added first.
[[gnu::always_inline]] inline void ComposeInverseFramesByLanes(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    namespace fl = frame_lanes_detail;
    fl::Lanes3 row[3];
    fl::Rows(a.R, row);
    const fl::Lanes3 u = fl::Combine(row, a.t.x, a.t.y, a.t.z);
    fl::Store3(fl::Add(fl::Negated(u), fl::Combine(row, b.t.x, b.t.y, b.t.z)), &out.t.x);
    fl::RotationsTransposedTimes(row, b.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}

// PreMultiplyFrameInverse(frame, other) into out: out := other^-1 frame.
[[gnu::always_inline]] inline void PreMultiplyFrameInverseByLanes(const Frame3x4& frame, const Frame3x4& other,
                                                                  Frame3x4& out) {
    namespace fl = frame_lanes_detail;
    fl::Lanes3 row[3];
    fl::Rows(other.R, row);
    const Vec3 d = frame.t - other.t;
    fl::Store3(fl::Combine(row, d.x, d.y, d.z), &out.t.x);
    fl::RotationsTransposedTimes(row, frame.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}
