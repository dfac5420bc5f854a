#include "geometry/3d/plane_chain_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/3d/result_segment_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace plane_chain_3d_detail {

using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::MovedReversed;
using segment_state::PoseOf;
using segment_state::Posed;
using segment_state::PosedOf;

constexpr double kTol = 1e-12;

[[gnu::always_inline]] inline bool Finite(const Vec3& v) { return std::isfinite(v.x + v.y + v.z); }

// SegmentPlaneDistanceResult's ends: the segment of length L posed by P
// against the plane z = 0.
Ends SegmentPlane(double L, const Frame3x4& P) {
    const Vec3 x = Column(P.R, 0);
    const Vec3 s1 = P.t - (L / 2.0) * x, s2 = P.t + (L / 2.0) * x;
    if (s1.z * s2.z >= -kTol) {
        const Vec3& e = Exceeds(std::fabs(s2.z), std::fabs(s1.z)) ? s1 : s2;
        return EndsOf(e, {e.x, e.y, 0.0});
    }
    if (std::fabs(x.z) > kTol) {
        const Vec3 c = P.t - (P.t.z / x.z) * x;
        return EndsOf(c, c);
    }
    const Vec3 c = s1 + (s1.z / (s1.z - s2.z)) * (s2 - s1);
    return EndsOf(c, c);
}

// LinePlaneDistanceResult's ends.
Ends LinePlane(const Frame3x4& P) {
    const Vec3 d = Column(P.R, 0);
    if (std::fabs(d.z) > kTol) {
        const Vec3 q = P.t - (P.t.z / d.z) * d;
        return EndsOf(q, q);
    }
    return EndsOf(P.t, {P.t.x, P.t.y, 0.0});
}

