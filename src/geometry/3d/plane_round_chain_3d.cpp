#include "geometry/3d/plane_round_chain_3d.h"

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "math/frames/frame_algebra.h"

using segment_state::Ends;
using segment_state::EndsOf;
using segment_state::MovedReversed;

namespace {
namespace plane_round_chain_3d_detail {

Frame3x4 Inverse(const Frame3x4& P) {
    Frame3x4 Q;
    InvertFrameInto(P, Q);
    return Q;
}

// CCircle3D's own clamp of a rim's size.
double RimRadius(double r) { return r > 0.0 ? r : 0.0; }

}  // namespace plane_round_chain_3d_detail
}  // namespace

namespace prc3d = plane_round_chain_3d_detail;

Ends CirclePlaneEnds(double r, const Frame3x4& P) {
    // The section and the missing plane's ends on the one section line
    // both would form.
    Frame3x4 L;
    const bool formed = FrameXYPlaneIntersectionPose(P, L);
    Vec3 q1, q2;
    if (formed && CircleSectionPoints(r, P, L, q1, q2)) return EndsOf(q2, q2);
    Vec3 from, to;
    CircleMissingPlanePoints3D(r, P, formed ? &L : nullptr, from, to);
    return EndsOf(from, to);
}

Ends PlaneCircleEnds(double r, const Frame3x4& P) { return MovedReversed(CirclePlaneEnds(r, prc3d::Inverse(P)), P); }

Ends DiscPlaneEnds(double radius, const Frame3x4& P) {
    return MovedReversed(PlaneCircleEnds(prc3d::RimRadius(radius), prc3d::Inverse(P)), P);
}

Ends CylinderPlaneEnds(double radius, double height, const Frame3x4& P) {
    const Vec3 axis{P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    const double h = 0.5 * height, r = prc3d::RimRadius(radius);
    Ends best = segment_state::kNoResult;
    double zc[2];
    for (int k = 0; k < 2; ++k) {
        Frame3x4 cap = P;
        cap.t = P.t + (k == 0 ? -h : h) * axis;
        zc[k] = cap.t.z;
        const Ends c = CirclePlaneEnds(r, cap);
        // The first cap keeps a tie.
        if (best.length > c.length) best = c;
    }
    if (best.length > 0.0 && (zc[0] > 0.0) != (zc[1] > 0.0)) {
        const Vec3 a = P.t - h * axis, b = P.t + h * axis;
        const Vec3 x = a + (zc[0] / (zc[0] - zc[1])) * (b - a);
        return EndsOf(Vec3{x.x, x.y, 0.0}, Vec3{x.x, x.y, 0.0});
    }
    return best;
}

Ends PlaneCylinderEnds(double radius, double height, const Frame3x4& P) {
    return MovedReversed(CylinderPlaneEnds(radius, height, prc3d::Inverse(P)), P);
}

bool PlaneRoundChainEnds(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    namespace gt = geometry_type;
    // (The codes read from their fields, as GetTypeId answers them.)
    const uint32_t ta = A.typeId, tb = B.typeId;
    const bool planeFirst = ta == gt::kPlane3D;
    const CGeometry3D& piece = planeFirst ? B : static_cast<const CGeometry3D&>(A);
    if (!PlaneRoundPairs(ta, tb)) return false;
    Ends e;
    switch (piece.typeId) {
        case gt::kCircle3D: {
            const double r = static_cast<const CCircle3D&>(piece).radius;
            e = planeFirst ? PlaneCircleEnds(r, P) : CirclePlaneEnds(r, P);
            break;
        }
        case gt::kDisc3D: {
            // The plane-disc result is the rim's, as CCircle3D(radius) holds it.
            const double r = static_cast<const CDisc3D&>(piece).radius;
            e = planeFirst ? PlaneCircleEnds(prc3d::RimRadius(r), P) : DiscPlaneEnds(r, P);
            break;
        }
        default: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(piece);
            e = planeFirst ? PlaneCylinderEnds(c.radius, c.height, P) : CylinderPlaneEnds(c.radius, c.height, P);
            break;
        }
    }
    from = e.start, to = e.end;
    return true;
}
