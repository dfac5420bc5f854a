#include "geometry/3d/plane_chain_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/3d/round_distances_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace plane_chain_3d_detail {

namespace gt = geometry_type;

using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::MovedReversed;
using segment_state::PoseOf;
using segment_state::Posed;
using segment_state::PosedOf;

constexpr double kTol = 1e-12;

Frame3x4 Inverse(const Frame3x4& P) {
    Frame3x4 Q;
    InvertFrameInto(P, Q);
    return Q;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x + v.y + v.z); }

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

// PlaneBoxDistanceResult: the nearest corner (or the first corner past a
// change of side) against the plane in a frame at that corner, else the
// plane against the edge into that corner, in the edge's frame; each a
// mirrored result moved back by its frame.
Posed PlaneBox(const CBox3D& box, const Frame3x4& P) {
    Vec3 c[8];
    box.GetLocalCorners(c);
    const Vec3 n = Column(P.R, 2);
    double d = DBL_MAX;
    int best = 0, stop = -1;
    bool above = true, below = true;
    for (int i = 0; i < 8; ++i) {
        const double f = Dot(c[i] - P.t, n);
        if (Exceeds(d, std::fabs(f))) {
            d = std::fabs(f);
            best = i;
        }
        above = above && !AtMost(f, 0.0);
        below = below && !AtMost(0.0, f);
        if (!above && !below) {
            stop = i;
            break;
        }
    }
    Frame3x4 X, local = P;
    Ends r;
    if (above || below || std::fabs(d) <= kTol) {
        X = Frame3x4{kIdentityRotation, c[stop >= 0 && !(above || below) ? stop : best]};
        PreMultiplyFrameInverse(local, X);
        // PlanePointDistanceResult: the point's foot for the inverse pose.
        const Frame3x4 Q = Inverse(local);
        r = MovedReversed(EndsOf(Q.t, {Q.t.x, Q.t.y, 0.0}), local);
    } else {
        // The box's edges lie along its axes: the rotation from the table.
        const Posed edge = PosedOf<segment_state::AlongDirection>(c[stop], c[stop - 1]);
        X = edge.pose;
        PreMultiplyFrameInverse(local, X);
        r = MovedReversed(SegmentPlane(edge.length, Inverse(local)), local);
    }
    Posed out{PoseOf(r), r.length};
    PreMultiplyFrame(out.pose, X);
    return out;
}

}  // namespace plane_chain_3d_detail
}  // namespace

namespace pc3d = plane_chain_3d_detail;

bool PlaneBoxPosed(const CBox3D& box, const Frame3x4& P, double& length, Frame3x4& pose) {
    if (!FiniteFrame3D(P) || !std::isfinite(box.sizeX + box.sizeY + box.sizeZ)) return false;
    const segment_state::Posed r = pc3d::PlaneBox(box, P);
    if (!std::isfinite(r.length) || !FiniteFrame3D(r.pose)) return false;
    length = r.length, pose = r.pose;
    return true;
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
                e = segment_state::MovedReversed(pc3d::PlaneBox(box, pc3d::Inverse(P)), P);
                break;
            }
        }
    } else if (tb == gt::kSegment3D) {
        const double L = length(B);
        if (!std::isfinite(L)) return false;
        e = segment_state::MovedReversed(pc3d::SegmentPlane(L, pc3d::Inverse(P)), P);
    } else {
        e = segment_state::MovedReversed(pc3d::LinePlane(pc3d::Inverse(P)), P);
    }
    if (!pc3d::Finite(e.start) || !pc3d::Finite(e.end)) return false;
    from = e.start, to = e.end;
    return true;
}
