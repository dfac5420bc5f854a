#include "geometry/3d/round_polygon_chain_3d.h"

#include <cmath>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace round_polygon_chain_3d_detail {

namespace gt = geometry_type;

bool InPolygon(const CGeometry3D& polygon, const Vec3& q) {
    Frame3x4 at = kIdentityFrame;
    at.t = q;
    return polygon.GetTypeId() == gt::kTriangle3D ? PointInTriangle3D(static_cast<const CTriangle3D&>(polygon), at)
                                                 : PointInRectangle3D(static_cast<const CRectangle3D&>(polygon), at);
}

}  // namespace round_polygon_chain_3d_detail
}  // namespace

using segment_state::Ends;
using segment_state::EndsOf;

Ends CirclePolygonEnds(double r, double boundingRadius, const CGeometry3D& B, const Frame3x4& P, RoundEdgeMemo* memo,
                       double beat, RoundEdgesShared* shared) {
    namespace d = round_polygon_chain_3d_detail;
    Ends best = segment_state::kNoResult;
    if (std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-12) {
        Vec3 p0{r, 0.0, 0.0};
        TransformPoint(P, p0);
        const Vec3 foot{p0.x, p0.y, 0.0};
        if (d::InPolygon(B, foot)) {
            if (std::fabs(p0.z) <= 1e-12) return EndsOf(foot, foot);
            best = EndsOf(p0, foot);
        }
    } else {
        // CircleXYPlaneIntersectionPoints, then CircleMissingPlaneDistanceResult,
        // on the one section line both form.
        Frame3x4 L;
        const bool formed = FrameXYPlaneIntersectionPose(P, L);
        Vec3 q[2];
        if (formed && CircleSectionPoints(r, P, L, q[0], q[1])) {
            // A section point lies in the plane z = 0 by construction: its
            // height is the pose's rounding or drift alone, and the
            // polygon's off-plane test would drop it.
            for (const Vec3& x : q)
                if (d::InPolygon(B, Vec3{x.x, x.y, 0.0})) return EndsOf(x, x);
        } else {
            // The missing plane's ends; the end read back from the pose, as
            // the segment's GetEnd gives it.
            Vec3 from, to;
            CircleMissingPlanePoints3D(r, P, formed ? &L : nullptr, from, to);
            const Ends c = EndsOf(from, to);
            if (c.length > 0.0 && d::InPolygon(B, segment_state::EndOfPose(c.length, segment_state::PoseOf(c))))
                best = c;
        }
    }
    const Ends c = RoundPolygonEdgesEnds(false, r, boundingRadius, B, P, std::fmin(best.length, beat), memo, shared);
    return best.length > c.length ? c : best;
}

Ends DiscPolygonEnds(double radius, double boundingRadius, const CGeometry3D& B, const Frame3x4& P, double beat) {
    // The rim pass's edge results and its edges serve the disc pass.
    RoundEdgeMemo memo;
    RoundEdgesShared shared;
    // The rim as CCircle3D(radius) holds it: its size clamped, its bounding
    // radius that size.
    const double rim = radius > 0.0 ? radius : 0.0;
    const Ends best = CirclePolygonEnds(rim, rim, B, P, &memo, beat, &shared);
    if (!(best.length > 0.0)) return best;
    const Ends c =
        RoundPolygonEdgesEnds(true, radius, boundingRadius, B, P, std::fmin(best.length, beat), &memo, &shared);
    return best.length > c.length ? c : best;
}

Ends DiscPolygonEnds(const CDisc3D& disc, const CGeometry3D& B, const Frame3x4& P, double beat) {
    return DiscPolygonEnds(disc.radius, disc.boundingRadius, B, P, beat);
}

bool RoundPolygonChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    const Ends e = A.GetTypeId() == geometry_type::kDisc3D
                       ? DiscPolygonEnds(static_cast<const CDisc3D&>(A).radius, A.boundingRadius, B, P)
                       : CirclePolygonEnds(static_cast<const CCircle3D&>(A).radius, A.boundingRadius, B, P);
    from = e.start, to = e.end;
    return true;
}
