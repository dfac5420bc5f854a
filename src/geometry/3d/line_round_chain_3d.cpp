/*
 * Measures a line against a rim or a filled disc and hands back a length and pose. The rim is
 * solved first; the disc starts from that answer and replaces it with a contact where the line
 * pierces its interior.
 */
#include "geometry/3d/line_round_chain_3d.h"

#include <cmath>

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/round_distances_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace line_round_chain_3d_detail {

using segment_state::Ends;
using segment_state::Posed;

constexpr double kTol = 1e-12;

// LineCircleDistanceResult for a rim of radius rho >= 0.
bool LineCircle(double rho, const Frame3x4& P, Posed& out) {
    const Vec3 d = Column(P.R, 0);
    // A line parallel to the circle's plane is solved in 2D; its height P.t.z then goes back onto
    // the line's end only, as the rim's end lies at z = 0.
    if (std::fabs(d.z) <= kTol) {
        const CLine2D line(P.t.x, P.t.y, d.x, d.y);
        const CCircle2D flat(rho);
        const CSegment2D r = line.GlobalClosestPoints(flat);
        if (std::isinf(r.length)) return false;
        const Vec2 q1 = r.GetStart(), q2 = r.GetEnd();
        out = segment_state::PosedOf({q1.x, q1.y, P.t.z}, {q2.x, q2.y, 0.0});
        return true;
    }
    const CLine3D lineEntity;
    const Vec3 c = ClosestPointOnCircleToLine(rho, lineEntity, P, P.t, d);
    // LinePointDistanceResult in a frame at c (the point-line result for the
    // inverse pose, moved back and reversed), then moved back by c.
    Frame3x4 shifted = P;
    // With c as the origin, Q.t is the rim point in the line's frame, and dropping its y and z
    // gives the foot: (3, 4, 0) has the foot (3, 0, 0), at distance 4.
    shifted.t = P.t - c;
    Frame3x4 Q;
    InvertFrameInto(shifted, Q);
    const Ends e = segment_state::MovedReversed(segment_state::EndsOf(Q.t, {Q.t.x, 0.0, 0.0}), shifted);
    out.pose = segment_state::PoseOf(e);
    out.pose.t = out.pose.t + c;
    out.length = e.length;
    return true;
}

}  // namespace line_round_chain_3d_detail
}  // namespace

bool LineCirclePosed(double radius, const Frame3x4& P, segment_state::Posed& out) {
    if (!FiniteFrame3D(P)) return false;
    // The routine's clamp (a disc's rim circle clamps alike).
    return line_round_chain_3d_detail::LineCircle(radius > 0.0 ? radius : 0.0, P, out);
}

bool LineDiscPosed(double radius, const Frame3x4& P, segment_state::Posed& out) {
    if (!LineCirclePosed(radius, P, out)) return false;
    if (std::fabs(out.length) <= 1e-12) return true;
    const Vec3 d = Column(P.R, 0);
    // A parallel line passing over the disc also passes over its rim at the same height, so the
    // rim's answer stands.
    if (std::fabs(d.z) <= 1e-12) return true;
    const Vec3 q = P.t - (P.t.z / d.z) * d;
    // For radius 5, P.t = (1, 0, 4) and direction (0, 0, 1), q is (1, 0, 0): the rim's distance 4
    // gives way to 0.
    if (std::fabs(q.z) <= 1e-12 && AtMost(q.x * q.x + q.y * q.y, radius * radius)) out = segment_state::PosedOf(q, q);
    return true;
}

bool LineRoundPosed(const CGeometry3D& B, const Frame3x4& P, segment_state::Posed& out) {
    return B.typeId == geometry_type::kCircle3D ? LineCirclePosed(static_cast<const CCircle3D&>(B).radius, P, out)
                                                : LineDiscPosed(static_cast<const CDisc3D&>(B).radius, P, out);
}