// PlanePlaneDistanceResult's ends.
Ends PlanePlane(const Frame3x4& P) {
    const Vec3 t = P.t, n{P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    if (std::fabs(std::fabs(n.z) - 1.0) <= 1e-12) return EndsOf(t, {t.x, t.y, 0.0});
    const Vec3 d = Vec3{0.0, 0.0, 1.0} - n.z * n;
    Vec3 q = t - (t.z / d.z) * d;
    q.z = 0.0;
    return EndsOf(q, q);
}

// RotationAlongDirection(d) from tables where d is (+0, +0, +0) (a
// crossing's zero-length result), straight up or down (a foot) or along an
// axis.
RotationMatrix Along(const Vec3& d) {
    // (One table: one guard.)
    static const RotationMatrix kTable[3] = {RotationAlongDirection({0.0, 0.0, 0.0}),
                                             RotationAlongDirection({0.0, 0.0, 1.0}),
                                             RotationAlongDirection({0.0, 0.0, -1.0})};
    const auto plusZero = [](double v) { return v == 0.0 && !std::signbit(v); };
    if (plusZero(d.x) && plusZero(d.y)) {
        if (plusZero(d.z)) return kTable[0];
        if (d.z > 0.0 || d.z < 0.0) return kTable[d.z > 0.0 ? 1 : 2];
    }
    return segment_state::AlongDirection(d);
}

// MovedReversed of the segment from start to end, its rotation by Along.
Ends MovedReversedEnds(const Ends& e, const Frame3x4& P) {
    return MovedReversed(e.length, PoseOf<Along>(e), P);
}

// MovedReversedEnds(e, P).length where it is finite, else not finite.
// Past the drift test the ends by the short steps whatever they hold: the
// full steps differ from them only in the signs of zeros, for finite ends,
// and no square of a difference tells those apart.
double MovedReversedLength(const Ends& e, const Frame3x4& P) {
    const Frame3x4 pose = PoseOf<Along>(e);
    Frame3x4 moved;
    moved.t = Rotate(P.R, pose.t) + P.t;
    MultiplyRotations(P.R, pose.R, moved.R);
    if (!(RotationDrift(moved.R) <= kDeterminantDriftTolerance) || std::isnan(moved.t.x + moved.t.y + moved.t.z))
        return MovedReversed(e.length, pose, P).length;
    const double u = -e.length / 2.0, w = e.length / 2.0;
    const double* m = moved.R.m;
    const Vec3& t = moved.t;
    const Vec3 a{m[0] * u + t.x, m[1] * u + t.y, m[2] * u + t.z}, b{m[0] * w + t.x, m[1] * w + t.y, m[2] * w + t.z};
    // CSegment3D(b, a)'s length.
    const Vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// PreMultiplyFrameInverse(frame, X)'s steps inline: a corner's identity
// rotation folds its unit factors.
[[gnu::always_inline]] inline Frame3x4 InFrameOf(const Frame3x4& X, const Frame3x4& frame) {
    Frame3x4 out;
    out.t = RotateTransposed(X.R, frame.t - X.t);
    TransposedTimesRepaired(X.R, frame.R, out.R);
    return out;
}

// PlaneBoxDistanceResult: the nearest corner (or the first corner past a
// change of side) against the plane in a frame at that corner, else the
// plane against the edge into that corner, in the edge's frame; each a
// mirrored result moved back by its frame. With kPose the result's pose
// too (its segments' rotation and the move back), else only its length
// (not finite where the ends may not be).
template <bool kPose>
Posed PlaneBox(const CBox3D& box, const Frame3x4& P) {
    const double hx = box.sizeX / 2.0, hy = box.sizeY / 2.0, hz = box.sizeZ / 2.0;
    const auto corner = [&](int i) { return Vec3{(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz}; };
    const Vec3 n = Column(P.R, 2), t = P.t;
    // Dot(corner - t, n)'s products, each side of each axis.
    const double px[2] = {(-hx - t.x) * n.x, (hx - t.x) * n.x}, py[2] = {(-hy - t.y) * n.y, (hy - t.y) * n.y},
                 pz[2] = {(-hz - t.z) * n.z, (hz - t.z) * n.z};
    double d = DBL_MAX;
    int best = 0, stop = -1;
    bool above = true, below = true;
    for (int i = 0; i < 8; ++i) {
        const double f = px[i & 1] + py[(i >> 1) & 1] + pz[i >> 2];
        if (Exceeds(d, std::fabs(f))) {
            d = std::fabs(f);
            best = i;
        }
        // AtMost(f, 0) and AtMost(0, f): past the absolute tolerance the
        // relative one cannot hold with a zero operand.
        above = above && !(0.0 >= f - kGeometryAbsTolerance);
        below = below && !(f >= 0.0 - kGeometryAbsTolerance);
        if (!above && !below) {
            stop = i;
            break;
        }
    }
    Frame3x4 X;
    Ends e;
    Frame3x4 local;
    if (above || below || std::fabs(d) <= kTol) {
        X = Frame3x4{kIdentityRotation, corner(stop >= 0 && !(above || below) ? stop : best)};
        local = InFrameOf(X, P);
        // PlanePointDistanceResult: the point's foot for the inverse pose.
        const Frame3x4 Q = InverseOf(local);
        e = EndsOf(Q.t, {Q.t.x, Q.t.y, 0.0});
    } else {
        // The box's edges lie along its axes: the rotation from the table.
        const Posed edge = PosedOf<segment_state::AlongDirection>(corner(stop), corner(stop - 1));
        X = edge.pose;
        local = InFrameOf(X, P);
        e = SegmentPlane(edge.length, InverseOf(local));
    }
    Posed out;
    if constexpr (kPose) {
        const Ends r = MovedReversedEnds(e, local);
        out.length = r.length;
        // PoseOf(r) with RotationAlongDirection's common path inline (else
        // Along's tables: a crossing's result has no length), and
        // PreComposeFrames' numbers by lanes.
        const Vec3 d = r.end - r.start;
        RotationMatrix along;
        if (!AlongByRatios(d, along)) along = Along(d);
        PreComposeFramesByLanes(X, along, 0.5 * r.start + 0.5 * r.end, out.pose);
    } else {
        out.length = MovedReversedLength(e, local);
    }
    return out;
}

}  // namespace plane_chain_3d_detail
}  // namespace

namespace pc3d = plane_chain_3d_detail;

bool PlaneBoxPosed(const CBox3D& box, const Frame3x4& P, double& length, Frame3x4& pose) {
    if (!FiniteFrame3D(P) || !std::isfinite(box.sizeX + box.sizeY + box.sizeZ)) return false;
    const segment_state::Posed r = pc3d::PlaneBox<true>(box, P);
    if (!std::isfinite(r.length) || !FiniteFrame3D(r.pose)) return false;
    length = r.length, pose = r.pose;
    return true;
}

bool PlaneBoxLength(const CBox3D& box, const Frame3x4& P, double& length) {
    if (!FiniteFrame3D(P) || !std::isfinite(box.sizeX + box.sizeY + box.sizeZ)) return false;
    length = pc3d::PlaneBox<false>(box, P).length;
    return std::isfinite(length);
}

bool PlaneChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace gt = geometry_type;
    const uint32_t ta = A.typeId, tb = B.typeId;
    if (!PlaneChainPairs(ta, tb) || !FiniteFrame3D(P)) return false;
    const auto length = [](const CGeometry3D& s) { return static_cast<const CSegment3D&>(s).length; };
    segment_state::Ends e;
    if (tb == gt::kPlane3D) {
        switch (ta) {
            case gt::kSegment3D: {
                const double L = length(A);
                if (!std::isfinite(L)) return false;
                e = pc3d::SegmentPlane(L, P);
                break;
            }
            case gt::kLine3D: e = pc3d::LinePlane(P); break;
            case gt::kPlane3D: e = pc3d::PlanePlane(P); break;
            default: {
                // The box first: the plane-box result for the inverse pose.
                const CBox3D& box = static_cast<const CBox3D&>(static_cast<const CGeometry3D&>(A));
                if (!std::isfinite(box.sizeX + box.sizeY + box.sizeZ)) return false;
                e = segment_state::MovedReversed(pc3d::PlaneBox<true>(box, InverseOf(P)), P);
                break;
            }
        }
    } else if (tb == gt::kSegment3D) {
        const double L = length(B);
        if (!std::isfinite(L)) return false;
        e = pc3d::MovedReversedEnds(pc3d::SegmentPlane(L, InverseOf(P)), P);
    } else {
        e = pc3d::MovedReversedEnds(pc3d::LinePlane(InverseOf(P)), P);
    }
    if (!pc3d::Finite(e.start) || !pc3d::Finite(e.end)) return false;
    from = e.start, to = e.end;
    return true;
}
